#include "ui/main/main_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TForm1::TForm1(QWidget *parent) : QMainWindow(parent) { setObjectName(u"Form1"_s); }

TForm1::~TForm1() = default;

} // namespace abonentary
