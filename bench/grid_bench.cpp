// The result grid on a large town table: from a search to the first screen with
// its count, one scroll step, and the memory a large result costs.
//
// The table comes from ABONENTARY_BENCH_DIR (a folder holding gphones.db, e.g. the
// tables of `abonentary-pack --sample DIR --town-rows 1000000`); without it the
// benchmark writes a table of ABONENTARY_BENCH_ROWS rows (1,000,000) in a
// separate process, so the writing leaves nothing in this one's memory.

#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"

#include "core/engine_adapter.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "core/table_builder.h"
#include "core/table_layout.h"
#include "engine/query_templates.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

constexpr int DefaultRows = 1'000'000;

void makeTownTable(const QString &path, int rows)
{
    static const QStringList surnames = {u"ИВАНОВ"_s,  u"ПЕТРОВ"_s, u"СИДОРОВ"_s, u"КОВАЛЕВ"_s, u"НОВИКОВ"_s,
                                         u"МОРОЗОВ"_s, u"ВОЛКОВ"_s, u"ЛЕБЕДЕВ"_s, u"КОЗЛОВ"_s,  u"СОКОЛОВ"_s};
    static const QStringList names = {u"ИВАН ИВАНОВИЧ"_s, u"АННА ПЕТРОВНА"_s, u"ПЁТР СЕРГЕЕВИЧ"_s,
                                      u"ОЛЬГА НИКОЛАЕВНА"_s, u"СЕРГЕЙ ПАВЛОВИЧ"_s};
    static const QStringList streets = {u"ЛЕНИНА"_s,  u"СОВЕТСКАЯ"_s, u"МИРА"_s,      u"ГАГАРИНА"_s,
                                        u"ПУШКИНА"_s, u"ЗАВОДСКАЯ"_s, u"МОЛОДЁЖНАЯ"_s};
    // Written as the data tool writes the town table: its columns, then its indexes.
    QFile::remove(path);
    const TableLayout &town = directoryTable(u"gphones"_s);
    TableBuilder table(town, path);
    std::vector<QByteArray> values(size_t(town.columns.size()));
    std::vector<QByteArrayView> fields(values.size());
    const auto set = [&](const QString &column, const QString &value) {
        values[size_t(town.columns.indexOf(column))] = value.toUtf8();
    };
    for (int i = 0; i < rows; ++i) {
        set(u"Fio"_s, surnames.at(i % surnames.size()) + u' ' + names.at((i / 7) % names.size()));
        set(u"Ul"_s, streets.at((i / 3) % streets.size()));
        set(u"Dom"_s, QString::number(1 + i % 97));
        // An empty field is stored as NULL.
        set(u"Kv"_s, i % 4 == 0 ? QString() : QString::number(1 + i % 120));
        const int phone = 100000 + i % 900000;
        set(u"Tel"_s, u"%1-%2-%3"_s.arg(phone / 10000)
                          .arg(phone / 100 % 100, 2, 10, QChar(u'0'))
                          .arg(phone % 100, 2, 10, QChar(u'0')));
        for (size_t field = 0; field < values.size(); ++field)
            fields[field] = values[field];
        table.addRow(fields);
    }
    table.finish();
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

// One window with the town grid and its navigator, as the main window has them.
struct Bench {
    QTemporaryDir scratch;
    QString directory;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Query> query;
    ResultGrid *grid = nullptr;
    qint64 idleKb = 0;

    Bench()
    {
        directory = qEnvironmentVariable("ABONENTARY_BENCH_DIR");
        if (directory.isEmpty() || !QFile::exists(QDir(directory).filePath(u"gphones.db"_s))) {
            directory = scratch.path();
            const int rows = qEnvironmentVariableIsSet("ABONENTARY_BENCH_ROWS")
                                 ? qEnvironmentVariableIntValue("ABONENTARY_BENCH_ROWS")
                                 : DefaultRows;
            QProcess maker;
            maker.start(QCoreApplication::applicationFilePath(),
                        {u"--make-table"_s, QDir(directory).filePath(u"gphones.db"_s), QString::number(rows)});
            if (!maker.waitForFinished(-1) || maker.exitCode() != 0)
                qFatal("could not write the benchmark table");
        }
        query = std::make_unique<Query>(templates::TownSearch);
        query->setDirectory(directory);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        grid = new ResultGrid(u"DBGridEh1"_s, u"Результаты поиска"_s);
        using Footer = GridColumn::Footer;
        grid->setSource(query.get(),
                        {
                            {u"Tel"_s, u"Телефон"_s, 0, 10, Footer::None, {}},
                            {u"Fio"_s, u"Фамилия, Имя, Отчество"_s, 275, 10, Footer::Text, u"Найдено записей:"_s},
                            {u"Ul"_s, u"Адрес:|Улица"_s, 249, 10, Footer::Count, {}},
                            {u"Dom"_s, u"Адрес:|Дом"_s, 62, 10, Footer::None, {}},
                            {u"Kv"_s, u"Адрес:|Квартира"_s, 58, 10, Footer::None, {}},
                        });
        grid->setFooterVisible(true);
        auto *navigator = new RecordNavigator(u"DBNavigator1"_s);
        navigator->setSource(query.get());
        layout->addWidget(grid);
        layout->addWidget(navigator);
        window->resize(700, 500);
        window->show();
        QCoreApplication::processEvents();
        paint();
        idleKb = residentKb();
    }

    // Paints the whole grid as a screen update would.
    void paint()
    {
        QPixmap screen(grid->size());
        grid->render(&screen);
        benchmark::DoNotOptimize(screen);
    }

    void search(const Criteria &criteria)
    {
        runSearch(*query, searches::Town, criteria);
        paint();
    }
};

// Made on first use and gone before the application object.
std::unique_ptr<Bench> benchInstance;

Bench &bench()
{
    if (!benchInstance)
        benchInstance = std::make_unique<Bench>();
    return *benchInstance;
}

void searchToFirstScreen(benchmark::State &state, const Criteria &criteria)
{
    Bench &b = bench();
    for (auto _ : state) {
        b.search(criteria);
        if (b.grid->footerCount().isEmpty())
            state.SkipWithError("no count shown");
    }
    state.counters["rows"] = b.query->rowCount();
}

void BM_Memory(benchmark::State &state)
{
    Bench &b = bench();
    for (auto _ : state) {
        b.search({});
        // Visit the whole result once, as a user dragging the scroll bar would.
        QScrollBar *bar = b.grid->verticalScrollBar();
        for (int step = 0; step <= 20; ++step) {
            bar->setValue(bar->maximum() / 20 * step);
            b.paint();
        }
    }
    state.counters["rows"] = b.query->rowCount();
    state.counters["idle_MB"] = double(b.idleKb) / 1024;
    state.counters["above_idle_MB"] = double(residentKb() - b.idleKb) / 1024;
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SearchToFirstScreen_AllRows(benchmark::State &state)
{
    searchToFirstScreen(state, {});
}
BENCHMARK(BM_SearchToFirstScreen_AllRows)->Unit(benchmark::kMillisecond);

void BM_SearchToFirstScreen_Surname(benchmark::State &state)
{
    // The first letters of the first row's surname: a prefix search with many matches.
    Bench &b = bench();
    b.search({});
    const QString prefix = b.query->valueAt(0, b.query->columnIndex(u"Fio"_s)).value_or(QString()).left(3);
    searchToFirstScreen(state, {{u"Edit1"_s, prefix}});
}
BENCHMARK(BM_SearchToFirstScreen_Surname)->Unit(benchmark::kMillisecond);

void BM_SearchToFirstScreen_Phone(benchmark::State &state)
{
    searchToFirstScreen(state, {{u"Edit2"_s, u"523"_s}});
}
BENCHMARK(BM_SearchToFirstScreen_Phone)->Unit(benchmark::kMillisecond);

// The engine alone, with no view attached: what the grid adds is the difference.
void BM_EngineOnly_AllRows(benchmark::State &state)
{
    Query query(templates::TownSearch);
    query.setDirectory(bench().directory);
    for (auto _ : state)
        runSearch(query, searches::Town, {});
    state.counters["rows"] = query.rowCount();
}
BENCHMARK(BM_EngineOnly_AllRows)->Unit(benchmark::kMillisecond);

// One scroll step on the all-rows result: a row, a page, or a jump anywhere.
void scrollStep(benchmark::State &state, int kind)
{
    Bench &b = bench();
    b.search({});
    QScrollBar *bar = b.grid->verticalScrollBar();
    std::mt19937 random(42);
    std::uniform_int_distribution<int> anywhere(0, bar->maximum());
    bar->setValue(bar->maximum() / 2);
    b.paint();
    for (auto _ : state) {
        switch (kind) {
        case 0:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case 1:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        default:
            bar->setValue(anywhere(random));
            break;
        }
        b.paint();
    }
}

void BM_ScrollRowStep(benchmark::State &state)
{
    scrollStep(state, 0);
}
BENCHMARK(BM_ScrollRowStep)->Unit(benchmark::kMillisecond);
void BM_ScrollPageStep(benchmark::State &state)
{
    scrollStep(state, 1);
}
BENCHMARK(BM_ScrollPageStep)->Unit(benchmark::kMillisecond);
void BM_ScrollJump(benchmark::State &state)
{
    scrollStep(state, 2);
}
BENCHMARK(BM_ScrollJump)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--make-table") {
        QCoreApplication app(argc, argv);
        makeTownTable(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
        return 0;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchInstance.reset();
    return 0;
}
