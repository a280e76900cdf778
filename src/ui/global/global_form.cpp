#include "ui/global/global_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TGlobalForm::TGlobalForm(QWidget *parent) : SecondaryForm(u"GlobalForm"_s, u"Глобальный поиск"_s, parent) {}

TGlobalForm::~TGlobalForm() = default;

} // namespace abonentary
