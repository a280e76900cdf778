#include "core/distinct_values.h"

#include "core/engine_error.h"
#include "core/sqlite_database.h"
#include "core/table_schema.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace abonentary {

void sortRussian(QStringList &values)
{
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    std::sort(values.begin(), values.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

QStringList distinctValues(const QString &tableFile, const QString &column)
{
    SqliteDatabase db(tableFile, SqliteDatabase::Mode::ReadOnly);
    const QString label = QFileInfo(tableFile).fileName();
    const TableSchema schema = readTableSchema(db, tableNameOfFile(label), label);
    const QString field = quotedIdentifier(requireColumn(schema, column, label));
    SqliteStatement select(db, u"SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> ''"_s.arg(
                                   field, quotedIdentifier(schema.name)));
    QStringList values;
    while (select.step())
        values.append(select.text(0).value_or(QString()));
    sortRussian(values);
    return values;
}

} // namespace abonentary
