#pragma once

class QLineEdit;
class QComboBox;

namespace abonentary {

// Turns every letter typed or pasted into the field into upper case, Cyrillic
// included: the directory text is upper case and matching is case-exact.
void makeUpperCase(QLineEdit *edit);
void makeUpperCase(QComboBox *editableCombo);

} // namespace abonentary
