#include "lookup_command.h"

#include "engine/error.h"
#include "engine/query_template.h"
#include "engine/table.h"
#include "engine/text.h"

#include <algorithm>
#include <memory>

namespace abonentary::find {

namespace {

const ParameterBinding &bindingFor(const SearchDefinition &definition, std::u16string_view source)
{
    for (const ParameterBinding &binding : definition.bindings) {
        if (binding.source == source)
            return binding;
    }
    // The option tables and the binding table disagree: a fault of this program.
    throw engine::Error("Поиск «" + engine::toUtf8(definition.id) + "» не знает поля «" + engine::toUtf8(source) +
                        "».");
}

// One search: its table opened and checked, its statement prepared and bound.
struct Search {
    const SearchDefinition *definition = nullptr;
    engine::Database db;
    engine::CheckedTable table;
    std::vector<std::u16string> patterns; // one per criterion of the template
    std::uint32_t mask = 0;
    engine::Statement statement;
    std::vector<int> columns; // the result columns among the template's
};

std::string tablePath(const std::u16string &directory, const std::u16string &fileName)
{
    const std::string name = engine::toUtf8(fileName);
    if (directory.empty() || name.starts_with('/'))
        return name;
    std::string path = engine::toUtf8(directory);
    if (!path.ends_with('/'))
        path += '/';
    return path + name;
}

std::unique_ptr<Search> prepareSearch(const Request &request, const SearchDefinition &definition)
{
    const Command &command = *request.command;
    // The text of each field as a window shows it: upper-cased where the field does so;
    // a field left out is empty.
    std::vector<std::pair<std::u16string_view, std::u16string>> criteria;
    for (const CommandOption &option : command.options) {
        if (option.definition && option.definition != &definition)
            continue;
        const ParameterBinding &binding = bindingFor(definition, option.source);
        const std::u16string *typed = request.typedFor(option.name);
        std::u16string text = typed ? *typed : std::u16string();
        criteria.emplace_back(option.source, binding.upperCase ? engine::toUpper(text) : std::move(text));
    }
    // The value of each parameter as a window binds it, in the binding's pattern form.
    std::vector<std::pair<std::u16string_view, std::u16string>> bound;
    for (const ParameterBinding &binding : definition.bindings) {
        const auto criterion = std::find_if(criteria.begin(), criteria.end(),
                                            [&](const auto &entry) { return entry.first == binding.source; });
        bound.emplace_back(binding.parameter,
                           engine::makePattern(binding.form, criterion != criteria.end() ? criterion->second : u""));
    }

    const engine::ParsedTemplate parsed = engine::parseTemplate(definition.templateText);
    auto search = std::make_unique<Search>();
    search->definition = &definition;
    for (const engine::LikeCriterion &criterion : parsed.criteria) {
        const auto value = std::find_if(bound.begin(), bound.end(),
                                        [&](const auto &entry) { return entry.first == criterion.parameter; });
        if (value == bound.end())
            throw engine::unboundParameter(criterion.parameter, parsed.fileName);
        search->patterns.push_back(value->second);
    }
    // A text longer than SQLite takes is refused before any table is read or anything printed.
    engine::checkPatternLengths(search->patterns, engine::restrictingMask(search->patterns));
    search->db = engine::Database(tablePath(request.directory, parsed.fileName), engine::Database::Mode::ReadOnly);
    search->table = engine::checkTable(search->db, parsed, search->db.label());
    // One pass over the table reads each page once: a cache of a few pages keeps the
    // trees' upper levels, where SQLite's usual 2 MB would only fill fresh memory, a
    // page fault for every page read, about half the CPU of a short lookup.
    search->db.exec("PRAGMA cache_size=64");
    search->mask = engine::restrictingMask(search->patterns);
    for (const ResultColumn &column : definition.resultColumns) {
        int index = -1;
        for (size_t i = 0; i < parsed.columns.size() && index < 0; ++i) {
            if (engine::equalsIgnoringCase(parsed.columns[i], column.name))
                index = int(i);
        }
        search->columns.push_back(index);
    }
    if (request.countOnly) {
        // The rows are counted, not read; the table must still have its row order.
        engine::prepareRowScan(search->db, search->table, search->mask);
        search->statement = engine::Statement(search->db, "SELECT count(*) FROM " + search->table.tableSql +
                                                              engine::whereClause(search->table, search->mask));
    } else {
        search->statement = engine::prepareRowScan(search->db, search->table, search->mask);
    }
    return search;
}

// Streams the rows from the statement as SQLite hands them over and closes with the count.
long long printResult(Printer &out, Search &search, bool countOnly)
{
    long long rows = 0;
    if (countOnly) {
        engine::bindPatterns(search.statement, search.patterns, search.mask);
        rows = search.statement.step() ? search.statement.int64(0) : 0;
        search.statement.reset();
    } else {
        rows = engine::scanRows(
            search.statement, search.patterns, search.mask,
            [&](const std::string_view *values, int count) { out.appendRow(search.columns, values, count); });
    }
    out.appendCount(rows);
    return rows;
}

} // namespace

int runLookup(const Request &request, std::FILE *out, std::FILE *err)
{
    const Command &command = *request.command;
    std::vector<const SearchDefinition *> definitions(command.searches.begin(), command.searches.end());
    if (definitions.empty()) {
        for (const CommandOption &option : command.options) {
            if (option.definition && request.typedFor(option.name))
                definitions.push_back(option.definition);
        }
    }

    std::vector<std::unique_ptr<Search>> searches;
    try {
        // Every table is checked before anything is printed; the rows are read while printing.
        for (const SearchDefinition *definition : definitions)
            searches.push_back(prepareSearch(request, *definition));
    } catch (const engine::Error &error) {
        printError(err, error.what());
        return Failure;
    }

    bool found = false;
    try {
        Printer printer(out);
        // Printed in reverse of the search order: for the global search the town comes first.
        for (size_t i = searches.size(); i-- > 0;)
            found = printResult(printer, *searches[i], request.countOnly) > 0 || found;
    } catch (const engine::Error &error) {
        // A table damaged past its header can still fail while its rows are read.
        std::fflush(out);
        printError(err, error.what());
        return Failure;
    }
    return outcome(found, out, err);
}

} // namespace abonentary::find
