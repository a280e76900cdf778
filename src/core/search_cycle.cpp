#include "core/search_cycle.h"

#include "core/engine_error.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

namespace abonentary {

QList<std::pair<QString, QString>> bindValues(const SearchDefinition &definition, const Criteria &criteria)
{
    QList<std::pair<QString, QString>> values;
    values.reserve(qsizetype(definition.bindings.size()));
    for (const ParameterBinding &binding : definition.bindings) {
        const QString text = criteria.value(QStringView(binding.source).toString());
        values.append({QStringView(binding.parameter).toString(), makePattern(binding.form, text)});
    }
    return values;
}

namespace {

void openWaiting(Query &query)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        query.open();
        return;
    }
    query.openInBackground(FirstScreenRows);
    enum class End { Running, Finished, Failed, Cancelled };
    End end = End::Running;
    QString failure;
    QEventLoop loop;
    QPointer<Query> alive(&query);
    auto finish = [&](End how) {
        if (end == End::Running)
            end = how;
        loop.quit();
    };
    QObject::connect(&query, &Query::searchFinished, &loop, [&] { finish(End::Finished); });
    QObject::connect(&query, &Query::searchCancelled, &loop, [&] { finish(End::Cancelled); });
    QObject::connect(&query, &QObject::destroyed, &loop, [&] { finish(End::Cancelled); });
    QObject::connect(&query, &Query::searchFailed, &loop, [&](const QString &message) {
        failure = message;
        finish(End::Failed);
    });
    if (query.isSearching())
        loop.exec();
    else if (end == End::Running)
        end = End::Finished;
    if (alive)
        QObject::disconnect(&query, nullptr, &loop, nullptr);
    switch (end) {
    case End::Failed:
        throw EngineError(failure);
    case End::Cancelled:
        throw SearchCancelled();
    case End::Running:
    case End::Finished:
        break;
    }
}

} // namespace

SearchOutcome runSearch(Query &query, const SearchDefinition &definition, const Criteria &criteria)
{
    // Patterns first: the phone text is normalised before the query is closed.
    const auto values = bindValues(definition, criteria);
    query.close();
    if (!query.isPrepared())
        query.prepare();
    for (const auto &[parameter, value] : values)
        query.bindText(parameter, value);
    openWaiting(query);
    if (QStringView(definition.keyColumn).isEmpty())
        return SearchOutcome::NoRule;
    return query.rowCount() == 0 ? SearchOutcome::NothingFound : SearchOutcome::Found;
}

} // namespace abonentary
