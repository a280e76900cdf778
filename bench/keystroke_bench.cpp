// One keystroke of the whole-directory search as the window answers it, over the
// indexes mapped from the cache folder, beside yardsticks from the same run:
//   first ms    from the keystroke to the list showing its answer in the window's
//               search box (its pause after the keystroke, every source searched,
//               each group put best first, the shown rows read and listed): the first
//               time after the start, once the box has mapped and warmed the indexes
//   median ms   the same, the median of the repeats
//   search ms   the search alone (no pause, no list), the median of the repeats
//   fts5        the sqlite3 program counting the same words (as prefixes) in an FTS5
//               table of the town table's text columns, as a whole process
//   digit scan  one plain pass of memmem over the town index's phone digits (run after
//               the keystrokes, so that it warms nothing for them)
//   memory      the window's resident (RSS) and proportional (PSS) memory, idle and after
//               the keystrokes, split into anonymous and file-backed (the index files' pages)
//   MB over idle  the peak resident memory over the idle window's while the box answers
//               the keystroke the first time, and of it the index files' pages then
//               mapped (file-backed and shared with the page cache; they stay mapped, so
//               each row counts those of the rows above it too)
//
//   ABONENTARY_BENCH_DIR=TABLES [ABONENTARY_BENCH_FTS=FTS.db] [XDG_CACHE_HOME=...] keystroke_bench
// (the window's box is shown on the offscreen platform unless QT_QPA_PLATFORM says otherwise)
// TABLES: the unpacked tables (their indexes are built into the cache folder first
// when missing); FTS.db: a file holding the FTS5 table `f` (bench/any_index_compare.sh
// makes one). Times are milliseconds.

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/search_index_file.h"
#include "ui/directory/directory_search_box.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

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

// The process's resident and proportional memory, anonymous and file-backed, in MB.
QString memoryNow()
{
    QFile rollup(u"/proc/self/smaps_rollup"_s);
    if (!rollup.open(QIODevice::ReadOnly))
        return u"?"_s;
    std::map<QByteArray, double> kb;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            kb[line.left(colon)] = line.mid(colon + 1).trimmed().split(' ').value(0).toDouble();
    }
    return u"RSS %1 MB (anon %2, file %3), PSS %4 MB (anon %5, file %6)"_s.arg(kb["Rss"] / 1024, 0, 'f', 1)
        .arg(kb["Anonymous"] / 1024, 0, 'f', 1)
        .arg((kb["Rss"] - kb["Anonymous"]) / 1024, 0, 'f', 1)
        .arg(kb["Pss"] / 1024, 0, 'f', 1)
        .arg(kb["Pss_Anon"] / 1024, 0, 'f', 1)
        .arg(kb["Pss_File"] / 1024, 0, 'f', 1);
}

void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The search's work for one keystroke, as the box does it in its worker; the number of rows found.
qint64 keystroke(DirectorySearch &search, const QString &typed)
{
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    qint64 found = 0;
    for (const DirectorySource *source : directorySources::All) {
        const std::optional<SourceResult> result =
            search.find(*source, query, {}, size_t(DirectorySearchBox::ShownPerGroup));
        const std::vector<DirectoryHit> ordered = bestFirst(result->hits, size_t(DirectorySearchBox::ShownPerGroup));
        found += result->total;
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

// The box's answer to `typed` typed over what the field holds, in milliseconds from the keystroke.
double boxMilliseconds(DirectorySearchBox &box, const QString &typed)
{
    QEventLoop loop;
    const QMetaObject::Connection shown = QObject::connect(&box, &DirectorySearchBox::resultsShown, &loop, [&] {
        if (box.field()->text() == typed)
            loop.quit();
    });
    const double ms = millisecondsOf([&] {
        box.field()->setText(typed);
        loop.exec();
    });
    QObject::disconnect(shown);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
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
    QWidget window;
    auto *box = new DirectorySearchBox(&window);
    box->setDirectory(tables, searchIndexFolder());
    window.show();
    {
        // As the window does once the tables are unpacked: the indexes mapped and warmed in the background.
        QEventLoop loop;
        QObject::connect(box, &DirectorySearchBox::prepared, &loop, &QEventLoop::quit);
        box->warmUp();
        loop.exec();
    }
    DirectorySearch search(tables, searchIndexFolder());
    const QString idleMemory = memoryNow();
    const qint64 idle = residentKb();
    const qint64 idleFile = residentKb("RssFile:");

    struct Row {
        QString typed;
        qint64 rows = 0;
        double first = 0, box = 0, search = 0, fts = 0, grown = 0, file = 0;
    };
    std::vector<Row> table;
    for (const QString &typed : {u"и"_s, u"52"_s, u"иванов"_s, u"иванов и"_s, u"лен 12"_s}) {
        Row row;
        row.typed = typed;
        box->field()->clear();
        QCoreApplication::processEvents();
        resetPeak();
        row.first = boxMilliseconds(*box, typed);
        row.grown = double(residentKb("VmHWM:") - idle) / 1024;
        row.file = double(residentKb("RssFile:") - idleFile) / 1024;
        std::vector<double> again;
        for (int i = 0; i < Repeats; ++i) {
            box->field()->clear();
            QCoreApplication::processEvents();
            again.push_back(boxMilliseconds(*box, typed));
        }
        row.box = median(again);
        table.push_back(row);
    }
    const QString typedMemory = memoryNow();
    // The search alone, through a search of its own (which maps the files again), once the box's figures are taken.
    for (Row &row : table) {
        std::vector<double> times;
        for (int i = 0; i < Repeats; ++i)
            times.push_back(millisecondsOf([&] { row.rows = keystroke(search, row.typed); }));
        row.search = median(times);
        row.fts = row.typed.front().isDigit() ? -1 : ftsMilliseconds(fts, row.typed);
    }

    // The yardstick scan: memmem over the town index's digits, as mapped.
    const std::shared_ptr<const SourceIndex> town = search.find(directorySources::Town, DirectoryQuery::parse(u"52"_s))->index;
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

    std::printf("%s: %lld town rows; idle window %.1f MB (%.1f MB of it the mapped, warmed indexes and the box);"
                " pause %d ms\n",
                qPrintable(tables), static_cast<long long>(town->rowCount()), double(idle) / 1024,
                double(idle - before) / 1024, DirectorySearchBox::PauseMs);
    std::printf("  %-12s %9s %9s %9s %9s %9s %9s %13s\n", "keystroke", "rows", "first ms", "median ms", "search ms",
                "fts5 ms", "scan ms", "MB over idle");
    for (const Row &row : table) {
        std::printf("  %-12s %9lld %9.1f %9.1f %9.1f %9s %9.1f %6.1f (%.1f file)\n",
                    qPrintable(u'"' + row.typed + u'"'), static_cast<long long>(row.rows), row.first, row.box,
                    row.search, row.fts < 0 ? "-" : qPrintable(QString::number(row.fts, 'f', 1)), scan, row.grown,
                    row.file);
    }
    std::printf("  idle window: %s\n  after the keystrokes: %s\n", qPrintable(idleMemory), qPrintable(typedMemory));
    std::printf("  (the scan counted %lld runs of \"52\" in %.1f MB of digits)\n", static_cast<long long>(scanned),
                double(digits.size()) / 1048576);
    return 0;
}
