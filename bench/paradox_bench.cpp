// The predecessor's Paradox tables against the program's own formats, in one run (medians of RUNS runs,
// three by default; wall and CPU seconds):
//   - reading the town table as Paradox: the program's reader against pxlib's, every value as UTF-8 text;
//   - packing the five tables with abonentary-pack from Paradox tables against from CSV files (the
//     yardstick; the goal is at most 1.25 times);
//   - unpacking an archive of Paradox tables (converted as they are unpacked) against the archive
//     packed from CSV files.
//
//   paradox_bench [TOWN_ROWS]     default 1000000
#include "core/deployment.h"
#include "core/sqlite_database.h"
#include "core/table_layout.h"
#include "engine/paradox_table.h"
#include "support/tables/paradox_writer.h"

#include "process_times.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

extern "C" {
#include <paradox.h>
}

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

struct Times {
    std::vector<double> wall, cpu;
};

void measure(Times &times, int who, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds(who);
    work();
    times.wall.push_back(double(timer.nsecsElapsed()) / 1e9);
    times.cpu.push_back(cpuSeconds(who) - cpu);
}

void row(const char *what, const Times &times, const Times &yardstick)
{
    std::printf("%-34s %8.2f %8.2f   %5.2fx wall %5.2fx cpu\n", what, median(times.wall), median(times.cpu),
                median(times.wall) / median(yardstick.wall), median(times.cpu) / median(yardstick.cpu));
}

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "paradox_bench: %s\n", qPrintable(what));
    std::exit(2);
}

// The table of an SQLite directory file as a Paradox table, every column alpha as wide as its widest value.
void writeParadox(const QString &sqlitePath, const TableLayout &layout, const QString &paradoxPath)
{
    SqliteDatabase db(sqlitePath, SqliteDatabase::Mode::ReadOnly);
    QStringEncoder encoder("windows-1251");
    std::vector<int> widths(size_t(layout.columns.size()), 1);
    {
        QStringList lengths;
        for (const QString &column : layout.columns)
            lengths.append(u"max(length(CAST(\"%1\" AS BLOB)))"_s.arg(column));
        SqliteStatement widest(db, u"SELECT %1 FROM \"%2\""_s.arg(lengths.join(u", "_s), layout.name));
        widest.step();
        // UTF-8 Cyrillic is two bytes a letter, 1251 one: the UTF-8 length bounds it.
        for (int i = 0; i < layout.columns.size(); ++i)
            widths[size_t(i)] = std::clamp(int(widest.int64(i)), 1, 255);
    }
    test::paradox::TableShape shape;
    shape.blockKb = 4;
    for (int i = 0; i < layout.columns.size(); ++i)
        shape.fields.push_back({layout.columns[i].toStdString(), 0x01, widths[size_t(i)]});
    test::paradox::Writer writer(QFile::encodeName(paradoxPath).toStdString(), shape);
    SqliteStatement select(db, u"SELECT * FROM \"%1\" ORDER BY rowid"_s.arg(layout.name));
    std::string record;
    while (select.step()) {
        record.clear();
        for (int i = 0; i < layout.columns.size(); ++i)
            record += test::paradox::alpha(QByteArray(encoder.encode(select.text(i).value_or(QString()))).toStdString(),
                                           widths[size_t(i)]);
        writer.add(record);
    }
    writer.finish();
}

void zipFolder(const QString &archivePath, const QDir &folder, const QStringList &names)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const QString &name : names) {
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(folder.filePath(name)).constData(), 0, -1);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, 0);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(archive) != 0)
        die(u"cannot write "_s + archivePath);
}

void pack(const QString &folder, const QString &output)
{
    QProcess tool;
    tool.start(QStringLiteral(ABONENTARY_PACK_TOOL), {u"-o"_s, output, folder});
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        die(u"abonentary-pack failed: "_s + QString::fromUtf8(tool.readAllStandardError()));
    QFile::remove(output);
}

void extract(const QString &archive, const QString &near)
{
    QTemporaryDir target(near + u"/extract-XXXXXX"_s);
    const DeploymentReport report = extractArchive(archive, target.path());
    if (!report.succeeded())
        die(formatDeploymentReport(report));
}

qint64 readOurs(const QString &path)
{
    engine::paradox::Table table = engine::paradox::Table::open(QFile::encodeName(path).toStdString(), "gphones.db");
    engine::paradox::Record record;
    qint64 bytes = 0;
    while (table.next(record)) {
        for (size_t i = 0; i < record.size(); ++i)
            bytes += qint64(record.text(i).size());
    }
    return bytes;
}

qint64 readPxlib(const QString &path)
{
    pxdoc_t *px = PX_new();
    if (PX_open_file(px, QFile::encodeName(path).constData()) < 0)
        die(u"pxlib cannot open "_s + path);
    PX_set_targetencoding(px, "UTF-8");
    const int fields = PX_get_num_fields(px);
    pxfield_t *field = PX_get_fields(px);
    std::vector<char> data(size_t(PX_get_recordsize(px)));
    qint64 bytes = 0;
    for (int r = 0, records = PX_get_num_records(px); r < records; ++r) {
        if (!PX_get_record(px, r, data.data()))
            die(u"pxlib cannot read a record"_s);
        char *at = data.data();
        for (int f = 0; f < fields; ++f) {
            char *text = nullptr;
            if (PX_get_data_alpha(px, at, field[f].px_flen, &text) > 0 && text) {
                bytes += qint64(std::strlen(text));
                px->free(px, text);
            }
            at += field[f].px_flen;
        }
    }
    PX_close(px);
    PX_delete(px);
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString townRows = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"1000000"_s;
    const int runs = std::max(1, qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 3);
    PX_boot();

    QTemporaryDir scratch(QDir::currentPath() + u"/paradox-bench-XXXXXX"_s);
    const QDir root(scratch.path());
    const QString csv = root.filePath(u"csv"_s), paradox = root.filePath(u"paradox"_s),
                  tables = root.filePath(u"tables"_s);
    QDir().mkpath(paradox);
    QDir().mkpath(tables);
    // The sample with that many town rows: its CSV files, and its archive unpacked for the rows.
    QProcess sample;
    sample.start(QStringLiteral(ABONENTARY_PACK_TOOL), {u"--sample"_s, csv, u"--town-rows"_s, townRows});
    if (!sample.waitForFinished(-1) || sample.exitCode() != 0)
        die(u"cannot make the sample"_s);
    const QString csvArchive = QDir(csv).filePath(u"basa.kvb"_s);
    if (!extractArchive(csvArchive, tables).succeeded())
        die(u"cannot unpack the sample"_s);
    // Only the CSV files in the CSV folder.
    QFile::remove(QDir(csv).filePath(u"basamy.db"_s));
    QFile::rename(csvArchive, root.filePath(u"csv.kvb"_s));
    QStringList names;
    for (const TableLayout &layout : directoryTables()) {
        writeParadox(QDir(tables).filePath(layout.tableFileName()), layout,
                     QDir(paradox).filePath(layout.tableFileName()));
        names.append(layout.tableFileName());
    }
    const QString paradoxArchive = root.filePath(u"paradox.kvb"_s);
    zipFolder(paradoxArchive, QDir(paradox), names);
    const QString town = QDir(paradox).filePath(u"gphones.db"_s);
    std::printf("town rows %s: Paradox table %.0f MB, CSV %.0f MB; archives: Paradox %.0f MB, ours %.0f MB\n",
                qPrintable(townRows), double(QFileInfo(town).size()) / 1e6,
                double(QFileInfo(QDir(csv).filePath(u"gphones.csv"_s)).size()) / 1e6,
                double(QFileInfo(paradoxArchive).size()) / 1e6, double(QFileInfo(root.filePath(u"csv.kvb"_s)).size()) / 1e6);

    Times ours, pxlib, fromCsv, fromParadox, extractOurs, extractParadox;
    for (int run = 0; run < runs; ++run) {
        measure(ours, RUSAGE_SELF, [&] { readOurs(town); });
        measure(pxlib, RUSAGE_SELF, [&] { readPxlib(town); });
        measure(fromCsv, RUSAGE_CHILDREN, [&] { pack(csv, root.filePath(u"out.kvb"_s)); });
        measure(fromParadox, RUSAGE_CHILDREN, [&] { pack(paradox, root.filePath(u"out.kvb"_s)); });
        measure(extractOurs, RUSAGE_SELF, [&] { extract(root.filePath(u"csv.kvb"_s), root.path()); });
        measure(extractParadox, RUSAGE_SELF, [&] { extract(paradoxArchive, root.path()); });
    }
    std::printf("%-34s %8s %8s   against the row above it\n", "", "wall s", "cpu s");
    row("read town table: pxlib", pxlib, pxlib);
    row("read town table: ours", ours, pxlib);
    row("pack from CSV", fromCsv, fromCsv);
    row("pack from Paradox (goal <= 1.25x)", fromParadox, fromCsv);
    row("unpack our archive", extractOurs, extractOurs);
    row("unpack Paradox archive", extractParadox, extractOurs);
    return 0;
}
