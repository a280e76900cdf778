#include "ui/kniga/kniga_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

TKnigaForm::TKnigaForm(QWidget *parent) : SecondaryForm(u"KnigaForm"_s, u"Личная телефонная книга"_s, parent) {}

TKnigaForm::~TKnigaForm() = default;

} // namespace abonentary
