// The town search as the window runs it, on a large table: how long the event loop
// ever waits during a search (the window must never freeze), when the first
// screen and the count arrive, and the memory a result costs above the idle grid.
// The sqlite3 program counting the same rows, as a whole process, is printed
// beside each search as its yardstick.
//
//   window_bench DIR      DIR holds gphones.db (abonentary-pack --sample DIR --town-rows N)

#include "ui/widgets/result_grid.h"

#include "core/engine_error.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "core/search_definitions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>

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
            runSearch(query, searches::Town, search.criteria);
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
        runSearch(query, searches::Town, {{u"Edit4"_s, u"_"_s}});
        QApplication::processEvents();
        query.close();
        QApplication::processEvents();
    }
    std::printf("house \"_\" opened and closed 5 times: %+.1f MB\n", residentMegabytes() - before);
    return 0;
}
