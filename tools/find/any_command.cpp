#include "any_command.h"

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/forgiving_query.h"
#include "core/search_index_file.h"
#include "engine/text.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace abonentary::find {

int runAny(const Request &request, std::FILE *out, std::FILE *err)
{
    const QString directory = fromLookupText(request.directory);
    const QString text = fromLookupText(request.anyText.value_or(std::u16string()));
    const bool countOnly = request.countOnly;
    const DirectoryQuery query = DirectoryQuery::parse(text);
    // The indexes are the window's own, kept in the user's cache folder per edition of each table.
    DirectorySearch search(directory, searchIndexFolder());
    // Said where someone waits for it; a script reading the errors keeps a clean stream.
    if (::isatty(fileno(err)))
        search.setBuildNotice([err, said = false](const DirectorySource &) mutable {
            if (std::exchange(said, true))
                return;
            printError(err, "строится индекс поиска по всему справочнику, один раз для каждого издания таблиц");
            std::fflush(err);
        });
    // A directory table that cannot be read fails the search: the folder is not a
    // directory. The phone book is the user's own file, which may be damaged on its
    // own: its error is reported beside what the tables found, as the window's search
    // box shows it, and its block stays empty.
    QString phoneBookError;
    // Each source's answer in turn: nullopt for a phone book that failed (and, in the
    // forgiving pass, for one that failed before).
    const auto eachSource = [&](const auto &find, const std::vector<std::optional<SourceResult>> *before) {
        std::vector<std::optional<SourceResult>> answers;
        for (size_t i = 0; i < directorySources::All.size(); ++i) {
            const DirectorySource &source = *directorySources::All[i];
            if (before && !(*before)[i]) {
                answers.emplace_back();
                continue;
            }
            try {
                answers.push_back(*find(source));
            } catch (const EngineError &error) {
                if (!source.isPhoneBook)
                    throw;
                answers.emplace_back();
                phoneBookError = error.message();
            }
        }
        return answers;
    };
    // Only when the exact rules found nothing anywhere are the forgiving ones asked;
    // the line "# approximate" ahead of the blocks then says whose rows they are.
    const auto anyHits = [](const std::vector<std::optional<SourceResult>> &answers) {
        return std::any_of(answers.begin(), answers.end(),
                           [](const std::optional<SourceResult> &answer) { return answer && !answer->hits.empty(); });
    };
    std::vector<std::optional<SourceResult>> results;
    bool approximate = false;
    try {
        results = eachSource([&](const DirectorySource &source) { return search.find(source, query); }, nullptr);
        if (!anyHits(results)) {
            const ForgivingQuery forgiving = ForgivingQuery::parse(text);
            if (!forgiving.asksForNothing()) {
                std::vector<std::optional<SourceResult>> forgiven = eachSource(
                    [&](const DirectorySource &source) { return search.findApproximate(source, forgiving); }, &results);
                approximate = anyHits(forgiven);
                if (approximate)
                    results = std::move(forgiven);
            }
        }
    } catch (const EngineError &error) {
        printError(err, error.message().toStdString());
        return Failure;
    }

    bool found = false;
    try {
        Printer printer(out);
        std::string field;
        if (approximate)
            printer.append("# approximate\n");
        for (size_t i = 0; i < results.size(); ++i) {
            if (!results[i]) {
                printer.appendCount(0);
                continue;
            }
            const SourceResult &result = *results[i];
            // Approximate rows by their edits, then the place of the word matched (the rank
            // orders so), table order within the same rank.
            const std::vector<DirectoryHit> ranked = approximate ? bestFirst(result.hits) : std::vector<DirectoryHit>{};
            const std::vector<DirectoryHit> &hits = approximate ? ranked : result.hits;
            long long printed = 0;
            bool failed = false;
            try {
                SourceRowReader reader(*result.source, directory);
                for (size_t hit = 0; !countOnly && hit < hits.size(); ++hit) {
                    const std::vector<std::optional<QString>> values = reader.values(result, hits[hit]);
                    for (size_t column = 0; column < result.source->columns.size(); ++column) {
                        if (column > 0)
                            printer.append('\t');
                        if (column < values.size() && values[column]) {
                            const QByteArray utf8 = values[column]->toUtf8();
                            field.clear();
                            engine::appendPlainField(field, std::string_view(utf8.constData(), size_t(utf8.size())));
                            printer.append(field);
                        }
                    }
                    printer.append('\n');
                    ++printed;
                }
            } catch (const EngineError &error) {
                // A table damaged past its header can still fail while its rows are read.
                if (!result.source->isPhoneBook)
                    throw;
                phoneBookError = error.message();
                failed = true;
            }
            const long long rows = countOnly && !failed ? static_cast<long long>(result.hits.size()) : printed;
            printer.appendCount(rows);
            found = found || rows > 0;
        }
    } catch (const EngineError &error) {
        std::fflush(out);
        printError(err, error.message().toStdString());
        return Failure;
    }
    const int status = outcome(found, out, err);
    if (phoneBookError.isEmpty() || status == Failure)
        return status;
    std::fflush(out);
    printError(err, phoneBookError.toStdString());
    return PartialResult;
}

} // namespace abonentary::find
