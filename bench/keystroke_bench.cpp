// One keystroke of the whole-directory search as the window answers it, over the
// indexes mapped from the cache folder: the time to the first result (every source
// searched, each group put best first, the rows the window shows read) and the
// memory it takes above the idle window, beside yardsticks from the same run:
//   fts5        the sqlite3 program counting the same words (as prefixes) in an FTS5
//               table of the town table's text columns, as a whole process
//   digit scan  one plain pass of memmem over the town index's phone digits
//
//   ABONENTARY_BENCH_DIR=TABLES [ABONENTARY_BENCH_FTS=FTS.db] [XDG_CACHE_HOME=...] keystroke_bench
// TABLES: the unpacked tables (their indexes are built into the cache folder first
// when missing); FTS.db: a file holding the FTS5 table `f` (bench/any_index_compare.sh
// makes one). Times are milliseconds: the first keystroke after the start (the index
// blocks it reads are checked then), and the median of the repeats.

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/search_index_file.h"
#include "ui/directory/directory_search_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <functional>

#include "process_times.h"

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

constexpr int Repeats = 5;

// The resident memory now, or its peak since the last resetPeak ("VmHWM:").
qint64 residentKb(const char *field = "VmRSS:")
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The window's work for one keystroke; the number of rows found.
qint64 keystroke(DirectorySearch &search, const QString &typed)
{
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    qint64 found = 0;
    for (const DirectorySource *source : directorySources::All) {
        const std::optional<SourceResult> result = search.find(*source, query);
        const std::vector<DirectoryHit> ordered = bestFirst(result->hits, size_t(DirectorySearchBox::ShownPerGroup));
        found += qint64(result->hits.size());
        SourceRowReader reader(*source, search.directory());
        for (size_t i = 0; i < ordered.size() && i < size_t(DirectorySearchBox::ShownPerGroup); ++i)
            reader.values(*result, ordered[i]);
    }
    return found;
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The FTS5 count of the same words, each a prefix, by the sqlite3 program; -1 without a table.
double ftsMilliseconds(const QString &fts, const QString &typed)
{
    if (fts.isEmpty())
        return -1;
    QStringList terms;
    for (const QString &word : typed.split(u' ', Qt::SkipEmptyParts))
        terms.append(word + u'*');
    const QString sql = u"SELECT count(*) FROM f WHERE f MATCH '%1'"_s.arg(terms.join(u' '));
    std::vector<double> times;
    for (int i = 0; i < Repeats; ++i) {
        times.push_back(millisecondsOf([&] {
            QProcess sqlite;
            sqlite.start(u"sqlite3"_s, {u"-readonly"_s, fts, sql});
            sqlite.waitForFinished(-1);
        }));
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString tables = qEnvironmentVariable("ABONENTARY_BENCH_DIR");
    if (tables.isEmpty() || !QFile::exists(QDir(tables).filePath(u"gphones.db"_s))) {
        std::fprintf(stderr, "keystroke_bench: ABONENTARY_BENCH_DIR names no folder of unpacked tables\n");
        return 2;
    }
    const QString fts = qEnvironmentVariable("ABONENTARY_BENCH_FTS");

    {
        // The indexes, built once when missing: the window's start does so in the background.
        DirectorySearch building(tables, searchIndexFolder());
        building.warmUp();
    }
    const qint64 before = residentKb();
    DirectorySearch search(tables, searchIndexFolder());
    search.warmUp();
    const qint64 idle = residentKb();

    // The yardstick scan: memmem over the town index's digits, as mapped.
    const DirectoryQuery anyText = DirectoryQuery::parse(u"52"_s);
    const std::shared_ptr<const SourceIndex> town = search.find(directorySources::Town, anyText)->index;
    const std::span<const char> digits = town->parts().digits;
    std::vector<double> scans;
    qint64 scanned = 0;
    for (int i = 0; i < Repeats; ++i) {
        scans.push_back(millisecondsOf([&] {
            scanned = 0;
            for (const char *at = digits.data(), *end = at + digits.size();
                 (at = static_cast<const char *>(memmem(at, size_t(end - at), "52", 2))); ++at)
                ++scanned;
        }));
    }
    const double scan = median(scans);

    std::printf("%s: %lld town rows; idle window %.1f MB (%.1f MB of it the mapped indexes and the search)\n",
                qPrintable(tables), static_cast<long long>(town->rowCount()), double(idle) / 1024,
                double(idle - before) / 1024);
    std::printf("  %-12s %10s %10s %10s %10s %12s %12s\n", "keystroke", "rows", "first ms", "median ms", "fts5 ms",
                "scan ms", "MB over idle");
    for (const QString &typed : {u"и"_s, u"52"_s, u"иванов"_s, u"иванов и"_s, u"лен 12"_s}) {
        resetPeak();
        qint64 rows = 0;
        const double first = millisecondsOf([&] { rows = keystroke(search, typed); });
        std::vector<double> again;
        for (int i = 0; i < Repeats; ++i)
            again.push_back(millisecondsOf([&] { keystroke(search, typed); }));
        const qint64 grown = residentKb("VmHWM:") - idle;
        const double yardstick = typed.front().isDigit() ? -1 : ftsMilliseconds(fts, typed);
        std::printf("  %-12s %10lld %10.1f %10.1f %10s %12.1f %12.1f\n", qPrintable(u'"' + typed + u'"'),
                    static_cast<long long>(rows), first, median(again),
                    yardstick < 0 ? "-" : qPrintable(QString::number(yardstick, 'f', 1)), scan,
                    double(grown) / 1024);
    }
    std::printf("  (the scan counted %lld runs of \"52\" in %.1f MB of digits)\n", static_cast<long long>(scanned),
                double(digits.size()) / 1048576);
    return 0;
}
