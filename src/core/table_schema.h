#pragma once

#include "engine/table.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace abonentary {

class SqliteDatabase;

// An identifier as SQL text: in double quotes, a quote inside doubled.
QString quotedIdentifier(QStringView identifier);

// A directory table's name inside its file: the file's name without its folder and ".db".
QString tableNameOfFile(QStringView fileName);

// What a directory file holds under a table's name (engine::TableSchema).
struct TableSchema {
    QString name;        // as the file spells it
    QStringList columns; // as the file spells them, in order

    // The column's name as the file spells it, letter case ignored; empty when there is none.
    QString column(QStringView name) const;

    engine::TableSchema lookupSchema;
};

// Reads the ordinary table `table` (letter case ignored) of a directory file; a
// missing table, a view or a virtual table is not ours and raises EngineError
// naming the file by `fileLabel`.
TableSchema readTableSchema(SqliteDatabase &db, const QString &table, const QString &fileLabel);

// The column's name as the file spells it; EngineError naming the file when the table has no such column.
QString requireColumn(const TableSchema &schema, const QString &column, const QString &fileLabel);

} // namespace abonentary
