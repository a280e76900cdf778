#include "ui/addred/addred_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TAddRedForm::TAddRedForm(QWidget *parent) : SecondaryForm(u"AddRedForm"_s, u""_s, parent) {}

TAddRedForm::~TAddRedForm() = default;

} // namespace abonentary
