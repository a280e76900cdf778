#include "core/table_schema.h"

#include "core/engine_error.h"
#include "core/sqlite_connection.h"

using namespace Qt::StringLiterals;

namespace abonentary {

QString quotedIdentifier(QStringView identifier)
{
    return u'"' + identifier.toString().replace(u'"', u"\"\""_s) + u'"';
}

QString tableNameOfFile(QStringView fileName)
{
    QStringView name = fileName;
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    if (name.endsWith(u".db", Qt::CaseInsensitive))
        name.chop(3);
    return name.toString();
}

QString TableSchema::column(QStringView wanted) const
{
    for (const QString &present : columns) {
        if (present.compare(wanted, Qt::CaseInsensitive) == 0)
            return present;
    }
    return QString();
}

TableSchema readTableSchema(SqliteDatabase &db, const QString &table, const QString &fileLabel)
{
    const QString notOurs = u"Файл «%1» не является таблицей справочника: %2."_s;
    // Identifiers go into SQL text only as the file itself spells them.
    SqliteStatement schema(db, u"SELECT type, name, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE"_s);
    schema.bindText(1, table);
    if (!schema.step())
        throw EngineError(notOurs.arg(fileLabel, u"в нем нет таблицы «%1»"_s.arg(table)));
    const QString sql = schema.text(2).value_or(QString());
    if (schema.text(0) != u"table"_s || sql.startsWith(u"CREATE VIRTUAL"_s, Qt::CaseInsensitive))
        throw EngineError(notOurs.arg(fileLabel, u"«%1» не является обычной таблицей"_s.arg(table)));

    TableSchema result;
    result.name = schema.text(1).value_or(table);
    SqliteStatement info(db, u"SELECT name FROM pragma_table_info(?1)"_s);
    info.bindText(1, result.name);
    while (info.step())
        result.columns.append(info.text(0).value_or(QString()));
    return result;
}

QString requireColumn(const TableSchema &schema, const QString &column, const QString &fileLabel)
{
    const QString present = schema.column(column);
    if (present.isEmpty())
        throw EngineError(u"В таблице «%1» нет поля «%2»."_s.arg(fileLabel, column));
    return present;
}

} // namespace abonentary
