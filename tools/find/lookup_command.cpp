#include "lookup_command.h"

#include "engine/column_file.h"
#include "engine/error.h"
#include "engine/query_template.h"
#include "engine/table.h"
#include "engine/text.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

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
    // Where every criterion is a contains search of a stamped table: its columns from
    // the cache, by the template's column; the criteria as GLOB patterns, by column.
    std::vector<std::shared_ptr<const engine::ColumnFile>> cachedColumns;
    std::vector<std::pair<size_t, std::string>> cachedCriteria;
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

// The columns a contains search reads, from the cache files of the table's edition:
// opened, or built when missing or refused. A search SQLite can narrow down through
// an index, and a table without a stamp, are left to SQLite; so is any trouble with
// the cache, which is only ever a shortcut to the same rows.
void useColumnCache(Search &search, const engine::ParsedTemplate &parsed, bool countOnly, std::FILE *err)
{
    if (search.mask == 0)
        return;
    for (size_t i = 0; i < search.patterns.size(); ++i) {
        if ((search.mask & (1u << i)) && !search.patterns[i].starts_with(u'%'))
            return;
    }
    const std::optional<engine::Edition> edition = engine::stampedEdition(search.db.path());
    const std::string folder = engine::searchCacheFolder();
    if (!edition || folder.empty())
        return;

    // The template's columns the search reads: the criteria's, then the printed ones unless it only counts.
    std::vector<size_t> needed;
    const auto need = [&](std::u16string_view name) {
        for (size_t c = 0; c < parsed.columns.size(); ++c) {
            if (engine::equalsIgnoringCase(parsed.columns[c], name)) {
                if (std::find(needed.begin(), needed.end(), c) == needed.end())
                    needed.push_back(c);
                return c;
            }
        }
        return parsed.columns.size();
    };
    std::vector<std::pair<size_t, std::string>> criteria;
    for (size_t i = 0; i < parsed.criteria.size(); ++i) {
        if (!(search.mask & (1u << i)))
            continue;
        const size_t column = need(parsed.criteria[i].column);
        if (column == parsed.columns.size())
            return; // a criterion on a column the template does not print
        criteria.emplace_back(column, engine::toUtf8(engine::likeToGlob(search.patterns[i])));
    }
    for (const int column : search.columns) {
        if (column >= 0 && !countOnly)
            need(parsed.columns[size_t(column)]);
    }

    const std::string tableFile = engine::toUtf8(parsed.fileName.substr(parsed.fileName.rfind(u'/') + 1));
    std::vector<std::string> names, paths;
    for (const size_t c : needed) {
        names.push_back(engine::toUtf8(parsed.columns[c]));
        paths.push_back(engine::ColumnFile::path(folder, tableFile, *edition, names.back()));
    }
    const auto openAll = [&] {
        std::vector<std::shared_ptr<const engine::ColumnFile>> files(parsed.columns.size());
        std::vector<size_t> missing;
        for (size_t n = 0; n < needed.size(); ++n) {
            files[needed[n]] = engine::ColumnFile::open(paths[n], *edition, names[n]);
            if (!files[needed[n]])
                missing.push_back(n);
        }
        return std::pair(files, missing);
    };
    auto [files, missing] = openAll();
    if (!missing.empty()) {
        // Said where someone waits for it; a script reading the errors keeps a clean stream.
        if (::isatty(fileno(err))) {
            printError(err, "строится кэш столбцов таблицы «" + tableFile +
                                "» для поиска по части текста, один раз для каждого издания таблицы");
            std::fflush(err);
        }
        std::vector<std::string> sql, buildNames, buildPaths;
        for (const size_t n : missing) {
            sql.push_back(engine::toUtf8(engine::quotedIdentifier(parsed.columns[needed[n]])));
            buildNames.push_back(names[n]);
            buildPaths.push_back(paths[n]);
        }
        try {
            if (!engine::ColumnFile::build(search.db, search.table.tableSql, sql, buildNames, buildPaths, *edition))
                return;
        } catch (const engine::Error &) {
            return; // SQLite's own search reports what is wrong with the table
        }
        for (const std::string &name : buildNames)
            engine::ColumnFile::prune(folder, tableFile, name, 2);
        std::tie(files, missing) = openAll();
        if (!missing.empty())
            return;
    }
    // Files of one pass over the table: the same rows in the same order.
    for (const size_t c : needed) {
        if (files[c]->rowCount() != files[needed.front()]->rowCount() ||
            files[c]->rowIdsHash() != files[needed.front()]->rowIdsHash())
            return;
    }
    search.cachedColumns = std::move(files);
    search.cachedCriteria = std::move(criteria);
}

std::unique_ptr<Search> prepareSearch(const Request &request, const SearchDefinition &definition, std::FILE *err)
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
    useColumnCache(*search, parsed, request.countOnly, err);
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

// The rows whose values every criterion matches, from the cached columns, in table order.
long long printCached(Printer &out, const Search &search, bool countOnly)
{
    struct Criterion {
        const engine::ColumnFile *file;
        std::vector<std::uint64_t> hits; // per value number
    };
    std::vector<Criterion> criteria;
    for (const auto &[column, glob] : search.cachedCriteria) {
        const engine::ColumnFile &file = *search.cachedColumns[column];
        criteria.push_back({&file, file.match(glob)});
    }
    const auto holds = [](const Criterion &c, std::uint64_t row) {
        const std::uint32_t code = c.file->codeAt(row);
        return (c.hits[code >> 6] >> (code & 63)) & 1;
    };
    std::vector<std::string_view> values(search.cachedColumns.size());
    const int count = int(values.size());
    const std::uint64_t rows = criteria.front().file->rowCount();
    long long found = 0;
    for (std::uint64_t row = 0; row < rows; ++row) {
        if (!holds(criteria.front(), row))
            continue;
        if (!std::all_of(criteria.begin() + 1, criteria.end(), [&](const Criterion &c) { return holds(c, row); }))
            continue;
        ++found;
        if (countOnly)
            continue;
        for (const int column : search.columns) {
            if (column >= 0) {
                const engine::ColumnFile &file = *search.cachedColumns[size_t(column)];
                values[size_t(column)] = file.value(file.codeAt(row));
            }
        }
        out.appendRow(search.columns, values.data(), count);
    }
    return found;
}

// Streams the rows from the statement as SQLite hands them over and closes with the count.
long long printResult(Printer &out, Search &search, bool countOnly)
{
    long long rows = 0;
    if (!search.cachedCriteria.empty()) {
        rows = printCached(out, search, countOnly);
    } else if (countOnly) {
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
            searches.push_back(prepareSearch(request, *definition, err));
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
