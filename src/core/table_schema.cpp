#include "core/table_schema.h"

#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/sqlite_database.h"
#include "engine/table.h"

namespace abonentary {

QString quotedIdentifier(QStringView identifier)
{
    return fromLookupText(engine::quotedIdentifier(lookupText(identifier)));
}

QString tableNameOfFile(QStringView fileName)
{
    return fromLookupText(engine::tableNameOfFile(lookupText(fileName)));
}

QString TableSchema::column(QStringView wanted) const
{
    return fromLookupText(lookupSchema.column(lookupText(wanted)));
}

TableSchema readTableSchema(SqliteDatabase &db, const QString &table, const QString &fileLabel)
{
    TableSchema result;
    result.lookupSchema =
        asEngineErrors([&] { return engine::readTableSchema(db.lean(), lookupText(table), fileLabel.toStdString()); });
    result.name = fromLookupText(result.lookupSchema.name);
    for (const std::u16string &column : result.lookupSchema.columns)
        result.columns.append(fromLookupText(column));
    return result;
}

QString requireColumn(const TableSchema &schema, const QString &column, const QString &fileLabel)
{
    return fromLookupText(asEngineErrors(
        [&] { return engine::requireColumn(schema.lookupSchema, lookupText(column), fileLabel.toStdString()); }));
}

} // namespace abonentary
