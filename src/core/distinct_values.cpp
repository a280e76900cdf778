#include "core/distinct_values.h"

#include "core/engine_error.h"
#include "core/sqlite_connection.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(u'"', u"\"\""_s);
    return u'"' + escaped + u'"';
}

} // namespace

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
    QString table = label;
    if (table.endsWith(u".db"_s, Qt::CaseInsensitive))
        table.chop(3);

    // Identifiers go into the SQL text only as the file itself spells them.
    SqliteStatement schema(db, u"SELECT type, name, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE"_s);
    schema.bindText(1, table);
    if (!schema.step() || schema.text(0) != u"table"_s ||
        schema.text(2).value_or(QString()).startsWith(u"CREATE VIRTUAL"_s, Qt::CaseInsensitive))
        throw EngineError(u"Файл «%1» не является таблицей справочника: в нем нет таблицы «%2»."_s.arg(label, table));
    const QString storedTable = schema.text(1).value_or(table);

    QString storedColumn;
    SqliteStatement info(db, u"SELECT name FROM pragma_table_info(?1)"_s);
    info.bindText(1, storedTable);
    while (info.step()) {
        const QString name = info.text(0).value_or(QString());
        if (name.compare(column, Qt::CaseInsensitive) == 0) {
            storedColumn = name;
            break;
        }
    }
    info.reset();
    if (storedColumn.isEmpty())
        throw EngineError(u"В таблице «%1» нет поля «%2»."_s.arg(label, column));

    const QString field = quoted(storedColumn);
    SqliteStatement select(
        db, u"SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> ''"_s.arg(field, quoted(storedTable)));
    QStringList values;
    while (select.step())
        values.append(select.text(0).value_or(QString()));
    sortRussian(values);
    return values;
}

} // namespace abonentary
