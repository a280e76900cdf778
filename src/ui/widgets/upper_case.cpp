#include "ui/widgets/upper_case.h"

#include <QComboBox>
#include <QLineEdit>
#include <QValidator>

namespace abonentary {

namespace {

// A validator may rewrite what is typed: every input passes, upper-cased.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
    void fixup(QString &input) const override { input = input.toUpper(); }
};

} // namespace

void makeUpperCase(QLineEdit *edit) { edit->setValidator(new UpperCaseValidator(edit)); }

void makeUpperCase(QComboBox *editableCombo) { editableCombo->setValidator(new UpperCaseValidator(editableCombo)); }

} // namespace abonentary
