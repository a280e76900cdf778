#include "any_command.h"

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/engine_error.h"

#include <QString>

#include <optional>
#include <vector>

namespace abonentary::find {

namespace {

// A value already read as text, on one line of tab-separated output.
QByteArray fieldBytes(const std::optional<QString> &value)
{
    if (!value)
        return {};
    QString text = *value;
    for (QChar &c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f')
            c = u' ';
    }
    return text.toUtf8();
}

} // namespace

int runAny(const Request &request, std::FILE *out, std::FILE *err)
{
    const QString directory = QString::fromStdU16String(request.directory);
    const QString text = QString::fromStdU16String(request.anyText.value_or(std::u16string()));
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
        for (const SourceResult &result : results) {
            SourceRowReader reader(*result.source, directory);
            for (size_t hit = 0; !countOnly && hit < result.hits.size(); ++hit) {
                const std::vector<std::optional<QString>> values = reader.values(result, result.hits[hit]);
                for (size_t i = 0; i < result.source->columns.size(); ++i) {
                    if (i > 0)
                        printer.append('\t');
                    const QByteArray bytes = fieldBytes(i < values.size() ? values[i] : std::nullopt);
                    printer.append(std::string_view(bytes.constData(), size_t(bytes.size())));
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
