/*
 * Runs a helper program under strace and makes one chosen system call fail, or kills the process
 * at it, to see what is left on disk. Each "survives" test first does a clean run, from which
 * faultPoints lists the calls that touch the test folder, then repeats the same work from a fresh
 * copy for each call and each kind of fault. The position of a call is meaningful only if both
 * runs start from the same state, so the folder is rebuilt before each injection. After a fault
 * the files are checked directly, and the extraction and Paradox tests also run the helper again
 * without faults to see that it recovers.
 */
#include "core/paradox_phone_book.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "support/archives/archive_writer.h"
#include "support/tables/paradox_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>


using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// One system call to fail: the N-th call of that name the helper makes.
struct FaultPoint {
    QString syscall;
    // Starts at 1 and counts the calls outside the test folder as well, because strace counts
    // those too.
    int ordinal;
};

// The default value also stands for a helper that could not be started or did not finish in time,
// so a test that accepts -1 accepts these as well.
struct Run {
    int exitCode = -1; // -1: killed
    QString output;
};

// Empty when the program is not on the PATH; initTestCase then skips the whole suite.
QString strace()
{
    return QStandardPaths::findExecutable(u"strace"_s);
}

Run runHelper(const QStringList &straceOptions, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(test::tracedEnvironment());
    // The "--" ends strace's own options, so what follows is taken as the command to run and its
    // arguments.
    process.start(strace(), straceOptions + QStringList{u"--"_s, QStringLiteral(ABONENTARY_FAULT_HELPER)} + arguments);
    if (!process.waitForFinished(120000))
        return {};
    // strace ends itself with the signal that killed its command, so a killed helper shows up here
    // as an abnormal exit. Only standard output is kept, and the tests look for both the "ok"
    // lines and the error texts in it.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// The calls of `syscalls` a clean run makes on files under `folder`, counted per call name as strace
// counts them for its `when=` option.
QList<FaultPoint> faultPoints(const QString &syscalls, const QString &folder, const QStringList &arguments,
                              const QString &tracePath)
{
    // With -y strace prints the path behind each descriptor, as in fsync(5</tmp/x/a>). Without it,
    // calls that take just a descriptor could not be matched to the folder.
    const Run run = runHelper({u"-f"_s, u"-y"_s, u"-o"_s, tracePath, u"-e"_s, u"trace="_s + syscalls}, arguments);
    if (run.exitCode != 0)
        qFatal("the clean run failed: %s", qPrintable(run.output));
    QHash<QString, int> counts;
    QList<FaultPoint> points;
    // With -f and -o each line begins with a process id. Lines such as "<... write resumed>" or
    // "+++ exited with 0 +++" do not match, so a call split over two lines is counted once.
    static const QRegularExpression call(u"^\\d+\\s+(\\w+)\\("_s);
    for (const QString &line : QString::fromUtf8(test::fileBytes(tracePath)).split(u'\n')) {
        const QRegularExpressionMatch match = call.match(line);
        if (!match.hasMatch())
            continue;
        // Counted before the folder is looked at. If the first write goes to standard output and
        // the second to a file in the folder, the list gets {write, 2}, and when=2 later hits that
        // same file write.
        const int ordinal = ++counts[match.captured(1)];
        if (line.contains(folder))
            points.append({match.captured(1), ordinal});
    }
    return points;
}

// The same seed gives the same bytes on each run. The size must be a multiple of 4, since whole
// 32-bit words are filled and a remainder would stay uninitialized: 150000 bytes are 37500 words.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate matters when the file exists already: a shorter new content would otherwise keep
    // the tail of the old one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Must give the same text as the helper stores in FIO, since the tests compare the two.
QString recordName(int number)
{
    return u"АБОНЕНТ %1"_s.arg(number);
}

} // namespace

class FaultInjectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void phoneBookSyncsFolderAfterJournal();
    void phoneBookSurvivesFaults();
    void extractionSurvivesFaults();
    void paradoxPhoneBookSurvivesFaults();

private:
    // A fresh phone book holding records 1 and 2 in a folder of its own.
    QString makePhoneBook(const QTemporaryDir &dir);
};

void FaultInjectionTest::initTestCase()
{
    if (strace().isEmpty())
        QSKIP("strace is not installed");
    // strace may be present but unable to trace here (a container without ptrace).
    if (runHelper({u"-o"_s, u"/dev/null"_s}, {u"extract"_s, u"none"_s, u"none"_s}).exitCode != 3)
        QSKIP("strace cannot trace processes here");
}

QString FaultInjectionTest::makePhoneBook(const QTemporaryDir &dir)
{
    const QString book = dir.filePath(PhoneBookFileName.toString());
    QProcess pack;
    pack.start(test::packTool(), {u"--phone-book"_s, book});
    pack.waitForFinished(60000);
    // The two numbers are the first and the last record to add, so "3", "5" in the tests below
    // adds records 3, 4 and 5 to these two.
    const Run run = runHelper({u"-o"_s, u"/dev/null"_s}, {u"save"_s, book, u"1"_s, u"2"_s});
    if (run.exitCode != 0)
        qFatal("cannot make the phone book: %s", qPrintable(run.output));
    return book;
}

void FaultInjectionTest::phoneBookSyncsFolderAfterJournal()
{
    QTemporaryDir dir;
    const QString book = makePhoneBook(dir);
    const QString trace = dir.filePath(u"trace.txt"_s);
    const Run run = runHelper({u"-f"_s, u"-y"_s, u"-o"_s, trace, u"-e"_s, u"trace=unlink,unlinkat,fsync,fdatasync"_s},
                              {u"save"_s, book, u"3"_s, u"3"_s});
    QCOMPARE(run.exitCode, 0);

    // The commit deletes the journal; the deletion is made durable by syncing the folder that held it.
    const QStringList lines = QString::fromUtf8(test::fileBytes(trace)).split(u'\n');
    // indexOf with a regular expression wants the whole line to match, hence the leading ".*" and
    // the result "= 0" at the end, which leaves out failed deletions.
    const qsizetype unlink = lines.indexOf(QRegularExpression(u".*unlink(at)?\\(.*basamy\\.db-journal.*\\s= 0"_s));
    QVERIFY2(unlink >= 0, qPrintable(lines.join(u'\n')));
    // strace prints the resolved path of a descriptor, so symbolic links in the temporary path are
    // resolved first. Escaping keeps dots and the like literal.
    const QString folder = QRegularExpression::escape(QFileInfo(dir.path()).canonicalFilePath());
    // The search starts at the deletion, so a sync made earlier does not count. The ">" right
    // after the folder demands a descriptor of the folder itself, not of a file in it. With no
    // match indexOf gives -1, which fails the comparison.
    QVERIFY2(lines.indexOf(QRegularExpression(u".*f(data)?sync\\(\\d+<"_s + folder + u">\\)\\s+= 0"_s), unlink) >
                 unlink,
             qPrintable(lines.join(u'\n')));
}

void FaultInjectionTest::phoneBookSurvivesFaults()
{
    QTemporaryDir probe;
    const QString probeBook = makePhoneBook(probe);
    const QString writes = u"pwrite64,write"_s;
    const QList<FaultPoint> points =
        faultPoints(u"write,pwrite64,fsync,fdatasync,rename,unlink"_s, probe.path(),
                    {u"save"_s, probeBook, u"3"_s, u"5"_s}, probe.filePath(u"trace.txt"_s));
    // Without this an empty or nearly empty list would let the loop pass with hardly a fault
    // injected.
    QVERIFY(points.size() > 10);

    int runs = 0;
    for (const FaultPoint &point : points) {
        QStringList injections = {u"error=EIO"_s, u"signal=KILL"_s};
        // A full disk is tried on the writing calls alone: a pwrite64 point gets three runs, an
        // fsync point two.
        if (writes.split(u',').contains(point.syscall))
            injections.append(u"error=ENOSPC"_s);
        for (const QString &injection : injections) {
            // A new folder for each injection, so that damage from one fault cannot hide or cause
            // the next failure.
            QTemporaryDir dir;
            const QString book = makePhoneBook(dir);
            const QString what = u"%1 #%2 %3"_s.arg(point.syscall).arg(point.ordinal).arg(injection);
            // For the point {fsync, 4} this gives inject=fsync:error=EIO:when=4: the fourth fsync
            // fails and the others go through as usual. With signal=KILL the process dies at that
            // call instead.
            const Run run = runHelper({u"-f"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + point.syscall, u"-e"_s,
                                       u"inject=%1:%2:when=%3"_s.arg(point.syscall, injection).arg(point.ordinal)},
                                      {u"save"_s, book, u"3"_s, u"5"_s});
            ++runs;

            // Acknowledged records are all there; the one in hand when the run ended is whole or absent.
            QList<int> acknowledged = {1, 2};
            // The helper prints a line such as "ok 4" for a saved record; the number starts at the
            // fourth character.
            for (const QString &line : run.output.split(u'\n')) {
                if (line.startsWith(u"ok "_s))
                    acknowledged.append(line.mid(3).toInt());
            }
            QStringList present;
            {
                // Opened for writing because a killed run can leave a journal behind, and SQLite
                // must be able to roll it back before the rows are read.
                SqliteDatabase db(book, SqliteDatabase::Mode::ReadWrite);
                SqliteStatement check(db, u"PRAGMA integrity_check"_s);
                QVERIFY(check.step());
                QCOMPARE(check.text(0).value_or(QString()), u"ok"_s);
                SqliteStatement rows(db, u"SELECT FIO, ADR, TEL, MAIL FROM basamy ORDER BY rowid"_s);
                while (rows.step()) {
                    const QString fio = rows.text(0).value_or(QString());
                    // The number after the first space ties the row together: for "АБОНЕНТ 4" the
                    // other columns must be "УЛИЦА 4", "5-00-4" and "4@mail".
                    const QString n = fio.section(u' ', 1);
                    QVERIFY2(rows.text(1) == u"УЛИЦА "_s + n && rows.text(2) == u"5-00-"_s + n &&
                                 rows.text(3) == n + u"@mail"_s,
                             qPrintable(what + u": a partial record "_s + fio));
                    present.append(fio);
                }
            }
            QStringList expected;
            for (int number : acknowledged)
                expected.append(recordName(number));
            // A commit can reach the disk just before the fault stops its "ok" line. After "ok 3"
            // the book may therefore hold record 4 too, but only if the run did not end with
            // success.
            const QStringList withInFlight = expected + QStringList{recordName(acknowledged.back() + 1)};
            QVERIFY2(present == expected || (run.exitCode != 0 && present == withInFlight),
                     qPrintable(what + u": "_s + present.join(u", "_s) + u" | "_s + run.output));
            // The helper may get past a fault and still succeed. Then records 3, 4 and 5 must all
            // be acknowledged besides the first two.
            if (run.exitCode == 0)
                QCOMPARE(acknowledged.size(), 5);
            // A killed run has code -1 and is left out here, as it had no chance to print a
            // message.
            if (run.exitCode > 0)
                QVERIFY2(run.output.contains(u"error"_s) && run.output.contains(PhoneBookFileName.toString()),
                         qPrintable(what + u": "_s + run.output));
            // The user reads what happened and what to do, not SQLite's English alone.
            if (run.exitCode > 0 && injection == u"error=ENOSPC"_s)
                QVERIFY2(run.output.contains(u"не сохранено"_s) &&
                             run.output.contains(u"на диске не хватает места. Освободите место"_s),
                         qPrintable(what + u": "_s + run.output));
            if (run.exitCode > 0 && injection == u"error=EIO"_s)
                QVERIFY2(run.output.contains(u"не сохранено"_s) &&
                             run.output.contains(u"ошибка чтения или записи на диске"_s),
                         qPrintable(what + u": "_s + run.output));
        }
    }
    qInfo("phone book: %lld fault points, %d runs", qlonglong(points.size()), runs);
}

void FaultInjectionTest::extractionSurvivesFaults()
{
    // There is no old pphones.db, so the test covers both replacing a table and creating one.
    const QByteArray oldTown = "old town", oldCodes = "old codes";
    const QByteArray town = noise(150000, 1), codes = noise(20000, 2), district = noise(30000, 3);
    // The explicit length 16 keeps the closing zero byte of the SQLite header; with the noise the
    // file is 4096 bytes. The archive has no such file, so extraction must leave it as it is.
    const QByteArray phoneBook = QByteArray("SQLite format 3\0", 16) + noise(4080, 4);
    QTemporaryDir root;
    const QString archive = root.filePath(u"basa.kvb"_s);
    test::writeArchive(archive, {{u"gphones.db"_s, town}, {u"kod.db"_s, codes}, {u"pphones.db"_s, district}});
    // Empties the folder first, so that neither new tables nor temporary files of the previous run
    // are taken for results of this one.
    auto prepare = [&](const QString &work) {
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        writeBytes(QDir(work).filePath(PhoneBookFileName.toString()), phoneBook);
        writeBytes(QDir(work).filePath(u"gphones.db"_s), oldTown);
        writeBytes(QDir(work).filePath(u"kod.db"_s), oldCodes);
    };
    const QString probe = root.filePath(u"probe"_s);
    prepare(probe);
    const QList<FaultPoint> points = faultPoints(u"write,fsync,fdatasync,rename"_s, probe,
                                                 {u"extract"_s, archive, probe}, root.filePath(u"trace.txt"_s));
    QVERIFY(points.size() >= 10);

    int runs = 0;
    const QString work = root.filePath(u"work"_s);
    for (const FaultPoint &point : points) {
        QStringList injections = {u"error=EIO"_s, u"signal=KILL"_s};
        if (point.syscall == u"write"_s)
            injections.append(u"error=ENOSPC"_s);
        for (const QString &injection : injections) {
            prepare(work);
            const QString what = u"%1 #%2 %3"_s.arg(point.syscall).arg(point.ordinal).arg(injection);
            const Run run = runHelper({u"-f"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + point.syscall, u"-e"_s,
                                       u"inject=%1:%2:when=%3"_s.arg(point.syscall, injection).arg(point.ordinal)},
                                      {u"extract"_s, archive, work});
            ++runs;

            // Each table is the old one, the new one or (never there before) absent: never a part.
            const QByteArray nowTown = test::fileBytes(QDir(work).filePath(u"gphones.db"_s));
            const QByteArray nowCodes = test::fileBytes(QDir(work).filePath(u"kod.db"_s));
            const QString districtPath = QDir(work).filePath(u"pphones.db"_s);
            // The tables are judged one by one: a fault between two of them may leave gphones.db
            // new and kod.db old, and that is accepted.
            QVERIFY2(nowTown == oldTown || nowTown == town, qPrintable(what));
            QVERIFY2(nowCodes == oldCodes || nowCodes == codes, qPrintable(what));
            QVERIFY2(!QFile::exists(districtPath) || test::fileBytes(districtPath) == district, qPrintable(what));
            QCOMPARE(test::fileBytes(QDir(work).filePath(PhoneBookFileName.toString())), phoneBook);
            // Success is held to more: all three tables must be the new ones.
            if (run.exitCode == 0)
                QVERIFY2(nowTown == town && nowCodes == codes && QFile::exists(districtPath), qPrintable(what));
            if (run.exitCode > 0)
                QVERIFY2(run.output.contains(u"ошибка ввода-вывода"_s) || run.output.contains(u"места"_s),
                         qPrintable(what + u": "_s + run.output));

            // A run after the failure puts everything right and leaves nothing of the failed one behind.
            const Run again = runHelper({u"-o"_s, u"/dev/null"_s}, {u"extract"_s, archive, work});
            QVERIFY2(again.exitCode == 0, qPrintable(what + u": "_s + again.output));
            // Hidden and system entries are listed too, so that a leftover temporary file with a
            // leading dot is also noticed.
            QCOMPARE(
                QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                (QStringList{PhoneBookFileName.toString(), u"gphones.db"_s, u"kod.db"_s, u"pphones.db"_s}));
        }
    }
    qInfo("extraction: %lld fault points, %d runs", qlonglong(points.size()), runs);
}

void FaultInjectionTest::paradoxPhoneBookSurvivesFaults()
{
    // A Paradox phone book of 300 records in several blocks.
    namespace writer = abonentary::test::paradox;
    writer::TableShape shape;
    // The widths must agree with those passed to writer::alpha below: 30 + 40 + 15 + 40 make 125
    // bytes a record, 37500 bytes for all 300.
    shape.fields = {{"FIO", 0x01, 30}, {"ADR", 0x01, 40}, {"TEL", 0x01, 15}, {"MAIL", 0x01, 40}};
    QTemporaryDir root;
    const QString source = root.filePath(u"source.db"_s);
    {
        std::vector<std::string> records;
        // Each field carries the record number, which lets migrated tell a mixed or shifted row
        // from a good one.
        for (int i = 1; i <= 300; ++i)
            records.push_back(writer::alpha("\xc0\xc1\xce\xcd\xc5\xcd\xd2 " + std::to_string(i), 30) +
                              writer::alpha("\xd3\xcb\xc8\xd6\xc0 " + std::to_string(i), 40) +
                              writer::alpha("5-00-" + std::to_string(i), 15) +
                              writer::alpha(std::to_string(i) + "@mail", 40));
        writer::writeTable(source.toStdString(), shape, records);
    }
    const QByteArray original = test::fileBytes(source);
    auto prepare = [&](const QString &work) {
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        writeBytes(QDir(work).filePath(PhoneBookFileName.toString()), original);
    };
    // The phone book holds all 300 records, whole and in order.
    auto migrated = [&](const QString &book, const QString &what) {
        SqliteDatabase db(book, SqliteDatabase::Mode::ReadWrite);
        SqliteStatement rows(db, u"SELECT FIO, ADR, TEL, MAIL FROM basamy ORDER BY rowid"_s);
        int n = 0;
        while (rows.step()) {
            // n is raised before the comparison, so the first row is checked against record 1. A
            // record lost in the middle makes the next row differ; one lost at the end shows only
            // in the final count.
            const QString number = QString::number(++n);
            QVERIFY2(rows.text(0) == recordName(n) && rows.text(1) == u"УЛИЦА "_s + number &&
                         rows.text(2) == u"5-00-"_s + number && rows.text(3) == number + u"@mail"_s,
                     qPrintable(what));
        }
        QCOMPARE(n, 300);
    };

    const QString probe = root.filePath(u"probe"_s);
    prepare(probe);
    // rename, link and unlink are traced along with the writes, so the steps at which files change
    // their names are failed as well.
    const QList<FaultPoint> points = faultPoints(u"write,pwrite64,fsync,fdatasync,rename,link,unlink"_s, probe,
                                                 {u"migrate"_s, QDir(probe).filePath(PhoneBookFileName.toString())},
                                                 root.filePath(u"trace.txt"_s));
    QVERIFY(points.size() >= 5);

    int runs = 0;
    const QString work = root.filePath(u"work"_s);
    const QString book = QDir(work).filePath(PhoneBookFileName.toString());
    const QString kept = QDir(work).filePath(ParadoxPhoneBookName.toString());
    for (const FaultPoint &point : points) {
        QStringList injections = {u"error=EIO"_s, u"signal=KILL"_s};
        // Matches both write and pwrite64.
        if (point.syscall.contains(u"write"_s))
            injections.append(u"error=ENOSPC"_s);
        for (const QString &injection : injections) {
            prepare(work);
            const QString what = u"%1 #%2 %3"_s.arg(point.syscall).arg(point.ordinal).arg(injection);
            const Run run = runHelper({u"-f"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + point.syscall, u"-e"_s,
                                       u"inject=%1:%2:when=%3"_s.arg(point.syscall, injection).arg(point.ordinal)},
                                      {u"migrate"_s, book});
            ++runs;

            // The Paradox file is whole under one of the two names; when it is no longer the phone book,
            // the phone book holds every record.
            const bool stillParadox = test::fileBytes(book) == original;
            // The kept copy is required only once the phone book has changed. Until then the
            // original under its first name is enough, whether or not a second one exists.
            QVERIFY2(stillParadox || test::fileBytes(kept) == original, qPrintable(what));
            if (!stillParadox)
                migrated(book, what);
            if (run.exitCode == 0)
                QVERIFY2(!stillParadox, qPrintable(what));

            // The next start finishes the work and keeps one copy of the original.
            const Run again = runHelper({u"-o"_s, u"/dev/null"_s}, {u"migrate"_s, book});
            // If the original was still in place, this run has to convert it and return 0. If the
            // conversion was already complete, the helper returns 3, and the checks below show
            // that it left the converted book and the kept original intact.
            QVERIFY2(stillParadox ? again.exitCode == 0 : again.exitCode == 3, qPrintable(what + u": "_s + again.output));
            migrated(book, what);
            QCOMPARE(test::fileBytes(kept), original);
            const QStringList left =
                QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            // Exactly two files may remain, so a journal or a temporary file left by either run
            // fails the test.
            QVERIFY2(left == (QStringList{PhoneBookFileName.toString(), ParadoxPhoneBookName.toString()}),
                     qPrintable(what + u": "_s + left.join(u", "_s)));
        }
    }
    qInfo("Paradox phone book: %lld fault points, %d runs", qlonglong(points.size()), runs);
}

QTEST_GUILESS_MAIN(FaultInjectionTest)
#include "fault_injection_test.moc"
