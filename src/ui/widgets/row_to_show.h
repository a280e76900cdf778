#pragma once

#include <QString>
#include <QtGlobal>

namespace abonentary {

// A row one window asks a search window to show: the table's own number of the row,
// and the texts the window's search finds it by.
struct RowToShow {
    qint64 rowId = 0;
    QString name; // a subscriber's Fio, an organization's Naim
    QString phone;
};

} // namespace abonentary
