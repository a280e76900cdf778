#include "engine/table.h"

#include "engine/error.h"
#include "engine/patterns.h"
#include "engine/query_template.h"
#include "engine/text.h"

namespace abonentary::engine {

std::u16string quotedIdentifier(std::u16string_view identifier)
{
    std::u16string quoted = u"\"";
    for (const char16_t c : identifier) {
        quoted += c;
        if (c == u'"')
            quoted += c;
    }
    return quoted + u'"';
}

std::u16string tableNameOfFile(std::u16string_view fileName)
{
    std::u16string_view name = fileName;
    const size_t slash = name.rfind(u'/');
    if (slash != std::u16string_view::npos)
        name.remove_prefix(slash + 1);
    if (endsWithIgnoringCase(name, u".db"))
        name.remove_suffix(3);
    return std::u16string(name);
}

Error notDirectoryTable(const std::string &fileLabel, const std::string &reason)
{
    return Error("Файл «" + fileLabel + "» не является таблицей справочника: " + reason + ".");
}

std::u16string TableSchema::column(std::u16string_view wanted) const
{
    for (const std::u16string &present : columns) {
        if (equalsIgnoringCase(present, wanted))
            return present;
    }
    return {};
}

TableSchema readTableSchema(Database &db, std::u16string_view table, const std::string &fileLabel)
{
    const std::string tableText = toUtf8(table);
    // Identifiers go into SQL text only as the file itself spells them.
    Statement schema(db, "SELECT type, name, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE");
    schema.bindText(1, tableText);
    if (!schema.step())
        throw notDirectoryTable(fileLabel, "в нем нет таблицы «" + tableText + "»");
    const std::u16string sql = fromUtf8(schema.text(2).value_or(std::string_view()));
    const std::optional<std::string_view> type = schema.text(0);
    if (!type || fromUtf8(*type) != u"table" || startsWithIgnoringCase(sql, u"CREATE VIRTUAL"))
        throw notDirectoryTable(fileLabel, "«" + tableText + "» не является обычной таблицей");

    TableSchema result;
    const std::optional<std::string_view> name = schema.text(1);
    result.name = name ? fromUtf8(*name) : std::u16string(table);
    Statement info(db, "SELECT name FROM pragma_table_info(?1)");
    info.bindText(1, toUtf8(result.name));
    while (info.step())
        result.columns.push_back(fromUtf8(info.text(0).value_or(std::string_view())));
    return result;
}

std::u16string requireColumn(const TableSchema &schema, std::u16string_view column, const std::string &fileLabel)
{
    std::u16string present = schema.column(column);
    if (present.empty())
        throw Error("В таблице «" + fileLabel + "» нет поля «" + toUtf8(column) + "».");
    return present;
}

CheckedTable checkTable(Database &db, const ParsedTemplate &queryTemplate, const std::string &fileLabel)
{
    CheckedTable table;
    table.fileLabel = fileLabel;
    const TableSchema schema = readTableSchema(db, queryTemplate.tableName(), fileLabel);
    table.tableSql = toUtf8(quotedIdentifier(schema.name));
    for (const std::u16string &column : queryTemplate.columns)
        requireColumn(schema, column, fileLabel);
    for (const LikeCriterion &criterion : queryTemplate.criteria) {
        requireColumn(schema, criterion.column, fileLabel);
        table.criterionColumns.push_back(criterion.column);
    }
    for (const std::u16string &column : queryTemplate.columns) {
        if (!table.selectedColumns.empty())
            table.selectedColumns += ", ";
        table.selectedColumns += toUtf8(quotedIdentifier(column));
    }
    return table;
}

std::uint32_t restrictingMask(const std::vector<std::u16string> &likePatterns)
{
    std::uint32_t mask = 0;
    for (size_t i = 0; i < likePatterns.size(); ++i) {
        if (!matchesEverything(likePatterns[i]))
            mask |= 1u << i;
    }
    return mask;
}

std::string whereClause(const CheckedTable &table, std::uint32_t mask)
{
    std::string where;
    for (size_t i = 0; i < table.criterionColumns.size(); ++i) {
        if (!(mask & (1u << i)))
            continue;
        where += where.empty() ? " WHERE " : " AND ";
        where += toUtf8(quotedIdentifier(table.criterionColumns[i])) + " GLOB ?" + std::to_string(i + 1);
    }
    return where;
}

namespace {

// "130 002": thousands apart, as Russian text writes them.
std::string groupedNumber(size_t number)
{
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, " ");
    return digits;
}

// "байт" or "байта" after a number.
std::string bytesWord(size_t number)
{
    const size_t lastTwo = number % 100;
    const size_t last = number % 10;
    return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? "байта" : "байт";
}

void checkGlobLength(size_t bytes)
{
    if (bytes <= size_t(LongestGlobPattern))
        return;
    throw Error("Слишком длинный текст для поиска: шаблон поиска занимает " + groupedNumber(bytes) + " " +
                bytesWord(bytes) + ", а можно не больше " + groupedNumber(size_t(LongestGlobPattern)) +
                " байт (около " + groupedNumber(size_t(LongestGlobPattern) / 2) + " русских букв или " +
                groupedNumber(size_t(LongestGlobPattern)) + " латинских букв и цифр). Сократите текст.");
}

} // namespace

void checkPatternLengths(const std::vector<std::u16string> &likePatterns, std::uint32_t mask)
{
    for (size_t i = 0; i < likePatterns.size(); ++i) {
        if (mask & (1u << i))
            checkGlobLength(toUtf8(likeToGlob(likePatterns[i])).size());
    }
}

void bindPatterns(Statement &statement, const std::vector<std::u16string> &likePatterns, std::uint32_t mask)
{
    statement.reset();
    statement.clearBindings();
    for (size_t i = 0; i < likePatterns.size(); ++i) {
        if (!(mask & (1u << i)))
            continue;
        const std::string glob = toUtf8(likeToGlob(likePatterns[i]));
        checkGlobLength(glob.size());
        statement.bindText(int(i) + 1, glob);
    }
}

Statement prepareInRowOrder(Database &db, const CheckedTable &table, std::string_view sql)
{
    try {
        return Statement(db, sql);
    } catch (const Error &) {
        // A WITHOUT ROWID table has no row order of its own.
        throw notDirectoryTable(table.fileLabel, "у таблицы нет порядка строк");
    }
}

Statement prepareRowScan(Database &db, const CheckedTable &table, std::uint32_t mask)
{
    return prepareInRowOrder(db, table,
                             "SELECT " + table.selectedColumns + " FROM " + table.tableSql + whereClause(table, mask) +
                                 " ORDER BY rowid");
}

} // namespace abonentary::engine
