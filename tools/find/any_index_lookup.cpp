/*
 * Answers the whole-directory search from word index files and a row-by-row read of the phone
 * book, or declines with nullopt so that the helper can take the request. The work runs in two
 * phases. First the query is parsed, the three tables' indexes are searched into Found records and
 * the matching phone book rows are collected in memory, and any obstacle there ends in nullopt.
 * Then the blocks are printed in table order, the phone book last, and from that point the answer
 * is an exit status, because output may already have been written.
 */
#include "any_index_lookup.h"

#include "engine/column_file.h"
#include "engine/query_template.h"
#include "engine/schema.h"
#include "engine/sqlite.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/word_index.h"
#include "engine/word_index_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace abonentary::find {

namespace {

// The tables in the order the helper lists their blocks; the phone book's block comes last.
constexpr std::array<const engine::DirectoryTable *, 3> Tables = {
    &engine::tables::Town, &engine::tables::District, &engine::tables::Organizations};

// An empty directory leaves the bare file name, which the system resolves against the current
// directory. Otherwise exactly one slash is added if the directory lacks a trailing one: "data"
// and "data/" both give "data/gphones.db".
std::string pathIn(const std::string &directory, std::u16string_view fileName)
{
    const std::string name = engine::toUtf8(fileName);
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + '/' + name;
}

// What one table yields in the first phase, kept until printing. The count comes from the search
// itself, so it holds the total even when no hits are kept.
struct Found {
    std::optional<engine::WordIndex> index;
    std::vector<engine::WordHit> hits; // none when only counted
    engine::RowId count = 0;
};

// The folded words of a field in ASCII and the basic Cyrillic letters, appended to
// `words`; false for any other text.
bool addWords(std::string_view field, std::vector<char16_t> &folded, std::vector<std::u16string> &words)
{
    // The folded buffer is scratch space the caller reuses from field to field. Words are added to
    // what is already there, so the caller clears the list when a new row begins.
    if (!engine::simpleFold::utf8(field, folded))
        return false;
    engine::simpleFold::forEachWord(folded, [&](const char16_t *word, size_t size) { words.emplace_back(word, size); });
    return true;
}

// The rows of the phone book the query finds, each with its listed values, in row id
// order; nullopt when the helper is to answer: a phone book it would report on (not
// ours, damaged, not writable, in a journal mode it switches), or text beyond the table's
// folding. The helper opens the phone book for writing and checks it so; this reads it
// only when those checks would pass.
std::optional<std::vector<std::array<std::string, 4>>> phoneBookRows(const std::string &path,
                                                                    const engine::WordQuery &query)
{
    // Tested apart from the opening below, since a read-only open would also succeed on a file
    // without write permission, which the helper has to report.
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return std::nullopt;
    std::vector<std::array<std::string, 4>> rows;
    try {
        engine::Database db(path, engine::Database::Mode::ReadOnly);
        // Gives the first column of the first row, copied before the statement ends. A query
        // without rows gives a line break, which equals neither "delete" nor "table", so the
        // comparisons below treat a missing row as a mismatch.
        const auto single = [&](std::string_view sql) {
            engine::Statement statement(db, sql);
            return statement.step() ? std::string(statement.utf8(0)) : std::string("\n");
        };
        if (!engine::equalsIgnoringCase(engine::fromUtf8(single("PRAGMA journal_mode")), u"delete"))
            return std::nullopt;
        {
            // SQLite answers one row "ok" for a sound database and rows describing the problems
            // otherwise, so the first different row is enough to decline.
            engine::Statement check(db, "PRAGMA quick_check");
            while (check.step()) {
                if (check.utf8(0) != "ok")
                    return std::nullopt;
            }
        }
        if (single("SELECT type FROM sqlite_master WHERE name = 'basamy' COLLATE NOCASE") != "table")
            return std::nullopt;
        {
            // The table must have exactly these four columns in this order, declared TEXT and
            // without NOT NULL. In a table_info row, column 1 is the name, 2 the declared type and
            // 3 the NOT NULL flag.
            constexpr std::u16string_view Fields[] = {u"FIO", u"ADR", u"TEL", u"MAIL"};
            engine::Statement info(db, "PRAGMA table_info(basamy)");
            size_t count = 0;
            while (info.step()) {
                std::string type(info.utf8(2));
                while (!type.empty() && (type.back() == ' ' || (type.back() >= '\t' && type.back() <= '\r')))
                    type.pop_back();
                while (!type.empty() && (type.front() == ' ' || (type.front() >= '\t' && type.front() <= '\r')))
                    type.erase(0, 1);
                // The count is tested first, so a fifth column is turned down before Fields is
                // indexed past its end. Too few columns are caught after the loop.
                if (count >= std::size(Fields) || !engine::equalsIgnoringCase(engine::fromUtf8(info.utf8(1)), Fields[count]) ||
                    !engine::equalsIgnoringCase(engine::fromUtf8(type), u"TEXT") || info.utf8(3) != "0")
                    return std::nullopt;
                ++count;
            }
            if (count != std::size(Fields))
                return std::nullopt;
        }
        engine::Statement select(db, "SELECT rowid, FIO, ADR, TEL, MAIL FROM basamy ORDER BY rowid");
        std::vector<char16_t> folded;
        std::vector<std::u16string> words;
        while (select.step()) {
            std::array<std::string, 4> values;
            for (int i = 0; i < 4; ++i)
                values[size_t(i)] = select.utf8(i + 1);
            bool matches = false;
            // A phone query compares digits alone, so a stored "5-23-45" is matched as "52345".
            // One byte outside ASCII in a TEL value gives up the whole lookup, not just that row.
            if (query.kind == engine::WordQuery::Kind::Phone) {
                std::string digits;
                for (const char c : values[2]) {
                    if (static_cast<unsigned char>(c) >= 0x80)
                        return std::nullopt;
                    if (c >= '0' && c <= '9')
                        digits.push_back(c);
                }
                matches = engine::WordQuery::phoneMatches(query.digits, digits);
            } else {
                // The words of the three fields go into one list, so typed words may be found in
                // different fields: "ив лен" fits a row with Иванов in FIO and Ленина in ADR.
                words.clear();
                for (const size_t field : {0, 1, 3}) { // FIO, ADR, MAIL
                    if (!addWords(values[field], folded, words))
                        return std::nullopt;
                }
                // One fitting reading is enough. Within a reading each typed word must begin some
                // word of the row, and one row word may serve several typed ones: "ив" and "ива"
                // are both met by "иванов".
                for (const std::vector<std::u16string> &reading : query.readings) {
                    matches = std::all_of(reading.begin(), reading.end(), [&](const std::u16string &typed) {
                        return std::any_of(words.begin(), words.end(),
                                           [&](const std::u16string &word) { return word.starts_with(typed); });
                    });
                    if (matches)
                        break;
                }
            }
            if (matches)
                rows.push_back(std::move(values));
        }
    } catch (const engine::Error &) {
        return std::nullopt;
    }
    return rows;
}

} // namespace

// The request must carry a text: anyText is dereferenced without a test.
std::optional<int> lookUpAnyInIndexes(const Request &request, std::FILE *out, std::FILE *err)
{
    const std::optional<engine::WordQuery> query = engine::WordQuery::parseSimple(*request.anyText);
    const std::string folder = engine::searchCacheFolder();
    if (!query || query->kind == engine::WordQuery::Kind::Nothing || folder.empty())
        return std::nullopt;
    const std::string directory = engine::toUtf8(request.directory);

    // Every table searched before a byte is written: anything the helper must see to goes to it whole.
    std::array<Found, Tables.size()> found;
    bool any = false;
    for (size_t t = 0; t < Tables.size(); ++t) {
        const std::string path = pathIn(directory, Tables[t]->fileName);
        // The edition takes part both in the index file's path and in its opening. One table
        // without an edition or a usable index declines the whole request.
        const std::optional<engine::Edition> edition = engine::tableEdition(path);
        if (!edition)
            return std::nullopt;
        std::optional<engine::wordIndexFile::Mapped> mapped = engine::wordIndexFile::open(
            engine::wordIndexFile::path(folder, engine::toUtf8(Tables[t]->fileName), *edition), *edition);
        if (!mapped)
            return std::nullopt;
        // The plain pointer is taken before the call below because the guard is moved from in that
        // same call, and the order in which arguments are evaluated is not fixed.
        const engine::WordIndexGuard *guard = mapped->guard.get();
        found[t].index.emplace(mapped->parts, std::move(mapped->guard), guard, mapped->consecutiveRows);
        try {
            // A count keeps no hit: the search only counts them.
            found[t].hits = std::move(*found[t].index->find(*query, {}, request.countOnly ? 0 : SIZE_MAX, &found[t].count));
        } catch (const engine::WordIndexDamaged &) {
            return std::nullopt; // built again from the table by the helper
        }
        any = any || found[t].count > 0;
    }
    // The phone book, which the helper indexes anew at every start, is read row by row.
    std::vector<std::array<std::string, 4>> book;
    const std::string bookPath = pathIn(directory, engine::tables::PhoneBook.fileName);
    struct stat status {};
    // A missing phone book (ENOENT) is no obstacle and leaves its block empty. Another stat
    // failure, such as a folder that may not be searched, hands the request over.
    if (::stat(bookPath.c_str(), &status) == 0) {
        std::optional<std::vector<std::array<std::string, 4>>> rows = phoneBookRows(bookPath, *query);
        if (!rows)
            return std::nullopt;
        book = std::move(*rows);
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    if (!any && book.empty())
        return std::nullopt;

    // From here on errors end in Failure, not nullopt: the helper would print its blocks after the
    // part already written.
    Printer printer(out);
    try {
        for (size_t t = 0; t < Tables.size(); ++t) {
            const engine::DirectoryTable &table = *Tables[t];
            if (!request.countOnly && !found[t].hits.empty()) {
                // Read as the window reads a found row: a table checked for its listed columns.
                std::u16string sql = u"SELECT ";
                // Builds a template such as SELECT Fio, Tel FROM "gphones.db", with the file name
                // in the table's place. It is parsed for checkTable and not run; the statement run
                // below is put together from the checked names.
                for (size_t c = 0; c < table.columns.size(); ++c)
                    sql.append(c > 0 ? u", " : u"").append(table.columns[c].name);
                sql.append(u" FROM \"").append(table.fileName).append(u"\"");
                const std::string path = pathIn(directory, table.fileName);
                engine::Database db(path, engine::Database::Mode::ReadOnly);
                const engine::CheckedTable checked = engine::checkTable(db, engine::parseTemplate(sql), db.label());
                engine::Statement row = engine::prepareInRowOrder(
                    db, checked, "SELECT " + checked.selectedColumns + " FROM " + checked.tableSql + " WHERE rowid = ?1");
                std::string field;
                // One prepared statement serves all hits, and its values must be read before the
                // reset. A hit whose row is gone still prints a line of bare tabs, four for five
                // columns, so the number of lines agrees with the count.
                for (const engine::WordHit &hit : found[t].hits) {
                    row.bindInt64(1, hit.rowId);
                    const bool there = row.step();
                    for (size_t c = 0; c < table.columns.size(); ++c) {
                        if (c > 0)
                            printer.append('\t');
                        if (there) {
                            field.clear();
                            engine::appendPlainField(field, row.utf8(int(c)));
                            printer.append(field);
                        }
                    }
                    printer.append('\n');
                    row.reset();
                }
            }
            // Printed for a table without rows too, so a reader of the output can rely on the
            // position of the blocks.
            printer.appendCount(found[t].count);
        }
        std::string field;
        for (size_t row = 0; !request.countOnly && row < book.size(); ++row) {
            for (size_t c = 0; c < book[row].size(); ++c) {
                if (c > 0)
                    printer.append('\t');
                field.clear();
                engine::appendPlainField(field, book[row][c]);
                printer.append(field);
            }
            printer.append('\n');
        }
        printer.appendCount(static_cast<long long>(book.size()));
    } catch (const engine::Error &error) {
        // The rows already gathered go out ahead of the message.
        printer.flush();
        std::fflush(out);
        printError(err, error.what());
        return Failure;
    }
    printer.flush();
    // True is right here because a result with no rows was declined before printing began.
    return outcome(true, out, err);
}

} // namespace abonentary::find
