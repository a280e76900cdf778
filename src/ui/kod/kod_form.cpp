#include "ui/kod/kod_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TKodForm::TKodForm(QWidget *parent) : SecondaryForm(u"KodForm"_s, u"Коды городов Беларуси"_s, parent) {}

TKodForm::~TKodForm() = default;

} // namespace abonentary
