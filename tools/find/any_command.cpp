#include "any_command.h"

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/engine_error.h"
#include "core/lookup_text.h"
#include "lookup/text.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace abonentary::find {

int runAny(const Request &request, std::FILE *out, std::FILE *err)
{
    const QString directory = fromLookupText(request.directory);
    const QString text = fromLookupText(request.anyText.value_or(std::u16string()));
    const bool countOnly = request.countOnly;
    const DirectoryQuery query = DirectoryQuery::parse(text);
    DirectorySearch search(directory);
    std::vector<SourceResult> results;
    try {
        for (const DirectorySource *source : directorySources::All)
            results.push_back(*search.find(*source, query));
    } catch (const EngineError &error) {
        printError(err, error.message().toStdString());
        return Failure;
    }

    bool found = false;
    try {
        Printer printer(out);
        std::string field;
        for (const SourceResult &result : results) {
            SourceRowReader reader(*result.source, directory);
            for (size_t hit = 0; !countOnly && hit < result.hits.size(); ++hit) {
                const std::vector<std::optional<QString>> values = reader.values(result, result.hits[hit]);
                for (size_t i = 0; i < result.source->columns.size(); ++i) {
                    if (i > 0)
                        printer.append('\t');
                    if (i < values.size() && values[i]) {
                        const QByteArray utf8 = values[i]->toUtf8();
                        field.clear();
                        lookup::appendPlainField(field, std::string_view(utf8.constData(), size_t(utf8.size())));
                        printer.append(field);
                    }
                }
                printer.append('\n');
            }
            printer.appendCount(static_cast<long long>(result.hits.size()));
            found = found || !result.hits.empty();
        }
    } catch (const EngineError &error) {
        std::fflush(out);
        printError(err, error.message().toStdString());
        return Failure;
    }
    return outcome(found, out, err);
}

} // namespace abonentary::find
