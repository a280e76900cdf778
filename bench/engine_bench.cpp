// The table engine on the town table: a surname-prefix search, a phone-digits search
// and an all-rows search, each opened through runSearch, then the first 50 rows read
// and the rows counted, as a window does for its first screen and footer.
//
// Two tables: the sample's (20944 rows) and a 1,000,000-row one. The large one is
// taken from ABONENTARY_BENCH_DIR (a folder holding gphones.db) or else made with
// `abonentary-pack --sample DIR --town-rows 1000000` in a temporary folder.
//
// "prepared" runs the search on a query that stays prepared, as a window does from
// its second search on; "cold" makes a new query every time (open the file, check it,
// prepare, search), which is what a separate process such as the sqlite3 program pays.

#include "core/deployment.h"
#include "core/engine_adapter.h"
#include "core/query.h"
#include "core/search_cycle.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

constexpr int FirstScreenRows = 50;
constexpr int MillionRows = 1'000'000;

QString sampleTables()
{
    return QDir(QStringLiteral(ABONENTARY_SAMPLE_DIR)).filePath(u"tables"_s);
}

// The large table's folder, made on first use.
class MillionTable {
public:
    QString directory()
    {
        if (!m_directory.isEmpty())
            return m_directory;
        const QString given = qEnvironmentVariable("ABONENTARY_BENCH_DIR");
        if (!given.isEmpty() && QFile::exists(QDir(given).filePath(u"gphones.db"_s)))
            return m_directory = given;

        m_scratch = std::make_unique<QTemporaryDir>();
        const QString made = m_scratch->path();
        QProcess pack;
        pack.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pack.start(QStringLiteral(ABONENTARY_PACK_TOOL),
                   {u"--sample"_s, made, u"--town-rows"_s, QString::number(MillionRows)});
        if (!pack.waitForFinished(-1) || pack.exitStatus() != QProcess::NormalExit || pack.exitCode() != 0)
            qFatal("abonentary-pack could not make the large sample");
        const QString tables = QDir(made).filePath(u"tables"_s);
        QDir().mkpath(tables);
        const DeploymentReport report = extractArchive(QDir(made).filePath(u"basa.kvb"_s), tables);
        if (!report.succeeded())
            qFatal("could not unpack the large sample: %s", qPrintable(formatDeploymentReport(report)));
        return m_directory = tables;
    }

private:
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_directory;
};

MillionTable &millionTable()
{
    static MillionTable table;
    return table;
}

struct Search {
    const char *name;
    Criteria criteria;
};

const Search Searches[] = {
    {"surname_prefix", {{u"Edit1"_s, u"ИВАНОВ"_s}}},
    {"phone_digits", {{u"Edit2"_s, u"523"_s}}},
    {"all_rows", {}},
};

// The first screen and the footer: what a search costs before the user sees it.
int readFirstScreen(const Query &query)
{
    const int rows = std::min(query.rowCount(), FirstScreenRows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < query.columnCount(); ++column)
            benchmark::DoNotOptimize(query.valueAt(row, column));
    }
    return query.rowCount();
}

void searchPrepared(benchmark::State &state, const QString &directory, const Criteria &criteria)
{
    Query query(searches::Town.templateText);
    query.setDirectory(directory);
    runSearch(query, searches::Town, criteria); // prepares, as the first search of a window does
    int count = 0;
    for (auto _ : state) {
        runSearch(query, searches::Town, criteria);
        count = readFirstScreen(query);
    }
    state.counters["rows"] = count;
}

void searchCold(benchmark::State &state, const QString &directory, const Criteria &criteria)
{
    int count = 0;
    for (auto _ : state) {
        Query query(searches::Town.templateText);
        query.setDirectory(directory);
        runSearch(query, searches::Town, criteria);
        count = readFirstScreen(query);
    }
    state.counters["rows"] = count;
}

void registerAll()
{
    struct Table {
        const char *name;
        QString (*directory)();
    };
    const Table tables[] = {
        {"sample", [] { return sampleTables(); }},
        {"million", [] { return millionTable().directory(); }},
    };
    for (const Table &table : tables) {
        for (const Search &search : Searches) {
            const auto directory = table.directory;
            const Criteria criteria = search.criteria;
            benchmark::RegisterBenchmark(
                (std::string("town/") + table.name + "/" + search.name + "/prepared").c_str(),
                [directory, criteria](benchmark::State &state) { searchPrepared(state, directory(), criteria); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                (std::string("town/") + table.name + "/" + search.name + "/cold").c_str(),
                [directory, criteria](benchmark::State &state) { searchCold(state, directory(), criteria); })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
