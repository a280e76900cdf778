#pragma once

#include "engine/error.h"
#include "engine/sqlite.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace abonentary::engine {

struct ParsedTemplate;

// An identifier as SQL text: in double quotes, a quote inside doubled.
std::u16string quotedIdentifier(std::u16string_view identifier);

// A directory table's name inside its file: the file's name without its folder and ".db".
std::u16string tableNameOfFile(std::u16string_view fileName);

// The error for a file that is not a directory table, with the reason.
Error notDirectoryTable(const std::string &fileLabel, const std::string &reason);

// What a directory file holds under a table's name.
struct TableSchema {
    std::u16string name;                 // as the file spells it
    std::vector<std::u16string> columns; // as the file spells them, in order

    // The column's name as the file spells it, letter case ignored; empty when there is none.
    std::u16string column(std::u16string_view name) const;
};

// Reads the ordinary table `table` (letter case ignored) of a directory file; a
// missing table, a view or a virtual table is not ours and raises Error naming
// the file by `fileLabel`.
TableSchema readTableSchema(Database &db, std::u16string_view table, const std::string &fileLabel);

// The column's name as the file spells it; Error naming the file when the table has no such column.
std::u16string requireColumn(const TableSchema &schema, std::u16string_view column, const std::string &fileLabel);

// A directory table checked for one template: an ordinary table with every column
// the template names, as SQL text.
struct CheckedTable {
    std::string fileLabel;
    std::string tableSql;        // the table's name
    std::string selectedColumns; // the template's columns, in its order
    std::vector<std::u16string> criterionColumns;
};
CheckedTable checkTable(Database &db, const ParsedTemplate &queryTemplate, const std::string &fileLabel);

// The criteria that restrict anything, one bit each in the template's order: a
// pattern that matches everything is left out of the SQL, which is what lets a
// blank value pass a "%" criterion.
std::uint32_t restrictingMask(const std::vector<std::u16string> &likePatterns);
// " WHERE c1 GLOB ?1 AND ..." for the criteria of `mask`; empty for none.
std::string whereClause(const CheckedTable &table, std::uint32_t mask);
// Raises Error when the GLOB form of a pattern of `mask` is longer than SQLite takes.
void checkPatternLengths(const std::vector<std::u16string> &likePatterns, std::uint32_t mask);
// Binds the GLOB forms of the patterns of `mask`, as whereClause numbers them;
// checks their lengths first.
void bindPatterns(Statement &statement, const std::vector<std::u16string> &likePatterns, std::uint32_t mask);

// A statement that reads rows by row id or in row-id order: a table without row ids
// (WITHOUT ROWID) has no row order of its own and is not ours.
Statement prepareInRowOrder(Database &db, const CheckedTable &table, std::string_view sql);

// Every row that matches, straight from one statement in table order (ordered by
// row id: a table scan needs no sorting for it, an index search sorts its few rows).
Statement prepareRowScan(Database &db, const CheckedTable &table, std::uint32_t mask);
// Runs a row scan bound to `likePatterns` and calls `visit(values, count)` for each
// row with the template's columns as SQLite holds them (UTF-8; a view without data
// for NULL). Answers the number of rows.
template <typename Visit>
std::int64_t scanRows(Statement &statement, const std::vector<std::u16string> &likePatterns, std::uint32_t mask,
                      Visit &&visit)
{
    bindPatterns(statement, likePatterns, mask);
    const int count = statement.columnCount();
    std::vector<std::string_view> values(static_cast<size_t>(count));
    std::int64_t rows = 0;
    try {
        while (statement.step()) {
            for (int i = 0; i < count; ++i)
                values[size_t(i)] = statement.utf8(i);
            visit(values.data(), count);
            ++rows;
        }
    } catch (...) {
        statement.reset();
        throw;
    }
    statement.reset();
    return rows;
}

} // namespace abonentary::engine
