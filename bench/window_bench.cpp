// The town search as the window runs it, on a large table: how long the event loop
// ever waits during a search (the window must never freeze), when the first
// screen and the count arrive, and the memory a result costs above the idle grid.
// The sqlite3 program counting the same rows, as a whole process, is printed
// beside each search as its yardstick.
//
// Then the contains searches (a criterion that begins with "%"), which read their
// column into memory at first use: the first search (reading included), the
// median of the later ones, and beside them a plain memmem scan of the same
// column held in memory as one buffer, a line a row, from the same run.
//
//   window_bench DIR [contains]   DIR holds gphones.db (abonentary-pack --sample DIR --town-rows N);
//                                 "contains": the contains searches alone

#include "ui/widgets/result_grid.h"

#include "core/column_cache.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "core/sqlite_database.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

double residentMegabytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The town search as the window runs it: started in a worker, the event loop running
// on until the query has taken the whole result over.
void searchAsTheWindow(Query &query, const Criteria &criteria)
{
    QEventLoop loop;
    QString failure;
    QObject::connect(&query, &Query::searchFinished, &loop, &QEventLoop::quit);
    QObject::connect(&query, &Query::searchFailed, &loop, [&](const QString &message) {
        failure = message;
        loop.quit();
    });
    startSearch(query, searches::Town, criteria);
    if (query.isSearching())
        loop.exec();
    if (!failure.isEmpty())
        throw EngineError(failure);
}

struct Search {
    const char *name;
    Criteria criteria;
    QString where; // the same rows for the sqlite3 program
};

double sqliteMilliseconds(const QString &table, const QString &where)
{
    QElapsedTimer timer;
    timer.start();
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, {u"-readonly"_s, table, u"SELECT count(*) FROM gphones "_s + where});
    if (!sqlite.waitForFinished(-1))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time of the whole process, every thread.
double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The column as one buffer, a line a row: what a program holding it in memory would scan.
std::string columnBuffer(const QString &table, const QString &column)
{
    SqliteDatabase db(table, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement statement(db, u"SELECT %1 FROM gphones ORDER BY rowid"_s.arg(column));
    std::string buffer;
    while (statement.step()) {
        const QByteArrayView value = statement.utf8(0);
        buffer.append(value.data() ? value.data() : "", size_t(value.size()));
        buffer.push_back('\n');
    }
    return buffer;
}

// The rows holding the needle: memmem from hit to hit, each row counted once.
qint64 memmemRows(const std::string &buffer, const QByteArray &needle)
{
    qint64 rows = 0;
    const char *at = buffer.data();
    const char *end = at + buffer.size();
    while (at < end) {
        const void *hit = memmem(at, size_t(end - at), needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        ++rows;
        const void *lineEnd = std::memchr(hit, '\n', size_t(end - static_cast<const char *>(hit)));
        at = lineEnd ? static_cast<const char *>(lineEnd) + 1 : end;
    }
    return rows;
}

struct ContainsSearch {
    const char *field; // the window's field
    const char *column;
    QString typed; // "%" and the text; the field adds the trailing "%"
};

int containsSearches(Query &query, const QString &table, double idle)
{
    const ContainsSearch searches[] = {
        {"Edit1", "Fio", u"%ГЕННАДЬ"_s},
        {"Edit1", "Fio", u"%ОВИЧ"_s},
        {"Edit3", "Ul", u"%НИН"_s},
        {"Edit4", "Dom", u"%5"_s},
    };
    constexpr int Runs = 5;
    std::printf("\n%-6s %-10s %9s %9s %9s %10s %10s %7s %10s %10s %10s\n", "column", "typed", "rows", "first ms",
                "first cpu", "search ms", "memmem ms", "ratio", "sqlite3 ms", "column MB", "MB > idle");
    for (const ContainsSearch &search : searches) {
        QElapsedTimer timer;
        std::vector<double> times;
        double first = 0;
        double firstCpu = 0;
        for (int i = 0; i <= Runs; ++i) {
            const double cpuBefore = cpuMilliseconds();
            timer.start();
            try {
                searchAsTheWindow(query, {{QLatin1StringView(search.field), search.typed}});
            } catch (const EngineError &error) {
                std::fprintf(stderr, "%s\n", qPrintable(error.message()));
                return 2;
            }
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (i == 0) {
                first = ms;
                firstCpu = cpuMilliseconds() - cpuBefore;
            } else {
                times.push_back(ms);
            }
        }
        QApplication::processEvents();
        const int found = query.rowCount();
        const double memory = residentMegabytes() - idle;
        const double cached = double(ColumnCache::instance().memoryUsed()) / 1048576.0;

        std::vector<double> scans;
        qint64 scanRows = 0;
        {
            const std::string buffer = columnBuffer(table, QLatin1StringView(search.column));
            const QByteArray needle = search.typed.mid(1).toUtf8();
            for (int i = 0; i < Runs; ++i) {
                timer.start();
                scanRows = memmemRows(buffer, needle);
                scans.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        // The yardstick's buffer goes back to the system, so that the next search's memory figure owes nothing to it.
        malloc_trim(0);
        if (scanRows != found)
            std::fprintf(stderr, "%s %s: the window found %d rows, memmem %lld\n", search.column,
                         qPrintable(search.typed), found, static_cast<long long>(scanRows));
        const double searchMs = median(times);
        const double scanMs = median(scans);
        const double sqliteMs = sqliteMilliseconds(
            table, u"WHERE %1 GLOB '*%2*'"_s.arg(QLatin1StringView(search.column), search.typed.mid(1)));
        std::printf("%-6s %-10s %9d %9.1f %9.1f %10.1f %10.1f %6.2fx %10.1f %10.1f %10.1f\n", search.column,
                    qPrintable(search.typed), found, first, firstCpu, searchMs, scanMs, searchMs / scanMs, sqliteMs,
                    cached, memory);
        std::fflush(stdout);
    }
    // The widest result open beside the columns held.
    searchAsTheWindow(query, {{u"Edit4"_s, u"_"_s}});
    QApplication::processEvents();
    std::printf("house \"_\" open (%d rows) beside the columns held (%.1f MB): %.1f MB above idle\n", query.rowCount(),
                double(ColumnCache::instance().memoryUsed()) / 1048576.0, residentMegabytes() - idle);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench DIR\n");
        return 2;
    }
    const QString table = QDir(QString::fromLocal8Bit(argv[1])).filePath(u"gphones.db"_s);

    Query query(searches::Town.templateText);
    query.setDirectory(QDir(QString::fromLocal8Bit(argv[1])).path());
    ResultGrid grid(u"DBGridEh1"_s, u"Результаты поиска"_s);
    grid.setSource(&query, {{u"Tel"_s, u"Телефон"_s, 0, 10, GridColumn::Footer::None, {}},
                            {u"Fio"_s, u"Фамилия, Имя, Отчество"_s, 275, 10, GridColumn::Footer::Text, u"Найдено:"_s},
                            {u"Ul"_s, u"Улица"_s, 249, 10, GridColumn::Footer::Count, {}},
                            {u"Dom"_s, u"Дом"_s, 62, 10, GridColumn::Footer::None, {}},
                            {u"Kv"_s, u"Квартира"_s, 58, 10, GridColumn::Footer::None, {}}});
    grid.setFooterVisible(true);
    grid.resize(900, 600);
    grid.show();
    QApplication::processEvents();
    query.prepare();
    const double idle = residentMegabytes();
    // "contains" alone: from the idle program, so that its memory figures owe nothing to the searches before.
    if (argc > 2 && qstrcmp(argv[2], "contains") == 0)
        return containsSearches(query, table, idle);

    const Search searchList[] = {
        {"surname prefix ИВАНОВ", {{u"Edit1"_s, u"ИВАНОВ"_s}}, u"WHERE Fio GLOB 'ИВАНОВ*'"_s},
        {"house \"_\"", {{u"Edit4"_s, u"_"_s}}, u"WHERE Dom GLOB '?'"_s},
        {"every row", {}, QString()},
        {"contains %ГЕННАДЬ", {{u"Edit1"_s, u"%ГЕННАДЬ"_s}}, u"WHERE Fio GLOB '*ГЕННАДЬ*'"_s},
    };

    std::printf("%-24s %10s %10s %10s %10s %12s %10s\n", "search", "rows", "stall ms", "first ms", "count ms",
                "sqlite3 ms", "MB > idle");
    for (const Search &search : searchList) {
        // A tick every 5 ms: the longest gap between two is the longest freeze.
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        qint64 firstScreen = -1;
        const auto connection = QObject::connect(&query, &RowSource::resultReset, [&] {
            if (firstScreen < 0 && query.rowCount() > 0)
                firstScreen = clock.nsecsElapsed();
        });
        clock.start();
        ticker.start();
        try {
            searchAsTheWindow(query, search.criteria);
        } catch (const EngineError &error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message()));
            return 2;
        }
        const qint64 counted = clock.nsecsElapsed();
        // Let the grid paint the result, as the window would.
        QApplication::processEvents();
        longest = std::max(longest, clock.nsecsElapsed() - lastTick);
        ticker.stop();
        QObject::disconnect(connection);
        const double memory = residentMegabytes() - idle;
        std::printf("%-24s %10d %10.1f %10.1f %10.1f %12.1f %10.1f\n", search.name, query.rowCount(),
                    double(longest) / 1e6, double(firstScreen) / 1e6, double(counted) / 1e6,
                    sqliteMilliseconds(table, search.where), memory);
        std::fflush(stdout);
    }

    // Opening and closing the widest result again and again must not let memory grow.
    query.close();
    QApplication::processEvents();
    const double before = residentMegabytes();
    for (int i = 0; i < 5; ++i) {
        searchAsTheWindow(query, {{u"Edit4"_s, u"_"_s}});
        QApplication::processEvents();
        query.close();
        QApplication::processEvents();
    }
    std::printf("house \"_\" opened and closed 5 times: %+.1f MB\n", residentMegabytes() - before);

    // Each column read anew at its first search.
    query.close();
    ColumnCache::instance().clear();
    QApplication::processEvents();
    return containsSearches(query, table, idle);
}
