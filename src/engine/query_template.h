#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace abonentary::engine {

// One criterion of a template's WHERE clause: `column LIKE :parameter`.
struct LikeCriterion {
    std::u16string column;
    std::u16string parameter; // without the colon
};

// The parsed form of a query template. The templates the program knows are of one
// shape, and the parser accepts that shape only:
//   SELECT col, ... FROM "file.db" [correlation] [WHERE [(] col LIKE :param [AND ...] [)]]
// Keywords match without regard to case; anything else raises Error.
struct ParsedTemplate {
    std::vector<std::u16string> columns;
    std::u16string fileName;
    std::vector<LikeCriterion> criteria;

    // The table's name inside its file: the file name without ".db".
    std::u16string tableName() const;
};

ParsedTemplate parseTemplate(std::u16string_view sqlText);

class Error;
// The error for a parameter of the template left without a value.
Error unboundParameter(std::u16string_view parameter, std::u16string_view fileName);

} // namespace abonentary::engine
