#include "ui/pred/pred_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TPredForm::TPredForm(QWidget *parent) : SecondaryForm(u"PredForm"_s, u"Справочник организаций и предприятий"_s, parent) {}

TPredForm::~TPredForm() = default;

} // namespace abonentary
