/*
 * Exercises PhoneBookStore against real SQLite files in a scratch working directory and checks its
 * results twice: through the store's own rows, and through a separate connection that reads the
 * file as another program would. Both readings become lists of text records, so one expected list
 * serves for both. Failure tests compare the file's bytes before and after a refused operation.
 * The crash test starts this same executable again with --writer, kills it at random moments and
 * compares the file with an in-memory model of the steps the child reported. For that reason main
 * chooses between the endless writer loop and the ordinary Qt Test run.
 */
#include "core/engine_error.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using abonentary::EngineError;
using abonentary::PhoneBookFields;
using abonentary::PhoneBookStore;
using abonentary::SqliteDatabase;
using abonentary::SqliteStatement;
using abonentary::test::NullMark;

namespace {

const QString BookName = abonentary::PhoneBookFileName.toString();
// The shape open accepts: four nullable TEXT columns in this order, in a table with rowids.
// Several rows of foreignFile_data depart from it in a single point and expect a refusal, so a
// change here has to be carried over to them.
const QString StandardTable = u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, TEL TEXT, MAIL TEXT)"_s;

// A record as text, NULL shown as NullMark, for comparisons with readable failures.
using Record = QStringList;

void makeBook(const QString &path, const QStringList &statements = {StandardTable})
{
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
    for (const QString &sql : statements)
        db.exec(sql);
}

// Reads through a fresh connection, so it reports what was committed to the file and not what a
// store holds in memory. Ordering by rowid gives the order in which the tests expect the store to
// show its rows.
QList<Record> fileRecords(const QString &path)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    SqliteStatement select(db, u"SELECT FIO, ADR, TEL, MAIL FROM basamy ORDER BY rowid"_s);
    QList<Record> records;
    while (select.step()) {
        Record record;
        // The bound matches the four columns named in the SELECT. NullMark keeps NULL apart from a
        // blank text, which would otherwise look the same in a comparison.
        for (int i = 0; i < 4; ++i)
            record << select.text(i).value_or(NullMark);
        records << record;
    }
    return records;
}

// Collects the rows as the store shows them, in the same form as fileRecords, so the two lists can
// be compared directly. It reads by row and column and leaves the current row where it was.
QList<Record> storeRecords(const PhoneBookStore &store)
{
    QList<Record> records;
    for (int row = 0; row < store.rowCount(); ++row) {
        Record record;
        for (int column = 0; column < store.columnCount(); ++column)
            record << store.valueAt(row, column).value_or(NullMark);
        records << record;
    }
    return records;
}

// Opened read-write, so that a hot journal left by a killed writer is rolled back first.
QString integrityCheck(const QString &path)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    SqliteStatement check(db, u"PRAGMA integrity_check"_s);
    // SQLite answers with the single line "ok" for a sound file and with one line per problem
    // otherwise. Joining the lines puts every reported problem into the failure message when the
    // result is compared with "ok".
    QStringList lines;
    while (check.step())
        lines << check.text(0).value_or(QString());
    return lines.join(u'\n');
}

// Omitted arguments stay null strings, which the store writes as NULL; fields("Орлов") therefore
// reads back as the name followed by three NullMarks.
PhoneBookFields fields(const QString &fio, const QString &adr = {}, const QString &tel = {}, const QString &mail = {})
{
    return {fio, adr, tel, mail};
}

// The crash test's writer: step s appends record s, every third step edits the
// last record instead; each committed step is reported on its own line.
Record writerRecord(qint64 step)
{
    // The step number goes into all four fields, so no two steps give the same record. The crash
    // test depends on this to tell from the contents alone whether a step reached the file. Step 3
    // gives "Правка 3" and "7-3", step 4 gives "Абонент 4" and "5-4".
    const QString n = QString::number(step);
    if (step % 3 == 0)
        return {u"Правка "_s + n, u"пр. Мира, "_s + n, u"7-"_s + n, u"edit"_s + n + u"@почта.бел"_s};
    return {u"Абонент "_s + n, u"ул. Садовая, "_s + n, u"5-"_s + n, u"a"_s + n + u"@почта.бел"_s};
}

// The in-memory counterpart of one pass of runWriter's loop; the two must branch alike or the
// crash test compares against the wrong state. Starting empty, steps 1 to 4 give the records 1;
// then 1, 2; then 1, 3; then 1, 3, 4. An edit of an empty list appends, as updateCurrent does on
// an empty table.
void applyWriterStep(QList<Record> &records, qint64 step)
{
    if (step % 3 == 0 && !records.isEmpty())
        records.last() = writerRecord(step);
    else
        records << writerRecord(step);
}

// Runs in the child process and has no normal end: the loop stops when the parent kills it, or
// when the store throws, which gives exit code 2 and the message on stderr. firstStep continues
// the numbering of earlier runs on the same file.
int runWriter(const QString &path, qint64 firstStep)
{
    try {
        PhoneBookStore store;
        store.open(path);
        // Opening a filled book makes row 0 current, while the model edits the last record.
        // Without this move, a run that begins with an edit step would change the first record.
        store.last();
        std::fputs("ready\n", stdout);
        // Output to a pipe is buffered by the C library, so without a flush the parent would wait
        // in vain for the first line.
        std::fflush(stdout);
        for (qint64 step = firstStep;; ++step) {
            const Record r = writerRecord(step);
            const PhoneBookFields values{r[0], r[1], r[2], r[3]};
            // The current row is the last one here: last() put it there, append moves to the new
            // record and an update keeps its place. So updateCurrent edits the record the model
            // replaces.
            if (step % 3 == 0)
                store.updateCurrent(values);
            else
                store.append(values);
            // Printed after the store call has returned, so a reported step is a committed one. A
            // kill between the commit and this line leaves one committed step unreported, and the
            // parent allows for exactly that one.
            std::printf("%lld\n", static_cast<long long>(step));
            std::fflush(stdout);
        }
    } catch (const EngineError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 2;
    }
}

} // namespace

class PhoneBookStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, and for data-driven tests
    // around every data row, so each case starts with its own directory and no book in it.
    void init();
    void cleanup();

    void openEmptyBook();
    void everyOperation();
    void blankFieldsAreNull();
    void updateOnEmptyTableAppends();
    void triggersInTheFileDoNotRun();
    void removeOnEmptyTableFails();
    void clearAllThenRefill();
    void closedStoreRefuses_data();
    void closedStoreRefuses();
    void missingFile();
    void foreignFile_data();
    void foreignFile();
    void damagedFileIsNeverWritten();
    void walFileIsSwitchedToRollbackJournal();
    void locate_data();
    void locate();
    void fieldsAreCutByCharacters_data();
    void fieldsAreCutByCharacters();
    void explainsDiskFailures_data();
    void explainsDiskFailures();
    void readOnlyBookSaysWhatToDo();
    void lockedFileFailsAfterTimeout_data();
    void lockedFileFailsAfterTimeout();
    void recordDeletedByAnotherCopyIsNotLost();
    void killedWriterLeavesCommittedState();

private:
    // The absolute path of the file that the store opens as plain BookName. Both lead to the same
    // file only while the working directory is the scratch one, which init arranges.
    QString bookPath() const { return m_dir.filePath(BookName); }
    // Three records, the middle one with a blank address.
    void fillThree(PhoneBookStore &store);

    abonentary::test::ScratchWorkingDir m_dir;
};

void PhoneBookStoreTest::init()
{
    // The stores are opened by a relative name, so a failure to enter the directory has to stop
    // the test here, before a book is looked for somewhere else.
    QVERIFY(m_dir.enter());
}

void PhoneBookStoreTest::cleanup()
{
    m_dir.leave();
}

// Expects an open store. Used on an empty book it leaves three records with row 2 current, because
// append makes the new record the current one; callers that need the middle record select row 1
// themselves.
void PhoneBookStoreTest::fillThree(PhoneBookStore &store)
{
    store.append(fields(u"Иванов Иван Иванович"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, u"ivanov@mail.by"_s));
    store.append(fields(u"Петров Пётр"_s, QString(), u"5-11-22"_s, u"petrov@mail.by"_s));
    store.append(fields(u"Сидорова Анна"_s, u"ул. Мира, 3"_s, u"2-34-56"_s, u"anna@mail.by"_s));
}

void PhoneBookStoreTest::openEmptyBook()
{
    makeBook(bookPath());
    PhoneBookStore store;
    QVERIFY(!store.isActive());
    store.open(BookName);
    QVERIFY(store.isActive());
    QCOMPARE(store.recordCount(), 0);
    // With no records there is no current row, shown as -1, and reading a field by name then gives
    // no value instead of an error.
    QCOMPARE(store.currentRow(), -1);
    QCOMPARE(store.columnCount(), 4);
    QCOMPARE(store.columnName(0), u"FIO"_s);
    QCOMPARE(store.columnName(3), u"MAIL"_s);
    QVERIFY(!store.value(u"FIO"_s).has_value());
    store.close();
    QVERIFY(!store.isActive());
}

void PhoneBookStoreTest::everyOperation()
{
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    // The spy is attached after open, so the reset that open causes is not counted and the three
    // appends account for exactly three signals.
    QSignalSpy resets(&store, &PhoneBookStore::resultReset);

    fillThree(store);
    QCOMPARE(resets.count(), 3);
    QCOMPARE(store.recordCount(), 3);
    QCOMPARE(store.currentRow(), 2); // the record just added
    // The column is asked for in lower case although the table declares FIO: names are matched
    // without regard to case.
    QCOMPARE(store.value(u"fio"_s), u"Сидорова Анна"_s);

    // An edited record keeps its place and stays current.
    store.setCurrentRow(1);
    store.updateCurrent(fields(u"Петров Пётр Петрович"_s, u"ул. Новая, 7"_s, u"5-11-23"_s, QString()));
    QCOMPARE(store.currentRow(), 1);
    QCOMPARE(store.value(u"ADR"_s), u"ул. Новая, 7"_s);
    QVERIFY(!store.value(u"MAIL"_s).has_value());

    const QList<Record> expected = {
        {u"Иванов Иван Иванович"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, u"ivanov@mail.by"_s},
        {u"Петров Пётр Петрович"_s, u"ул. Новая, 7"_s, u"5-11-23"_s, NullMark},
        {u"Сидорова Анна"_s, u"ул. Мира, 3"_s, u"2-34-56"_s, u"anna@mail.by"_s},
    };
    QCOMPARE(storeRecords(store), expected);
    // The store's rows alone could be right while nothing was written; the second comparison reads
    // the same records from the file through another connection, with the first store still open.
    QCOMPARE(fileRecords(bookPath()), expected);

    // Values survive closing and reopening, by another store too.
    store.close();
    QCOMPARE(store.recordCount(), 0);
    PhoneBookStore other;
    other.open(BookName);
    QCOMPARE(storeRecords(other), expected);
    QCOMPARE(other.currentRow(), 0);
    other.close();
    store.open(BookName);
    QCOMPARE(storeRecords(store), expected);

    // A record is found by its number; once deleted, its number finds nothing and the others move up.
    const qint64 middle = store.rowIdAt(1);
    const qint64 last = store.rowIdAt(2);
    for (int row = 0; row < store.rowCount(); ++row)
        QCOMPARE(store.rowOfId(store.rowIdAt(row)), row);

    // Deleting moves to the record that took the place, or to the new last one.
    store.setCurrentRow(1);
    // Traced by rows: removing row 1 of 0, 1, 2 brings the old row 2 up to row 1, which stays
    // current. The next removal takes the last row, so row 0 becomes current, and the third leaves
    // no record and -1.
    store.removeCurrent();
    QCOMPARE(store.rowOfId(middle), -1);
    QCOMPARE(store.rowOfId(last), 1);
    QCOMPARE(store.recordCount(), 2);
    QCOMPARE(store.currentRow(), 1);
    QCOMPARE(store.value(u"FIO"_s), u"Сидорова Анна"_s);
    store.removeCurrent();
    QCOMPARE(store.currentRow(), 0);
    QCOMPARE(store.value(u"FIO"_s), u"Иванов Иван Иванович"_s);
    store.removeCurrent();
    QCOMPARE(store.recordCount(), 0);
    QCOMPARE(store.currentRow(), -1);
    QVERIFY(fileRecords(bookPath()).isEmpty());
    QCOMPARE(integrityCheck(bookPath()), u"ok"_s);
    // A rollback journal exists only for the length of a transaction. One left beside the book
    // would mean that a change was not finished.
    QVERIFY(!QFile::exists(bookPath() + u"-journal"_s));
}

void PhoneBookStoreTest::blankFieldsAreNull()
{
    makeBook(bookPath(), {StandardTable, u"INSERT INTO basamy VALUES ('Ким', '', NULL, 'kim@mail.by')"_s});
    PhoneBookStore store;
    store.open(BookName);
    // A blank text another tool stored stays a blank text; NULL stays Null.
    QCOMPARE(store.value(u"ADR"_s), QString());
    QVERIFY(store.value(u"ADR"_s).has_value());
    QVERIFY(!store.value(u"TEL"_s).has_value());

    // Four null strings still make a record: append adds a row of four NULLs and does not treat it
    // as nothing to save.
    store.append(fields(QString(), QString(), QString(), QString()));
    QCOMPARE(store.recordCount(), 2);
    for (int column = 0; column < 4; ++column)
        QVERIFY(!store.valueAt(1, column).has_value());
    QCOMPARE(fileRecords(bookPath()).last(), (Record{NullMark, NullMark, NullMark, NullMark}));
}

void PhoneBookStoreTest::updateOnEmptyTableAppends()
{
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    // There is no current record to edit, so the texts are added as a new one. The writer's model
    // in applyWriterStep follows the same rule.
    store.updateCurrent(fields(u"Новиков"_s, u"ул. Школьная, 2"_s));
    QCOMPARE(store.recordCount(), 1);
    QCOMPARE(store.currentRow(), 0);
    QCOMPARE(fileRecords(bookPath()), (QList<Record>{{u"Новиков"_s, u"ул. Школьная, 2"_s, NullMark, NullMark}}));
}

void PhoneBookStoreTest::triggersInTheFileDoNotRun()
{
    // A planted trigger would empty the book behind the user's back.
    makeBook(bookPath(), {StandardTable, u"INSERT INTO basamy VALUES ('Ким', NULL, NULL, NULL)"_s,
                          u"CREATE TRIGGER wipe AFTER INSERT ON basamy BEGIN DELETE FROM basamy; END"_s});
    PhoneBookStore store;
    store.open(BookName);
    store.append(fields(u"Новиков"_s));
    // The book held one record and one was added, so two must remain. Had the trigger run, its
    // DELETE would have emptied the table straight after the insert and the count would be 0.
    QCOMPARE(store.recordCount(), 2);
    QCOMPARE(fileRecords(bookPath()).size(), 2);
}

void PhoneBookStoreTest::removeOnEmptyTableFails()
{
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    // Taken while the store is open, so that the later comparison covers only what the refused
    // deletion might have written.
    const QByteArray before = abonentary::test::fileBytes(bookPath());
    try {
        store.removeCurrent();
        QFAIL("deleting from an empty table succeeded");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"пуста"_s), qPrintable(error.message()));
        QVERIFY(error.message().contains(BookName));
    }
    // A refused deletion is an ordinary error and does not close the book; the same store can go
    // on working.
    QVERIFY(store.isActive());
    QCOMPARE(store.recordCount(), 0);
    QCOMPARE(abonentary::test::fileBytes(bookPath()), before);
}

void PhoneBookStoreTest::clearAllThenRefill()
{
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    fillThree(store);
    // Clearing removes the records but keeps both the table and the open store, so the appends
    // further down need no new open.
    store.clearAll();
    QCOMPARE(store.recordCount(), 0);
    QCOMPARE(store.currentRow(), -1);
    QVERIFY(store.isActive());
    QVERIFY(fileRecords(bookPath()).isEmpty());

    // Emptying an empty table is harmless.
    store.clearAll();
    QCOMPARE(store.recordCount(), 0);

    store.append(fields(u"Орлов"_s));
    store.append(fields(u"Зайцева"_s));
    QCOMPARE(store.currentRow(), 1);
    store.close();
    store.open(BookName);
    QCOMPARE(storeRecords(store),
             (QList<Record>{{u"Орлов"_s, NullMark, NullMark, NullMark}, {u"Зайцева"_s, NullMark, NullMark, NullMark}}));
    QCOMPARE(integrityCheck(bookPath()), u"ok"_s);
}

void PhoneBookStoreTest::closedStoreRefuses_data()
{
    QTest::addColumn<bool>("openedBefore");
    QTest::addColumn<QString>("operation");
    for (const bool opened : {false, true}) {
        for (const QString &operation : {u"locate"_s, u"append"_s, u"update"_s, u"remove"_s, u"clear"_s}) {
            // Held in a named variable because newRow receives a bare pointer into it; the loops
            // give ten rows, five operations for each of the two closed states.
            const QByteArray name = (operation + (opened ? u" after close"_s : u" never opened"_s)).toUtf8();
            QTest::newRow(name.constData()) << opened << operation;
        }
    }
}

void PhoneBookStoreTest::closedStoreRefuses()
{
    QFETCH(bool, openedBefore);
    QFETCH(QString, operation);
    // The one record gives remove and clear something to destroy, so the byte comparison at the
    // end would show it if either of them reached the file.
    makeBook(bookPath(), {StandardTable, u"INSERT INTO basamy VALUES ('Ким', NULL, NULL, NULL)"_s});
    PhoneBookStore store;
    if (openedBefore) {
        store.open(BookName);
        store.close();
    }
    const QByteArray before = abonentary::test::fileBytes(bookPath());
    const std::map<QString, std::function<void()>> operations = {
        {u"locate"_s, [&] { store.locate(u"К"_s); }},
        {u"append"_s, [&] { store.append(fields(u"Лис"_s)); }},
        {u"update"_s, [&] { store.updateCurrent(fields(u"Лис"_s)); }},
        {u"remove"_s, [&] { store.removeCurrent(); }},
        {u"clear"_s, [&] { store.clearAll(); }},
    };
    try {
        // The lambdas wait in the map and only the chosen one runs. A name missing from the map
        // makes at() throw std::out_of_range, which is not an EngineError and so cannot pass for
        // the expected refusal.
        operations.at(operation)();
        QFAIL("an operation on a closed table succeeded");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"закрыта"_s), qPrintable(error.message()));
    }
    // An empty prefix is answered with false before the closed state matters, whereas the locate
    // case above, with a letter to look for, throws.
    QVERIFY(!store.locate(QString()));
    QCOMPARE(abonentary::test::fileBytes(bookPath()), before);
}

void PhoneBookStoreTest::missingFile()
{
    PhoneBookStore store;
    try {
        store.open(BookName);
        QFAIL("a missing file opened");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(BookName), qPrintable(error.message()));
    }
    QVERIFY(!store.isActive());
    // SQLite can create a database file on opening it; the store must not, or a mistyped or
    // missing book would turn into an empty one.
    QVERIFY(!QFile::exists(bookPath()));
}

void PhoneBookStoreTest::foreignFile_data()
{
    QTest::addColumn<QByteArray>("rawContent"); // written as is when not empty
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("named"); // the message names this besides the file

    QTest::newRow("text file") << QByteArray("ФИО;Адрес;Телефон\n") << QStringList() << QString();
    QTest::newRow("zero bytes") << QByteArray("\0", 0) << QStringList() << QString();
    QTest::newRow("no table") << QByteArray() << QStringList{u"CREATE TABLE gphones (Fio TEXT, Tel TEXT)"_s}
                              << u"basamy"_s;
    QTest::newRow("renamed column") << QByteArray()
                                    << QStringList{u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, PHONE TEXT, MAIL TEXT)"_s}
                                    << u"TEL"_s;
    QTest::newRow("missing column") << QByteArray()
                                    << QStringList{u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, TEL TEXT)"_s}
                                    << u"MAIL"_s;
    QTest::newRow("columns swapped") << QByteArray()
                                     << QStringList{u"CREATE TABLE basamy (ADR TEXT, FIO TEXT, TEL TEXT, MAIL TEXT)"_s}
                                     << u"FIO"_s;
    QTest::newRow("integer column")
        << QByteArray() << QStringList{u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, TEL INTEGER, MAIL TEXT)"_s}
        << u"TEL"_s;
    QTest::newRow("untyped column") << QByteArray()
                                    << QStringList{u"CREATE TABLE basamy (FIO TEXT, ADR, TEL TEXT, MAIL TEXT)"_s}
                                    << u"ADR"_s;
    QTest::newRow("not null column")
        << QByteArray() << QStringList{u"CREATE TABLE basamy (FIO TEXT NOT NULL, ADR TEXT, TEL TEXT, MAIL TEXT)"_s}
        << u"FIO"_s;
    QTest::newRow("extra column")
        << QByteArray() << QStringList{u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, TEL TEXT, MAIL TEXT, Note TEXT)"_s}
        << u"Note"_s;
    QTest::newRow("without rowid")
        << QByteArray()
        << QStringList{u"CREATE TABLE basamy (FIO TEXT PRIMARY KEY, ADR TEXT, TEL TEXT, MAIL TEXT) WITHOUT ROWID"_s}
        << u"basamy"_s;
}

void PhoneBookStoreTest::foreignFile()
{
    QFETCH(QByteArray, rawContent);
    QFETCH(QStringList, statements);
    QFETCH(QString, named);
    // The statement list decides how the file is made: with no statements the raw bytes are
    // written as they are, otherwise SQLite builds a valid database of the wrong shape. The QFile
    // lives only inside this branch, so it is flushed and closed before the bytes are read below.
    if (statements.isEmpty()) {
        QFile file(bookPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rawContent);
    } else {
        makeBook(bookPath(), statements);
    }
    const QByteArray before = abonentary::test::fileBytes(bookPath());

    PhoneBookStore store;
    QSignalSpy resets(&store, &PhoneBookStore::resultReset);
    try {
        store.open(BookName);
        QFAIL("a foreign file opened");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(BookName), qPrintable(error.message()));
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
    QVERIFY(!store.isActive());
    QCOMPARE(store.recordCount(), 0);
    // A failed open still announces itself once, so that a listening view drops the rows it showed
    // before.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(abonentary::test::fileBytes(bookPath()), before);
}

void PhoneBookStoreTest::damagedFileIsNeverWritten()
{
    makeBook(bookPath(),
             {StandardTable, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                             u"INSERT INTO basamy SELECT 'Абонент с длинным именем №' || i, "
                             u"'ул. Садовая', '5-00-00', NULL FROM n"_s});
    QFile file(bookPath());
    // Makes sure that the page overwritten next exists and is not the end of the file; the 200
    // long records are there to spread the table over several pages.
    QVERIFY(file.size() >= 5 * 4096);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(3 * 4096)); // a leaf page of the table, past the schema and the root
    // Overwrites bytes 12288 to 16383, the fourth page of 4096. Schema and root stay readable, so
    // the damage shows only when the rows themselves are reached, and open must still refuse the
    // file.
    file.write(QByteArray(4096, '\x55'));
    file.close();
    const QByteArray before = abonentary::test::fileBytes(bookPath());

    PhoneBookStore store;
    try {
        store.open(BookName);
        QFAIL("a damaged file opened");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"поврежд"_s), qPrintable(error.message()));
        QVERIFY(error.message().contains(BookName));
    }
    QVERIFY(!store.isActive());
    QCOMPARE(abonentary::test::fileBytes(bookPath()), before);
}

void PhoneBookStoreTest::walFileIsSwitchedToRollbackJournal()
{
    makeBook(bookPath(), {StandardTable, u"PRAGMA journal_mode=WAL"_s});
    PhoneBookStore store;
    store.open(BookName);
    // The change is made after the switch, so the missing -wal file and the header bytes are
    // checked on a book that has really been written to.
    store.append(fields(u"Ким"_s));
    store.close();
    QVERIFY(!QFile::exists(bookPath() + u"-wal"_s));
    // The header's read and write versions: 1 for a rollback journal, 2 for WAL.
    const QByteArray header = abonentary::test::fileBytes(bookPath()).left(20);
    QCOMPARE(int(header.at(18)), 1);
    QCOMPARE(int(header.at(19)), 1);
}

void PhoneBookStoreTest::locate_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("row"); // current row afterwards; the search starts on row 2

    QTest::newRow("lower case") << u"ив"_s << true << 0;
    QTest::newRow("upper case") << u"ИВАНОВА"_s << true << 1;
    QTest::newRow("mixed case, past a space") << u"иВаНоВа а"_s << true << 1;
    // Rows 0 and 1 both begin with this text and the search is started from row 2. The answer is
    // 0, so locate looks from the top of the table and not onward from the current row.
    QTest::newRow("first in table order") << u"Иванов"_s << true << 0;
    QTest::newRow("yo") << u"ёлк"_s << true << 3;
    QTest::newRow("latin") << u"smi"_s << true << 5;
    QTest::newRow("whole name") << u"петров петр"_s << true << 2;
    QTest::newRow("no match keeps the record") << u"Сидоров"_s << false << 2;
    // The text begins with the whole of the name in row 2 but runs past it; the name has to begin
    // with the prefix, not the other way round.
    QTest::newRow("longer than any name") << u"Петров Петр Петрович Иванов"_s << false << 2;
    QTest::newRow("inside a name is no match") << u"ванов"_s << false << 2;
    QTest::newRow("empty keeps the record") << QString() << false << 2;
}

void PhoneBookStoreTest::locate()
{
    QFETCH(QString, prefix);
    QFETCH(bool, found);
    QFETCH(int, row);
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    // Row 4 has a null name, which becomes NULL in the table. The search for "smi" has to pass
    // over it to reach row 5.
    for (const QString &name :
         {u"Иванов Иван"_s, u"иванова Анна"_s, u"ПЕТРОВ ПЕТР"_s, u"ЁЛКИН"_s, QString(), u"Smith"_s})
        store.append(fields(name, u"адрес"_s));
    // The last append left row 5 current. Starting from row 2 makes a failed search, which must
    // stay on 2, distinct from a jump to the top or the end.
    store.setCurrentRow(2);
    QCOMPARE(store.locate(prefix), found);
    QCOMPARE(store.currentRow(), row);
}

void PhoneBookStoreTest::fieldsAreCutByCharacters_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    const QString name35 = u"Константинопольский-Кшесинская А."_s + u"ЯЯ"_s;
    // Guards the literal: the rows below rely on a name five characters over the 30 that are kept.
    QCOMPARE(name35.size(), 35);
    QTest::newRow("name of 35") << 0 << name35 << name35.left(30);
    QTest::newRow("name of 30") << 0 << name35.left(30) << name35.left(30);
    QTest::newRow("address of 41") << 1 << QString(41, u'ж') << QString(40, u'ж');
    QTest::newRow("phone of 20") << 2 << u"8-029-123-45-67 доб."_s << u"8-029-123-45-67"_s;
    QTest::newRow("mail of 40") << 3 << QString(40, u'щ') << QString(40, u'щ');
    const QString smile = u"\U0001F600"_s;
    // This character takes two QChar units. Twenty of them are 40 units and the 15 that are kept
    // are 30, so the limit counts whole characters; a cut after 15 units would leave seven of them
    // and half of an eighth.
    QTest::newRow("pairs are not split") << 2 << smile.repeated(20) << smile.repeated(15);
}

void PhoneBookStoreTest::fieldsAreCutByCharacters()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    PhoneBookFields values;
    // The order must follow the table's columns, since the same number picks the field to fill
    // here and the column to read back.
    QString *targets[] = {&values.fio, &values.adr, &values.tel, &values.mail};
    *targets[column] = text;
    store.append(values);
    QCOMPARE(store.valueAt(0, column), stored);
    QCOMPARE(fileRecords(bookPath()).first().at(column), stored);

    // The one record is current, and it gets the full text again, so the update has to cut it just
    // as the append did.
    store.updateCurrent(values);
    QCOMPARE(fileRecords(bookPath()).first().at(column), stored);
}

void PhoneBookStoreTest::explainsDiskFailures_data()
{
    QTest::addColumn<int>("code");       // SQLite's extended result code
    QTest::addColumn<QString>("advice"); // empty: the error stays as it is

    QTest::newRow("SQLITE_READONLY") << 8 << u"только для чтения. Разрешите запись в этот файл и в его папку"_s;
    // An extended code keeps the primary code in its low byte and a detail number above it: 8 | 6
    // << 8 is 1544, and 1544 & 0xff is 8 again. Such rows check that the advice is chosen for the
    // primary code even when a detail is present.
    QTest::newRow("SQLITE_READONLY_DIRECTORY") << (8 | 6 << 8) << u"только для чтения"_s;
    QTest::newRow("SQLITE_PERM") << 3 << u"Проверьте права на этот файл и на его папку"_s;
    QTest::newRow("SQLITE_FULL") << 13 << u"на диске не хватает места. Освободите место на диске"_s;
    QTest::newRow("SQLITE_CANTOPEN") << 14 << u"что в его папку разрешена запись"_s;
    QTest::newRow("SQLITE_CANTOPEN_ISDIR") << (14 | 2 << 8) << u"не удается открыть файл"_s;
    QTest::newRow("SQLITE_BUSY") << 5 << u"занят другой программой"_s;
    QTest::newRow("SQLITE_BUSY_SNAPSHOT") << (5 | 2 << 8) << u"занят другой программой"_s;
    QTest::newRow("SQLITE_LOCKED") << 6 << u"занят другой программой"_s;
    QTest::newRow("SQLITE_IOERR_WRITE") << (10 | 3 << 8) << u"ошибка чтения или записи на диске"_s;
    QTest::newRow("SQLITE_IOERR_FSYNC") << (10 | 4 << 8) << u"ошибка чтения или записи на диске"_s;
    QTest::newRow("SQLITE_CORRUPT") << 11 << u"повреждён. Восстановите его из резервной копии"_s;
    QTest::newRow("SQLITE_NOTADB") << 26 << u"повреждён"_s;
    QTest::newRow("SQLITE_NOMEM") << 7 << u"не хватает памяти"_s;
    QTest::newRow("no SQLite code") << 0 << QString();
    QTest::newRow("SQLITE_ERROR") << 1 << QString();
    QTest::newRow("SQLITE_CONSTRAINT") << 19 << QString();
}

void PhoneBookStoreTest::explainsDiskFailures()
{
    QFETCH(int, code);
    QFETCH(QString, advice);
    const QString failure = u"Изменение не сохранено в телефонной книге «basamy.db»"_s;

    // With SQLite's own text, and without: then its text for the code stands in.
    const EngineError raw(u"Ошибка таблицы «basamy.db»: what SQLite said"_s, code, u"what SQLite said"_s);
    const EngineError bare(u"Ошибка таблицы «basamy.db»"_s, code);
    // Both errors go through the same checks and differ only in whether SQLite's text was
    // supplied. The code must survive the explanation, so that callers can still tell the cases
    // apart.
    for (const EngineError &error : {raw, bare}) {
        const EngineError explained = abonentary::explainedError(error, failure);
        QCOMPARE(explained.sqliteCode(), error.sqliteCode());
        if (advice.isEmpty()) {
            QCOMPARE(explained.message(), error.message());
            continue;
        }
        const QStringList lines = explained.message().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(failure + u": "_s) && lines[0].contains(advice), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(u"Подробности: "_s), qPrintable(lines[1]));
        // The label with its colon and space is 13 characters long, so a length above 14 means
        // that at least two characters of explanation follow it.
        if (!error.sqliteText().isEmpty())
            QCOMPARE(lines[1], u"Подробности: what SQLite said"_s);
        else
            QVERIFY2(lines[1].size() > 14, qPrintable(lines[1]));
    }
}

void PhoneBookStoreTest::readOnlyBookSaysWhatToDo()
{
    // SQLite opens a file it may not write read-only, and says so in English at the first change.
    makeBook(bookPath());
    PhoneBookStore writer;
    writer.open(BookName);
    writer.append(fields(u"Ким"_s));
    writer.close();
    const QByteArray before = abonentary::test::fileBytes(bookPath());
    // Root writes whatever the permissions say; an immutable file it cannot.
    const bool root = ::geteuid() == 0;
    // Gives true when the change took effect. As root it depends on chattr, which not every system
    // or file system supports, and the test is then skipped instead of failing.
    const auto setReadOnly = [&](bool on) {
        if (root)
            return QProcess::execute(u"chattr"_s, {on ? u"+i"_s : u"-i"_s, bookPath()}) == 0;
        return QFile::setPermissions(bookPath(), on ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner);
    };
    if (!setReadOnly(true))
        QSKIP("the file cannot be made read-only here");
    // Set up only once the file is read-only, and it runs on every way out, failed checks
    // included. An immutable file cannot be deleted, so without this the scratch directory could
    // not be cleared. The store is declared later and is therefore destroyed before the
    // permissions change back.
    const auto restore = qScopeGuard([&] { setReadOnly(false); });

    PhoneBookStore store;
    store.open(BookName);
    QCOMPARE(storeRecords(store).size(), 1);
    try {
        store.append(fields(u"Лис"_s));
        QFAIL("a read-only phone book took a change");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().startsWith(u"Изменение не сохранено в телефонной книге «basamy.db»: файл открыт "
                                            u"только для чтения. Разрешите запись"_s),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"\nПодробности: attempt to write a readonly database"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(storeRecords(store).size(), 1);
    store.close();
    QCOMPARE(abonentary::test::fileBytes(bookPath()), before);
}

void PhoneBookStoreTest::lockedFileFailsAfterTimeout_data()
{
    QTest::addColumn<QString>("lock"); // "writer": BEGIN IMMEDIATE elsewhere; "reader": an open read
    QTest::addColumn<QString>("operation");
    for (const QString &lock : {u"writer"_s, u"reader"_s}) {
        for (const QString &operation : {u"append"_s, u"update"_s, u"remove"_s, u"clear"_s})
            QTest::newRow((lock + u' ' + operation).toUtf8().constData()) << lock << operation;
    }
}

void PhoneBookStoreTest::lockedFileFailsAfterTimeout()
{
    QFETCH(QString, lock);
    QFETCH(QString, operation);
    makeBook(bookPath());
    PhoneBookStore store;
    store.open(BookName);
    fillThree(store);
    store.setCurrentRow(1);
    const QList<Record> before = storeRecords(store);
    // Short enough to keep the eight cases quick, yet long enough to tell waiting from failing at
    // once.
    store.setBusyTimeout(300);

    auto other = std::make_unique<SqliteDatabase>(bookPath(), SqliteDatabase::Mode::ReadWrite);
    std::unique_ptr<SqliteStatement> reading;
    if (lock == u"writer"_s) {
        // Takes SQLite's write lock without changing anything, so the store's own write cannot
        // begin until this connection lets go.
        other->exec(u"BEGIN IMMEDIATE"_s);
    } else {
        // A reader in the middle of its rows keeps the writer from committing.
        reading = std::make_unique<SqliteStatement>(*other, u"SELECT FIO FROM basamy"_s);
        QVERIFY(reading->step());
    }

    const std::map<QString, std::function<void()>> operations = {
        {u"append"_s, [&] { store.append(fields(u"Лис"_s)); }},
        {u"update"_s, [&] { store.updateCurrent(fields(u"Лис"_s)); }},
        {u"remove"_s, [&] { store.removeCurrent(); }},
        {u"clear"_s, [&] { store.clearAll(); }},
    };
    QElapsedTimer clock;
    clock.start();
    try {
        operations.at(operation)();
        QFAIL("a change went through another connection's lock");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"занят другой программой"_s) && error.message().contains(u"не сохранено"_s),
                 qPrintable(error.message()));
        QVERIFY(error.message().contains(BookName));
    }
    // The bound lies 50 ms under the 300 ms timeout, which leaves room for coarse timers; a store
    // that gave up at the first refusal would stay far below it.
    QVERIFY2(clock.elapsed() >= 250, "the store did not wait for the lock");
    // A failed change leaves no trace in what the user sees: neither the rows nor the current
    // record move, for any of the four operations.
    QCOMPARE(storeRecords(store), before);
    QCOMPARE(store.currentRow(), 1);

    // The statement belongs to the connection, so it goes first. Together the two lines release
    // whichever lock the case was holding.
    reading.reset();
    other.reset();
    QCOMPARE(fileRecords(bookPath()), before);
    QCOMPARE(integrityCheck(bookPath()), u"ok"_s);

    // Once the other side lets go, the same store writes again.
    store.append(fields(u"Волков"_s));
    QCOMPARE(fileRecords(bookPath()).size(), before.size() + 1);
}

void PhoneBookStoreTest::recordDeletedByAnotherCopyIsNotLost()
{
    makeBook(bookPath());
    PhoneBookStore first;
    first.open(BookName);
    fillThree(first);
    PhoneBookStore second;
    second.open(BookName);
    second.setCurrentRow(1);

    first.setCurrentRow(1);
    // The middle record is deleted on purpose. SQLite by default numbers a new row one above the
    // highest, so with 1 and 3 left the next record gets 4 and number 2 stays unused. Had the last
    // one been deleted, the new record would have taken its number and the second store's edit
    // would have hit it.
    first.removeCurrent();
    first.append(fields(u"Гусев"_s));

    // The second copy edits the record the first one deleted: the texts are kept as a new record.
    second.updateCurrent(fields(u"Петров Пётр Петрович"_s));
    QCOMPARE(second.value(u"FIO"_s), u"Петров Пётр Петрович"_s);
    const QList<Record> expected = {
        {u"Иванов Иван Иванович"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, u"ivanov@mail.by"_s},
        {u"Сидорова Анна"_s, u"ул. Мира, 3"_s, u"2-34-56"_s, u"anna@mail.by"_s},
        {u"Гусев"_s, NullMark, NullMark, NullMark},
        {u"Петров Пётр Петрович"_s, NullMark, NullMark, NullMark},
    };
    // The second store's change also brings in what the first one did meanwhile: the deleted
    // record is gone and the added one appears, with the rescued texts behind it in row 3.
    QCOMPARE(storeRecords(second), expected);
    QCOMPARE(second.currentRow(), 3);
    QCOMPARE(fileRecords(bookPath()), expected);
}

void PhoneBookStoreTest::killedWriterLeavesCommittedState()
{
    makeBook(bookPath());
    const quint32 seed = QRandomGenerator::global()->generate();
    // Printed so that a failing run's random choices can be repeated; where exactly the kill lands
    // still depends on the timing of the processes.
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    // Between runs, records holds what the file was last seen to contain and nextStep is the first
    // step not yet in it. Each child continues from there on the same book.
    QList<Record> records;
    qint64 nextStep = 1;
    int killedInOpen = 0;
    int killedInWrites = 0;
    for (int run = 0; run < 120; ++run) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {u"--writer"_s, bookPath(), QString::number(nextStep)});
        QVERIFY(writer.waitForStarted());
        // Mostly while writing; now and then while opening.
        if (random.bounded(10) != 0) {
            // The first full line is the writer's "ready", which comes after the book was opened,
            // so the delay that follows falls into the writing loop. If nothing arrives within
            // five seconds, the child's stderr becomes the failure message.
            while (!writer.canReadLine())
                QVERIFY2(writer.waitForReadyRead(5000), writer.readAllStandardError().constData());
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(120000)));
            ++killedInWrites;
        } else {
            // Counted from the start of the process without waiting for any output, so the kill
            // may land before, during or just after the opening.
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(20000)));
            ++killedInOpen;
        }
        writer.kill();
        QVERIFY(writer.waitForFinished(5000));
        // Confirms that the kill ended the child. A writer that had stopped on an EngineError
        // would have exited normally with code 2.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        // Stands for "nothing reported": the loop that builds the committed list then runs zero
        // times.
        qint64 lastReported = nextStep - 1;
        const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            // "ready" and the empty piece after the last newline are not numbers and are passed
            // over; the last number that parses wins.
            bool number = false;
            const qint64 step = line.toLongLong(&number);
            if (number)
                lastReported = step;
        }

        QCOMPARE(integrityCheck(bookPath()), u"ok"_s);
        QList<Record> committed = records;
        for (qint64 step = nextStep; step <= lastReported; ++step)
            applyWriterStep(committed, step);
        QList<Record> withInFlight = committed;
        // Only the step after the last reported one can be in doubt, because the writer reports
        // each step before it starts the next.
        applyWriterStep(withInFlight, lastReported + 1);

        const QList<Record> actual = fileRecords(bookPath());
        // If a run from step 1 reported up to 4, the file must hold the result of steps 1 to 4 or
        // of 1 to 5, nothing between or beyond. With step 5 present the next run starts at 6,
        // otherwise at 5, so no step is repeated or skipped in the model.
        if (actual == withInFlight) {
            nextStep = lastReported + 2;
        } else {
            QCOMPARE(actual, committed);
            nextStep = lastReported + 1;
        }
        records = actual;
    }
    qInfo("%lld steps committed in %d runs (%d killed while opening)", static_cast<long long>(nextStep - 1),
          killedInOpen + killedInWrites, killedInOpen);
    // Without a minimum of progress the comparisons above could all pass on a nearly empty book
    // and prove little.
    QVERIFY2(nextStep > 30, "the writers hardly wrote anything before being killed");

    // A journal a killed writer left behind goes with the next change: one file at rest.
    PhoneBookStore store;
    store.open(BookName);
    store.append(fields(u"Последний"_s));
    store.close();
    QVERIFY(!QFile::exists(bookPath() + u"-journal"_s));
    QCOMPARE(fileRecords(bookPath()).size(), records.size() + 1);
}

int main(int argc, char *argv[])
{
    // Must exist before either path: arguments() is read from it just below, and the crash test
    // asks it for the path of the executable to start.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype writer = arguments.indexOf(u"--writer"_s);
    // Both values after the switch have to be present: for "--writer path 7" the switch is at
    // index 1 of 4 arguments, and 3 < 4 holds. Otherwise the tests run as usual.
    if (writer >= 0 && writer + 2 < arguments.size())
        return runWriter(arguments[writer + 1], arguments[writer + 2].toLongLong());
    PhoneBookStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "phone_book_store_test.moc"
