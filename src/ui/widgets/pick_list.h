#pragma once

#include <QComboBox>

namespace abonentary {

// A pick list: a fixed list of entries, free text allowed, typed letters upper-cased.
// Typing never adds an entry. While the drop-down is open, Enter takes the
// highlighted entry and Esc closes the drop-down, and neither goes further.
class PickList : public QComboBox {
    Q_OBJECT
public:
    PickList(const QString &objectName, const QString &hint, QWidget *parent = nullptr);

    void setEntries(const QStringList &entries);
    // No entry selected and an empty text, whatever was chosen or typed.
    void reset();
};

} // namespace abonentary
