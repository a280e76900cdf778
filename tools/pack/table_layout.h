#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace abonentary::pack {

// One table the tool writes: its name (also the stem of its CSV and table files),
// its columns in stored order, and the columns that get an index.
struct TableLayout {
    QString name;
    QStringList columns;
    QStringList indexedColumns;

    QString csvFileName() const { return name + QLatin1String(".csv"); }
    QString tableFileName() const { return name + QLatin1String(".db"); }
};

// The five directory tables in archive order.
const QList<TableLayout> &directoryTables();
const TableLayout &directoryTable(const QString &name);

} // namespace abonentary::pack
