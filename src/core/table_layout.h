#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace abonentary {

// One directory table as the data tool and the deployment of Paradox tables write it: its name (also
// the stem of its CSV and table files), its columns in stored order, and the columns that get an index.
struct TableLayout {
    QString name;
    QStringList columns;
    QStringList indexedColumns;

    QString csvFileName() const { return name + QLatin1String(".csv"); }
    QString tableFileName() const { return name + QLatin1String(".db"); }
};

// The five directory tables in archive order (engine::tables::Directory).
const QList<TableLayout> &directoryTables();
const TableLayout &directoryTable(const QString &name);
// The directory table of that name, letter case ignored; nullptr when it is none of the five.
const TableLayout *findDirectoryTable(QStringView name);

} // namespace abonentary
