// The whole-directory search on a 1,000,000-row town table: what one keystroke
// costs (all four sources searched, the hits put best first, the first screen
// read), beside the main window's plain surname-prefix search on the same table
// in the same run, and what building the in-memory index costs once. A text the
// exact rules find nothing for is answered by the forgiving ones, as the window
// does; they are also timed on an index of 1,000,000 distinct words beside an
// exact search of the same index.
//
// The tables come from ABONENTARY_BENCH_DIR (a folder holding the unpacked
// tables of `abonentary-pack --sample DIR --town-rows 1000000`) or are made so in
// a temporary folder.

#include "core/deployment.h"
#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/engine_adapter.h"
#include "core/forgiving_query.h"
#include "core/phone_book_store.h"
#include "core/query.h"
#include "core/search_cycle.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <random>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

constexpr int FirstScreenRows = 50;
constexpr int MillionRows = 1'000'000;

class MillionTables {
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
        // The empty phone book the sample comes with, so that all four sources are searched.
        QFile::copy(QDir(made).filePath(PhoneBookFileName.toString()),
                    QDir(tables).filePath(PhoneBookFileName.toString()));
        return m_directory = tables;
    }

private:
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_directory;
};

MillionTables &millionTables()
{
    static MillionTables tables;
    return tables;
}

qint64 residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A search warmed up once for every keystroke benchmark.
DirectorySearch &warmSearch()
{
    static DirectorySearch search(millionTables().directory());
    static const bool warmed = [] {
        search.warmUp();
        return true;
    }();
    Q_UNUSED(warmed);
    return search;
}

// One keystroke as the window answers it: every source searched, each group put
// best first, and the rows of the first screen read.
qint64 keystroke(DirectorySearch &search, const QString &typed, std::vector<std::unique_ptr<SourceRowReader>> &readers)
{
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    qint64 found = 0;
    int shown = 0;
    for (size_t i = 0; i < directorySources::All.size(); ++i) {
        const std::optional<SourceResult> result = search.find(*directorySources::All[i], query);
        const std::vector<DirectoryHit> ordered = bestFirst(result->hits);
        found += qint64(ordered.size());
        for (size_t row = 0; row < ordered.size() && shown < FirstScreenRows; ++row, ++shown)
            benchmark::DoNotOptimize(readers[i]->values(*result, ordered[row]));
    }
    if (found > 0)
        return found;
    // Nothing anywhere: the similar rows.
    const ForgivingQuery forgiving = ForgivingQuery::parse(typed);
    for (size_t i = 0; i < directorySources::All.size(); ++i) {
        const std::optional<SourceResult> result = search.findApproximate(*directorySources::All[i], forgiving);
        const std::vector<DirectoryHit> ordered = bestFirst(result->hits);
        found += qint64(ordered.size());
        for (size_t row = 0; row < ordered.size() && shown < FirstScreenRows; ++row, ++shown)
            benchmark::DoNotOptimize(readers[i]->values(*result, ordered[row]));
    }
    return found;
}

// An index of a million rows with a million distinct made-up words, two to a row.
const SourceIndex &distinctWordsIndex()
{
    static const std::shared_ptr<const SourceIndex> index = [] {
        static const QString letters = u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЫЬЭЮЯ"_s;
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> letter(0, int(letters.size()) - 1);
        std::uniform_int_distribution<int> length(5, 12);
        SourceIndexBuilder builder;
        std::optional<QString> fields[1];
        for (int row = 0; row < MillionRows; ++row) {
            QString text;
            for (int word = 0; word < 2; ++word) {
                if (word > 0)
                    text += u' ';
                for (int i = length(random); i > 0; --i)
                    text += letters.at(letter(random));
            }
            if (row % 1000 == 0) // a real name now and then
                text += u" ИВАНОВ"_s;
            fields[0] = text;
            builder.addRow(row + 1, fields, std::nullopt);
        }
        return builder.finish();
    }();
    return *index;
}

void distinctWords(benchmark::State &state, const QString &typed, bool approximate)
{
    const SourceIndex &index = distinctWordsIndex();
    const DirectoryQuery exact = DirectoryQuery::parse(typed);
    const ForgivingQuery forgiving = ForgivingQuery::parse(typed);
    size_t found = 0;
    for (auto _ : state) {
        const std::optional<std::vector<DirectoryHit>> hits =
            approximate ? index.findApproximate(forgiving) : index.find(exact);
        found = hits->size();
    }
    state.counters["rows"] = double(found);
    state.counters["words"] = double(index.wordCount());
}

void typeQuery(benchmark::State &state, const QString &typed)
{
    DirectorySearch &search = warmSearch();
    std::vector<std::unique_ptr<SourceRowReader>> readers;
    for (const DirectorySource *source : directorySources::All)
        readers.push_back(std::make_unique<SourceRowReader>(*source, search.directory()));
    qint64 found = 0;
    for (auto _ : state)
        found = keystroke(search, typed, readers);
    state.counters["rows"] = double(found);
}

// The yardstick: the main window's town search by surname prefix, prepared, with its first screen.
void townPrefix(benchmark::State &state, const QString &surname)
{
    Query query(searches::Town.templateText);
    query.setDirectory(millionTables().directory());
    const Criteria criteria{{u"Edit1"_s, surname}};
    runSearch(query, searches::Town, criteria);
    for (auto _ : state) {
        runSearch(query, searches::Town, criteria);
        const int rows = std::min(query.rowCount(), FirstScreenRows);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < query.columnCount(); ++column)
                benchmark::DoNotOptimize(query.valueAt(row, column));
        }
    }
    state.counters["rows"] = query.rowCount();
}

// Reading the town table and building its index: the first search of a run pays it
// once (the window starts it in the background as soon as the tables are unpacked).
void buildTownIndex(benchmark::State &state)
{
    const QString directory = millionTables().directory();
    const DirectoryQuery query = DirectoryQuery::parse(u"ИВАНОВ"_s);
    qint64 grown = 0;
    for (auto _ : state) {
        const qint64 before = residentKb();
        DirectorySearch search(directory);
        benchmark::DoNotOptimize(search.find(directorySources::Town, query));
        grown = std::max(grown, residentKb() - before);
    }
    state.counters["index_MB"] = double(grown) / 1024.0;
}

void registerAll()
{
    const QString typed[] = {u"и"_s,      u"ив"_s,     u"ива"_s, u"иван"_s, u"иванов"_s,           u"иванов и"_s,
                             u"лен 12"_s, u"bdfyjd"_s, u"52"_s,  u"5234"_s, u"8 (01652) 5-23-45"_s};
    for (const QString &text : typed) {
        benchmark::RegisterBenchmark(("any/million/keystroke/\"" + text.toStdString() + "\"").c_str(),
                                     [text](benchmark::State &state) { typeQuery(state, text); })
            ->Unit(benchmark::kMillisecond);
    }
    // Found by the forgiving rules only: a typo, a transliteration, both in two words.
    for (const QString &text : {u"иванво"_s, u"ivanov"_s, u"shcherbakov"_s, u"иванво ivan"_s}) {
        benchmark::RegisterBenchmark(("any/million/similar/\"" + text.toStdString() + "\"").c_str(),
                                     [text](benchmark::State &state) { typeQuery(state, text); })
            ->Unit(benchmark::kMillisecond);
    }
    for (const QString &text : {u"иванов"_s, u"иванво"_s, u"ivanov"_s, u"ЖЫЩФЦ"_s}) {
        for (const bool approximate : {false, true}) {
            const std::string name = std::string("any/distinct_words/") + (approximate ? "similar" : "exact") + "/\"" +
                                     text.toStdString() + "\"";
            benchmark::RegisterBenchmark(name.c_str(), [text, approximate](benchmark::State &state) {
                distinctWords(state, text, approximate);
            })->Unit(benchmark::kMillisecond);
        }
    }
    for (const QString &surname : {u"И"_s, u"ИВАНОВ"_s}) {
        benchmark::RegisterBenchmark(("town/million/surname_prefix/\"" + surname.toStdString() + "\"").c_str(),
                                     [surname](benchmark::State &state) { townPrefix(state, surname); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("any/million/build_town_index", buildTownIndex)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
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
