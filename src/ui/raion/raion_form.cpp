#include "ui/raion/raion_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TRaionForm::TRaionForm(QWidget *parent) : SecondaryForm(u"RaionForm"_s, u"Справочник Тавринского района"_s, parent) {}

TRaionForm::~TRaionForm() = default;

} // namespace abonentary
