#include "ui/about/about_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TAboutForm::TAboutForm(QWidget *parent) : SecondaryForm(u"AboutForm"_s, u"О программе и разработчиках"_s, parent) {}

TAboutForm::~TAboutForm() = default;

} // namespace abonentary
