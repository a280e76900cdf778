#include "ui/widgets/pick_list.h"

#include "ui/widgets/upper_case.h"

#include <QAbstractItemView>
#include <QLineEdit>

namespace abonentary {

PickList::PickList(const QString &objectName, const QString &hint, QWidget *parent) : QComboBox(parent)
{
    setObjectName(objectName);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setToolTip(hint);
    setAccessibleDescription(hint);
    // The drop-down list is a window of its own; it is named for what it offers.
    view()->setAccessibleName(hint);
    setMaxVisibleItems(20);
    // Completion would jump to an entry while the user types a beginning.
    setCompleter(nullptr);
    makeUpperCase(this);
    lineEdit()->setObjectName(objectName + QStringLiteral("Edit"));
    // Screen readers meet the edit as a field of its own; a label may rename it.
    lineEdit()->setAccessibleName(hint);
}

void PickList::setEntries(const QStringList &entries)
{
    clear();
    addItems(entries);
    reset();
}

void PickList::reset()
{
    setCurrentIndex(-1);
    clearEditText();
}

} // namespace abonentary
