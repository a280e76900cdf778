/*
 * Runs the pack tool as a child process and checks what it leaves on disk: exit code, stderr text,
 * folder contents, and the SQLite tables inside the zip archive it writes. A typical test fills a
 * temporary folder with CSV files, calls runPack, takes the archive apart with readArchive, saves
 * an entry as a file and reads it through query, scalar or column. Each test that runs the tool
 * works in a QTemporaryDir of its own, so those tests share no files. The tests on sample data
 * mostly read a ready-made sample under test::sampleDir() and generate a new one only where the
 * generation itself is under test.
 */
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <sys/stat.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using Value = std::optional<QString>;
using Row = QList<Value>;
using Rows = QList<Row>;

// The default exit code of -1 matches neither 0 nor 2, the codes the tests expect, so a run that
// never finished fails a test for success and a test for refusal alike.
struct Run {
    int exitCode = -1;
    QString errors;
};

// Runs the tool to its end and collects its exit code and stderr. Relative names in the arguments,
// and the default archive name, resolve against workingDir; when it is empty the child inherits
// the test's own folder. A crash is mapped to -1, because exitCode() means nothing after an
// abnormal exit.
Run runPack(const QStringList &arguments, const QString &workingDir = {})
{
    QProcess process;
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(test::packTool(), arguments);
    // waitForFinished gives false on a failed start as well as after the five minutes, so both
    // come back as the default Run with -1 and no error text.
    if (!process.waitForFinished(300000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Replaces whatever the file held, since WriteOnly truncates. QVERIFY2 expands to a return, so on
// a failed open it leaves this helper and not the test that called it; the failure is still
// recorded against that test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A small valid set of the five CSV files; `replace` swaps in the bytes of some of them.
void writeCsvSet(const QString &dir, const QMap<QString, QByteArray> &replace = {})
{
    // The set is built to touch awkward cases even when nothing is replaced: a house number with a
    // letter, empty fields, a name with doubled quotes and a code with a leading zero.
    QMap<QString, QByteArray> files = {
        {u"gphones.csv"_s, "Fio,Ul,Dom,Kv,Tel\nИВАНОВ ИВАН ИВАНОВИЧ,ЛЕНИНА,12А,5,5-23-45\n"},
        {u"pphones.csv"_s, "Fio,Np,Ul,Dom,Kv,Tel\nПЕТРОВ ПЕТР ПЕТРОВИЧ,БОРОВКА Д.,,7,,7-12-34\n"},
        {u"prphones.csv"_s, "Naim,Otdel,Tel\n\"ОАО \"\"МОЛОКО\"\"\",ПРИЕМНАЯ,2-11-22\n"},
        {u"pradres.csv"_s, "Naim,Point,Ul,Dom,Kv\n\"ОАО \"\"МОЛОКО\"\"\",Г. ТАВРИНСК,ЛЕНИНА,1,\n"},
        {u"kod.csv"_s, "Obl,Np,Kod\nМИНСКАЯ,МИНСК,017\n"},
    };
    // A name already in the map has its bytes replaced, and a new name would add one more file. A
    // null QByteArray still produces an empty file here, so a test that wants the file absent has
    // to remove it afterwards.
    for (auto it = replace.begin(); it != replace.end(); ++it)
        files[it.key()] = it.value();
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(QDir(dir).filePath(it.key()), it.value());
}

// The entries of a zip archive with their bytes; empty when the archive fails libzip's
// consistency checks or an entry does not read back whole (its checksum included).
QMap<QString, QByteArray> readArchive(const QString &path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's central directory with the local headers
    // while opening, so an inconsistent archive fails here and yields an empty map.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // The buffer takes its length from the size recorded in the archive, and the read below
        // must return just that many bytes; a short read makes the entry count as not whole.
        QByteArray bytes(qsizetype(stat.size), '\0');
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const bool whole = file && zip_fread(file, bytes.data(), stat.size) == zip_int64_t(stat.size) &&
                           zip_fread(file, bytes.data(), 0) == 0;
        const bool closed = file && zip_fclose(file) == 0;
        // One bad entry empties the whole result instead of dropping that entry, so a caller that
        // compares the keys or the number of entries fails rather than working with a partial
        // archive.
        if (!whole || !closed) {
            zip_discard(archive);
            return {};
        }
        entries.insert(QString::fromUtf8(stat.name), bytes);
    }
    // zip_discard closes without writing anything back. The names and bytes were copied into the
    // map before this, as stat.name points into memory the archive owns.
    zip_discard(archive);
    return entries;
}

// Reads the whole result into memory, each column as optional text. Numbers arrive as text too,
// which is why counts are compared with strings such as 20944. The database is opened read-only,
// so looking at a shared sample table cannot change it.
Rows query(const QString &dbPath, const QString &sql)
{
    SqliteDatabase db(dbPath, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement statement(db, sql);
    Rows rows;
    while (statement.step()) {
        Row row;
        for (int column = 0; column < statement.columnCount(); ++column)
            row.append(statement.text(column));
        rows.append(row);
    }
    return rows;
}

// First column of the first row. A result with no rows and a NULL both give an empty string,
// because QList::value falls back to a default for a missing index; toInt() on that gives 0, so
// the checks for "greater than 0" fail as they should.
QString scalar(const QString &dbPath, const QString &sql)
{
    return query(dbPath, sql).value(0).value(0).value_or(QString());
}

// First column of every row, in the order of the query. NULL turns into an empty string here, so a
// test that has to tell the two apart uses query instead.
QStringList column(const QString &dbPath, const QString &sql)
{
    QStringList values;
    for (const Row &row : query(dbPath, sql))
        values.append(row.value(0).value_or(QString()));
    return values;
}

// Path of one unpacked table of the shared sample; name includes the .db suffix.
QString sampleTable(const QString &name)
{
    return QDir(test::sampleDir()).filePath(u"tables/"_s + name);
}

// Everything in a folder, hidden files too: a failed run must leave nothing behind.
QStringList folderContents(const QString &dir)
{
    // QDir::System is what brings pipes and dangling links into the list, and
    // outputMustBeRegularFile depends on seeing both. The fixed sort by name lets two listings be
    // compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The town table has to stay first: townRowsChangeOnlyTheTownTable skips it with mid(1) and
// compares the rest.
const QStringList kCsvNames = {u"gphones.csv"_s, u"pphones.csv"_s, u"prphones.csv"_s, u"pradres.csv"_s, u"kod.csv"_s};

} // namespace

// Qt Test calls each private slot as a test, and a slot whose name ends in _data fills the table
// of rows for the slot of the same name without the suffix. The tests down to namesLikeOptions use
// small hand-written input, those named after the sample check the generated data set, and the
// last covers the empty phone book.
class PackTest : public QObject {
    Q_OBJECT

private slots:
    void csvIsRead_data();
    void csvIsRead();
    void badInputLeavesNoArchive_data();
    void badInputLeavesNoArchive();
    void failureKeepsExistingArchive();
    void outputMustBeRegularFile_data();
    void outputMustBeRegularFile();
    void archiveIsSyncedAroundTheRename();
    void archiveHoldsFiveTextTables();
    void usage_data();
    void usage();
    void namesLikeOptions_data();
    void namesLikeOptions();

    void sampleCounts();
    void sampleTextIsUpperCaseAndPhonesDashed();
    void sampleSettlements();
    void sampleOrganizations();
    void sampleCodes();
    void sampleIsDeterministic();
    void sampleKeepsExistingPhoneBook();
    void townRowsChangeOnlyTheTownTable();
    void sampleTablesEqualThoseBuiltFromItsCsv();

    void phoneBookIsEmptyAndNeverOverwritten();
};

// Each row pairs the bytes of a gphones.csv with the table they must become. Values are listed in
// the order Fio, Ul, Dom, Kv, Tel whatever the order in the CSV header.
void PackTest::csvIsRead_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<Rows>("expected");

    const auto row = [](Value fio, Value ul, Value dom, Value kv, Value tel) { return Row{fio, ul, dom, kv, tel}; };
    // A default optional holds nothing, which stands for SQL NULL in the expected rows and differs
    // from an empty string.
    const Value null;
    QTest::newRow("plain") << QByteArray("Fio,Ul,Dom,Kv,Tel\nА Б В,ЛЕНИНА,1,2,5-23-45\n")
                           << Rows{row(u"А Б В"_s, u"ЛЕНИНА"_s, u"1"_s, u"2"_s, u"5-23-45"_s)};
    QTest::newRow("quoted comma") << QByteArray("Fio,Ul,Dom,Kv,Tel\n\"ИВАНОВ, ИВАН\",ЛЕНИНА,1,2,5-23-45\n")
                                  << Rows{row(u"ИВАНОВ, ИВАН"_s, u"ЛЕНИНА"_s, u"1"_s, u"2"_s, u"5-23-45"_s)};
    // Inside a quoted field each pair of quotes stands for one. The first quote opens the field
    // and the next two give the leading quote; the four before ДАЛИ give two, and of the seven
    // after it six give three and the last closes the field.
    QTest::newRow("doubled quotes") << QByteArray(
                                           "Fio,Ul,Dom,Kv,Tel\n\"\"\"САНАТОРИЙ \"\"\"\"ДАЛИ\"\"\"\"\"\"\",А,1,2,3\n")
                                    << Rows{row(u"\"САНАТОРИЙ \"\"ДАЛИ\"\"\""_s, u"А"_s, u"1"_s, u"2"_s, u"3"_s)};
    // Line breaks inside quotes belong to the value and are kept byte for byte, the bare LF as
    // well as the CRLF. The second row shows that the reader finds the next record after them.
    QTest::newRow("line breaks in quotes") << QByteArray("Fio,Ul,Dom,Kv,Tel\n\"ОДИН\nДВА\r\nТРИ\",А,1,2,3\nБ,В,1,2,3\n")
                                           << Rows{row(u"ОДИН\nДВА\r\nТРИ"_s, u"А"_s, u"1"_s, u"2"_s, u"3"_s),
                                                   row(u"Б"_s, u"В"_s, u"1"_s, u"2"_s, u"3"_s)};
    // Three ways to be empty, all stored as NULL: nothing between two commas, a pair of quotes
    // with nothing inside, and nothing after the last comma.
    QTest::newRow("empty fields are NULL")
        << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,,1,\"\",\n") << Rows{row(u"А"_s, null, u"1"_s, null, null)};
    // Blanks are data: they are not trimmed around a name, and a field holding one blank is not
    // taken for an empty one.
    QTest::newRow("blanks are kept") << QByteArray("Fio,Ul,Dom,Kv,Tel\n А ,\" \",1,2,3\n")
                                     << Rows{row(u" А "_s, u" "_s, u"1"_s, u"2"_s, u"3"_s)};
    QTest::newRow("CRLF") << QByteArray("Fio,Ul,Dom,Kv,Tel\r\nА,Б,1,2,3\r\nВ,Г,4,5,6\r\n")
                          << Rows{row(u"А"_s, u"Б"_s, u"1"_s, u"2"_s, u"3"_s),
                                  row(u"В"_s, u"Г"_s, u"4"_s, u"5"_s, u"6"_s)};
    // The literal is split after the BOM because a hex escape takes in every hex digit that
    // follows, and the F of Fio is one.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF"
                                       "Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,3\n")
                         << Rows{row(u"А"_s, u"Б"_s, u"1"_s, u"2"_s, u"3"_s)};
    // The text ends right after a comma, so the last record must still be closed by the end of the
    // file and its fifth field counted as an empty one.
    QTest::newRow("no final line break") << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,")
                                         << Rows{row(u"А"_s, u"Б"_s, u"1"_s, u"2"_s, null)};
    QTest::newRow("empty lines skipped") << QByteArray("Fio,Ul,Dom,Kv,Tel\n\nА,Б,1,2,3\r\n\r\n\n")
                                         << Rows{row(u"А"_s, u"Б"_s, u"1"_s, u"2"_s, u"3"_s)};
    // Columns are found by their header name without regard to case. Here the phone comes first in
    // the file and must still land in Tel.
    QTest::newRow("header in any order and case") << QByteArray("TEL,kv,Fio,uL,DOM\n5-23-45,7,А,Б,1\n")
                                                  << Rows{row(u"А"_s, u"Б"_s, u"1"_s, u"7"_s, u"5-23-45"_s)};
    QTest::newRow("header only") << QByteArray("Fio,Ul,Dom,Kv,Tel\n") << Rows{};

    // Rows go in by the batch: a count that is no multiple of a batch, quoted and blank fields throughout.
    QByteArray many = "Fio,Ul,Dom,Kv,Tel\n";
    // The CSV text and the expected rows are built side by side in one loop, so any change to one
    // needs the same change to the other.
    Rows manyRows;
    // 131 is a prime, so no batch size other than 1 or 131 divides it and the last batch is a
    // partial one. Dom is left empty for every third row and Kv for all: i = 4 gives Dom 4 and Tel
    // 28, while i = 3 gives a NULL Dom and Tel 21.
    for (int i = 0; i < 131; ++i) {
        const QString fio = u"ФАМИЛИЯ \"%1\", ИМЯ"_s.arg(i);
        many += "\"ФАМИЛИЯ \"\"" + QByteArray::number(i) + "\"\", ИМЯ\",\"\"\"У\"\"Л\"," +
                (i % 3 ? QByteArray::number(i) : QByteArray()) + ",," + QByteArray::number(i * 7) + "\r\n";
        manyRows.append(row(fio, u"\"У\"Л"_s, i % 3 ? Value(QString::number(i)) : null, null, QString::number(i * 7)));
    }
    QTest::newRow("many rows") << many << manyRows;
}

// Replaces only gphones.csv and leaves the other four valid, so a failure points at the bytes
// under test.
void PackTest::csvIsRead()
{
    QFETCH(QByteArray, csv);
    QFETCH(Rows, expected);
    QTemporaryDir dir;
    writeCsvSet(dir.path(), {{u"gphones.csv"_s, csv}});
    const QString archive = dir.filePath(u"out.kvb"_s);
    const Run run = runPack({u"-o"_s, archive, dir.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    const QByteArray table = readArchive(archive).value(u"gphones.db"_s);
    QVERIFY(!table.isEmpty());
    // SQLite opens a database by path, so the entry has to be written out as a file before it can
    // be queried.
    writeFile(dir.filePath(u"gphones.db"_s), table);
    // Ordering by rowid compares the rows in the order they were inserted, which must be the order
    // of the CSV file.
    QCOMPARE(query(dir.filePath(u"gphones.db"_s), u"SELECT Fio, Ul, Dom, Kv, Tel FROM gphones ORDER BY rowid"_s),
             expected);
}

void PackTest::badInputLeavesNoArchive_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("csv"); // null: the file is missing
    QTest::addColumn<QString>("where");  // what the message must name besides the file

    QTest::newRow("missing file") << u"kod.csv"_s << QByteArray() << u"не найден"_s;
    // QByteArray("") is empty but not null, and this keeps the case apart from the missing file
    // above: the test removes the file only when the bytes are null.
    QTest::newRow("empty file") << u"kod.csv"_s << QByteArray("") << u"строка 1"_s;
    QTest::newRow("unclosed quote") << u"gphones.csv"_s << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,3\n\"А,Б,1,2,3\nВ\n")
                                    << u"строка 3"_s;
    QTest::newRow("quote inside plain field")
        << u"pphones.csv"_s << QByteArray("Fio,Np,Ul,Dom,Kv,Tel\nА,Б,В,1,2,3\nА,Б \"В\",В,1,2,3\n") << u"строка 3"_s;
    // The quote before МОЛОКО is not doubled, so it closes the field, and the letters after it are
    // the error.
    QTest::newRow("text after closing quote")
        << u"prphones.csv"_s << QByteArray("Naim,Otdel,Tel\n\"ОАО \"МОЛОКО\"\",ПРИЕМНАЯ,2-11-22\n") << u"строка 2"_s;
    QTest::newRow("lone CR") << u"kod.csv"_s << QByteArray("Obl,Np,Kod\rМИНСКАЯ,МИНСК,017\n") << u"строка 1"_s;
    QTest::newRow("too few fields") << u"gphones.csv"_s << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,3\nА,Б,1,2\n")
                                    << u"строка 3"_s;
    QTest::newRow("too many fields") << u"kod.csv"_s << QByteArray("Obl,Np,Kod\r\n\r\nМИНСКАЯ,МИНСК,017,1\r\n")
                                     << u"строка 3"_s;
    QTest::newRow("field count after a quoted line break")
        << u"gphones.csv"_s << QByteArray("Fio,Ul,Dom,Kv,Tel\n\"А\nБ\",Б,1,2,3\nА,Б\n") << u"строка 4"_s;
    QTest::newRow("unknown column") << u"pradres.csv"_s << QByteArray("Naim,Town,Ul,Dom,Kv\nА,Б,В,1,2\n")
                                    << u"строка 1"_s;
    QTest::newRow("missing column") << u"kod.csv"_s << QByteArray("Obl,Np\nМИНСКАЯ,МИНСК\n") << u"строка 1"_s;
    // Np and np are the same column, as header names are matched without regard to case. All
    // needed columns are present, so the repetition is the only thing wrong.
    QTest::newRow("repeated column") << u"kod.csv"_s << QByteArray("Obl,Np,np,Kod\nА,Б,В,Г\n") << u"строка 1"_s;
    // C0 AF spells a slash in two bytes where one is enough, and UTF-8 forbids such longer forms.
    // A lenient decoder would let it through.
    QTest::newRow("overlong UTF-8") << u"gphones.csv"_s << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,\xC0\xAF,1,2,3\n")
                                    << u"строка 2"_s;
    // ED A0 80 would decode to U+D800, half of a surrogate pair, which is not a character and has
    // no valid form in UTF-8.
    QTest::newRow("UTF-8 surrogate") << u"gphones.csv"_s << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,\xED\xA0\x80\n")
                                     << u"строка 2"_s;
    // D0 starts a two-byte character, but the comma that ends the field follows it. The comma must
    // not be taken as the second byte.
    QTest::newRow("UTF-8 cut at the field's end")
        << u"gphones.csv"_s << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,3\nА\xD0,Б,1,2,3\n") << u"строка 3"_s;
    QTest::newRow("not UTF-8") << u"gphones.csv"_s
                               << QByteArray("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,3\n\xc8\xc2\xc0\xcd\xce\xc2,Б,1,2,3\n")
                               << u"строка 3"_s;
}

// The archive goes to a folder of its own, apart from the CSV files, so the folder must end up
// completely empty; a leftover temporary file would fail the test just as an archive would.
void PackTest::badInputLeavesNoArchive()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, csv);
    QFETCH(QString, where);
    QTemporaryDir source;
    QTemporaryDir target;
    writeCsvSet(source.path(), {{file, csv}});
    if (csv.isNull())
        QVERIFY(QFile::remove(QDir(source.path()).filePath(file)));

    const Run run = runPack({u"-o"_s, QDir(target.path()).filePath(u"basa.kvb"_s), source.path()});
    QCOMPARE(run.exitCode, 2);
    // The message must name the file as well as the place in it, since a line number alone does
    // not say which of the five files to mend.
    QVERIFY2(run.errors.contains(file), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(where), qPrintable(run.errors));
    QCOMPARE(folderContents(target.path()), QStringList());
}

// A failed run over an earlier good archive must leave it byte for byte as it was. Neither run is
// given -o, so the archive appears as basa.kvb in the working folder, which here also holds the
// CSV files.
void PackTest::failureKeepsExistingArchive()
{
    QTemporaryDir dir;
    writeCsvSet(dir.path());
    const QString archive = dir.filePath(u"basa.kvb"_s);
    QCOMPARE(runPack({dir.path()}, dir.path()).exitCode, 0);
    const QByteArray before = test::fileBytes(archive);
    // Listed before the CSV file is spoiled; rewriting a file that exists does not change the list
    // of names, so any difference later comes from the failed run.
    const QStringList contents = folderContents(dir.path());

    writeFile(dir.filePath(u"pradres.csv"_s), "Naim,Point,Ul,Dom,Kv\n\"А,Б,В,1,2\n");
    QCOMPARE(runPack({dir.path()}, dir.path()).exitCode, 2);
    QCOMPARE(test::fileBytes(archive), before);
    QCOMPARE(folderContents(dir.path()), contents);
}

// Each kind names something that already stands at the output path when the tool starts.
void PackTest::outputMustBeRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << u"pipe"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("link to a file") << u"link"_s;
    QTest::newRow("dangling link") << u"dangling"_s;
}

// An output path that exists but is not a regular file must be refused without touching it or what
// it points to. The CSV set is valid, so the output is the only reason for the run to fail.
void PackTest::outputMustBeRegularFile()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    writeCsvSet(dir.path());
    const QString output = dir.filePath(u"out.kvb"_s);
    const QString target = dir.filePath(u"target.txt"_s);
    writeFile(target, "keep me");
    // No process reads from this pipe, so a tool that simply opened it for writing would block;
    // runPack would then give up after its time limit and return -1 instead of 2.
    if (kind == u"pipe"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
    else if (kind == u"folder"_s)
        QVERIFY(QDir(dir.path()).mkdir(u"out.kvb"_s));
    else
        QVERIFY(QFile::link(kind == u"link"_s ? target : dir.filePath(u"nowhere"_s), output));
    const QStringList contents = folderContents(dir.path());

    const Run run = runPack({u"-o"_s, output, dir.path()});

    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(u"не обычный файл"_s), qPrintable(run.errors));
    // The same list of names rules out leftovers as well as a new file called nowhere, which
    // writing through the dangling link would create.
    QCOMPARE(folderContents(dir.path()), contents);
    // The two link checks catch different mistakes: writing through the link would change the
    // target's bytes, while renaming an archive over it would leave a regular file in place of the
    // link.
    QCOMPARE(test::fileBytes(target), QByteArray("keep me"));
    QCOMPARE(QFileInfo(output).isSymLink(), kind == u"link"_s || kind == u"dangling"_s);
}

// Watches the tool's system calls through strace, because the order of syncs and the rename cannot
// be seen in the finished files. Without the first sync a crash could leave the new name on
// incomplete data; without the second the rename itself could be lost. The test is skipped where
// strace is not installed.
void PackTest::archiveIsSyncedAroundTheRename()
{
    const QString strace = QStandardPaths::findExecutable(u"strace"_s);
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    writeCsvSet(dir.path());
    const QString trace = dir.filePath(u"trace.txt"_s);
    QProcess process;
    process.setProcessEnvironment(test::tracedEnvironment());
    // With -f child processes and threads are traced too and -y prints the path behind each
    // descriptor, which the patterns below need to tell the archive's sync from the folder's.
    process.start(strace,
                  {u"-f"_s, u"-y"_s, u"-o"_s, trace, u"-e"_s, u"trace=fsync,fdatasync,rename,renameat,renameat2"_s,
                   test::packTool(), u"-o"_s, dir.filePath(u"out.kvb"_s), dir.path()});
    QVERIFY(process.waitForFinished(300000));
    QCOMPARE(process.exitCode(), 0);

    // The archive's own file is synced, then renamed into place, then the folder is synced.
    const QStringList lines = QString::fromUtf8(test::fileBytes(trace)).split(u'\n');
    // indexOf with a regular expression has to match the whole line, so each pattern starts with
    // .* to pass over the process id and ends with the result "= 0"; a call that failed does not
    // count.
    const qsizetype rename =
        lines.indexOf(QRegularExpression(u".*rename\\(\".*/archive\\.kvb\", \".*/out\\.kvb\"\\)\\s+= 0"_s));
    // Strictly greater than 0, because at least one sync line has to come before the rename; -1
    // means that it was not found.
    QVERIFY2(rename > 0, qPrintable(lines.join(u'\n')));
    QVERIFY2(
        lines.mid(0, rename).indexOf(QRegularExpression(u".*f(data)?sync\\(\\d+<[^>]*archive\\.kvb>\\)\\s+= 0"_s)) >= 0,
        qPrintable(lines.join(u'\n')));
    // strace prints resolved paths, so the temporary folder's path is made canonical first, and it
    // is escaped because it becomes part of a pattern.
    const QString folder = QRegularExpression::escape(QFileInfo(dir.path()).canonicalFilePath());
    // Position 0 of this slice is the rename line itself, so the folder's sync must be found at 1
    // or later.
    QVERIFY2(lines.mid(rename).indexOf(QRegularExpression(u".*f(data)?sync\\(\\d+<"_s + folder + u">\\)\\s+= 0"_s)) > 0,
             qPrintable(lines.join(u'\n')));
}

// Checks the form of the archive rather than its data: the entry names, one table per entry named
// after it, the column names in order, TEXT for every column, and which columns are indexed.
void PackTest::archiveHoldsFiveTextTables()
{
    QTemporaryDir dir;
    writeCsvSet(dir.path());
    const QString archive = dir.filePath(u"x/out.kvb"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"x"_s));
    QCOMPARE(runPack({u"-o"_s, archive, dir.path()}).exitCode, 0);

    // QMap keeps its keys sorted, so the expected names are listed alphabetically and not in the
    // order of the archive.
    const QMap<QString, QByteArray> entries = readArchive(archive);
    QCOMPARE(entries.keys(),
             (QStringList{u"gphones.db"_s, u"kod.db"_s, u"pphones.db"_s, u"pradres.db"_s, u"prphones.db"_s}));
    const QMap<QString, QStringList> columns = {
        {u"gphones"_s, {u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s}},
        {u"pphones"_s, {u"Fio"_s, u"Np"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s}},
        {u"prphones"_s, {u"Naim"_s, u"Otdel"_s, u"Tel"_s}},
        {u"pradres"_s, {u"Naim"_s, u"Point"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s}},
        {u"kod"_s, {u"Obl"_s, u"Np"_s, u"Kod"_s}},
    };
    // Columns that some index of the table covers, sorted by name to match the ORDER BY of the
    // query below.
    const QMap<QString, QStringList> indexed = {
        {u"gphones"_s, {u"Fio"_s, u"Tel"_s, u"Ul"_s}},
        {u"pphones"_s, {u"Fio"_s, u"Np"_s, u"Tel"_s}},
        {u"prphones"_s, {u"Tel"_s}},
        {u"pradres"_s, {u"Naim"_s}},
        {u"kod"_s, {u"Np"_s, u"Obl"_s}},
    };
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const QString path = dir.filePath(it.key() + u".db"_s);
        writeFile(path, entries.value(it.key() + u".db"_s));
        QVERIFY(SqliteDatabase::hasSqliteHeader(path));
        // Asking for the exact list also fails on any additional table in the file.
        QCOMPARE(column(path, u"SELECT name FROM sqlite_schema WHERE type = 'table'"_s), QStringList{it.key()});
        QCOMPARE(column(path, u"SELECT name FROM pragma_table_info('%1') ORDER BY cid"_s.arg(it.key())), it.value());
        QCOMPARE(column(path, u"SELECT DISTINCT type FROM pragma_table_info('%1')"_s.arg(it.key())),
                 QStringList{u"TEXT"_s});
        // Joins the list of the table's indexes with the columns of each one. A column covered by
        // two indexes would appear twice and fail the comparison.
        QCOMPARE(column(path, u"SELECT ii.name FROM pragma_index_list('%1') il, pragma_index_info(il.name) ii "
                              "ORDER BY ii.name"_s.arg(it.key())),
                 indexed.value(it.key()));
    }
    // A code with a leading zero stays text.
    QCOMPARE(query(dir.filePath(u"kod.db"_s), u"SELECT Kod, typeof(Kod) FROM kod"_s), (Rows{{u"017"_s, u"text"_s}}));
}

// Command lines that end before any packing, with the exit code each must give: 0 for help, 2 for
// a refusal.
void PackTest::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("help") << QStringList{u"--help"_s} << 0;
    QTest::newRow("nothing") << QStringList{} << 2;
    QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s, u"."_s} << 2;
    QTest::newRow("two folders") << QStringList{u"a"_s, u"b"_s} << 2;
    QTest::newRow("-o without a file") << QStringList{u"."_s, u"-o"_s} << 2;
    QTest::newRow("town rows without sample") << QStringList{u"--town-rows"_s, u"5"_s, u"."_s} << 2;
    QTest::newRow("town rows not a number") << QStringList{u"--sample"_s, u"x"_s, u"--town-rows"_s, u"many"_s} << 2;
    QTest::newRow("missing folder") << QStringList{u"no-such-folder"_s} << 2;
}

// The tool starts in an empty folder, so relative names such as x would be created there. The
// listing must stay empty, which shows that arguments are refused before a folder or file is made.
void PackTest::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const Run run = runPack(arguments, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0)
        QVERIFY(!run.errors.isEmpty());
    QCOMPARE(folderContents(dir.path()), QStringList());
}

// Names that begin with a dash. An option's value that looks like an option is refused, while a
// folder is accepted after "--" and a file when it is written as a path with "./" in front.
void PackTest::namesLikeOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("written"); // empty: refused, nothing written

    QTest::newRow("-o --") << QStringList{u"-o"_s, u"--"_s, u"csv"_s} << QString();
    QTest::newRow("-o and an option") << QStringList{u"-o"_s, u"--sample"_s, u"csv"_s} << QString();
    QTest::newRow("phone book named like an option") << QStringList{u"--phone-book"_s, u"-x"_s} << QString();
    QTest::newRow("sample folder named like an option") << QStringList{u"--sample"_s, u"-x"_s} << QString();
    QTest::newRow("-- before a folder named like an option")
        << QStringList{u"-o"_s, u"out.kvb"_s, u"--"_s, u"-csv"_s} << u"out.kvb"_s;
    QTest::newRow("-- before the folder") << QStringList{u"--"_s, u"csv"_s} << u"basa.kvb"_s;
    QTest::newRow("a name beginning with - as a path") << QStringList{u"-o"_s, u"./-out.kvb"_s, u"csv"_s}
                                                       << u"-out.kvb"_s;
}

void PackTest::namesLikeOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QTemporaryDir dir;
    // Both folders exist and hold valid sets, so a refusal can come only from the way the
    // arguments are read and not from missing input.
    for (const QString &folder : {u"csv"_s, u"-csv"_s}) {
        QVERIFY(QDir(dir.path()).mkdir(folder));
        writeCsvSet(dir.filePath(folder));
    }
    const Run run = runPack(arguments, dir.path());
    QStringList contents = {u"-csv"_s, u"csv"_s};
    if (written.isEmpty()) {
        QCOMPARE(run.exitCode, 2);
        // The message must show the "./" spelling, which is the way to give such a name.
        QVERIFY2(run.errors.contains(u"«./"_s), qPrintable(run.errors));
    } else {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readArchive(dir.filePath(written)).size(), 5);
        contents.append(written);
        // folderContents returns names in sorted order, and the written archive may belong before
        // csv, as basa.kvb and -out.kvb do.
        contents.sort();
    }
    QCOMPARE(folderContents(dir.path()), contents);
}

// Pins the size of the sample and the features that searches over it rely on. Exact numbers are
// used for the row counts; where only the presence of a feature matters, a range or "more than
// none" is enough.
void PackTest::sampleCounts()
{
    QCOMPARE(scalar(sampleTable(u"gphones.db"_s), u"SELECT count(*) FROM gphones"_s), u"20944"_s);
    QCOMPARE(scalar(sampleTable(u"pphones.db"_s), u"SELECT count(*) FROM pphones"_s), u"8941"_s);
    QCOMPARE(scalar(sampleTable(u"prphones.db"_s), u"SELECT count(*) FROM prphones"_s), u"4233"_s);

    // Every town subscriber has a name; a good share live in private houses with no flat.
    const QString town = sampleTable(u"gphones.db"_s);
    QCOMPARE(scalar(town, u"SELECT count(*) FROM gphones WHERE Fio IS NULL OR Ul IS NULL OR Dom IS NULL"_s), u"0"_s);
    const int noFlat = scalar(town, u"SELECT count(*) FROM gphones WHERE Kv IS NULL"_s).toInt();
    QVERIFY2(noFlat > 2000 && noFlat < 15000, qPrintable(QString::number(noFlat)));
    // House numbers that end in a letter, such as 12А.
    QVERIFY(scalar(town, u"SELECT count(*) FROM gphones WHERE Dom GLOB '*[А-Я]'"_s).toInt() > 0);
    // Names that begin alike, for prefix searches.
    for (const QString &name : {u"ИВАНОВ "_s, u"ИВАНОВА "_s, u"ИВАНОВСКИЙ "_s, u"ИВАНОВСКАЯ "_s})
        QVERIFY2(
            scalar(town, u"SELECT count(*) FROM gphones WHERE substr(Fio, 1, %1) = '%2'"_s.arg(name.size()).arg(name))
                    .toInt() > 0,
            qPrintable(name));
    // Phones that begin with the same digits, for searches by part of a number.
    QVERIFY(scalar(town, u"SELECT count(*) FROM gphones WHERE substr(Tel, 1, 4) = '5-23'"_s).toInt() > 0);

    // One district subscriber in the middle of the table has no name, the first of his settlement.
    const QString district = sampleTable(u"pphones.db"_s);
    const Rows blank = query(district, u"SELECT rowid, Np, Tel FROM pphones WHERE Fio IS NULL"_s);
    // Must hold before blank[0] is used below, as indexing an empty list is not allowed.
    QCOMPARE(blank.size(), 1);
    const int rowid = blank[0][0]->toInt();
    QVERIFY(rowid > 1000 && rowid < 8000);
    // The nameless row has the lowest rowid of its settlement, which makes it the first one there,
    // and the next check makes sure that others follow it.
    QCOMPARE(scalar(district, u"SELECT min(rowid) FROM pphones WHERE Np = '%1'"_s.arg(*blank[0][1])), *blank[0][0]);
    QVERIFY(scalar(district, u"SELECT count(*) FROM pphones WHERE Np = '%1'"_s.arg(*blank[0][1])).toInt() > 1);
}

// Checks each phone and each text value of the sample one by one, and the message on failure gives
// the table and the offending value.
void PackTest::sampleTextIsUpperCaseAndPhonesDashed()
{
    static const QRegularExpression phone(u"^[1-9]-[0-9]{2}-[0-9]{2}$"_s);
    const QMap<QString, QString> phones = {
        {u"gphones"_s, u"Tel"_s}, {u"pphones"_s, u"Tel"_s}, {u"prphones"_s, u"Tel"_s}};
    for (auto it = phones.begin(); it != phones.end(); ++it) {
        for (const QString &value : column(sampleTable(it.key() + u".db"_s), u"SELECT Tel FROM %1"_s.arg(it.key())))
            QVERIFY2(phone.match(value).hasMatch(), qPrintable(it.key() + u": "_s + value));
    }
    // Town phones are unique, as an exchange hands them out.
    QCOMPARE(scalar(sampleTable(u"gphones.db"_s), u"SELECT count(DISTINCT Tel) FROM gphones"_s), u"20944"_s);

    // Matches any lower-case letter and every Latin capital except E. That one is let through for
    // the single Latin letter in the sanatorium's name, which sampleSettlements checks.
    static const QRegularExpression lowerOrOtherLatin(u"[a-zа-яё]|[A-DF-Z]"_s);
    for (const QString &table : test::directoryTables()) {
        // Cuts off ".db", which leaves the name of the table inside the file.
        const QString name = table.chopped(3);
        const Rows rows = query(sampleTable(table), u"SELECT * FROM %1"_s.arg(name));
        for (const Row &row : rows) {
            for (const Value &value : row) {
                if (value)
                    QVERIFY2(!lowerOrOtherLatin.match(*value).hasMatch(), qPrintable(name + u": "_s + *value));
            }
        }
    }
}

// Sorts the distinct settlement names by their form and pins how many there are of each. Villages,
// settlements and the odd one add up to the whole: 224 + 7 + 1 = 232. The other counters overlap
// with these and with one another.
void PackTest::sampleSettlements()
{
    const QString district = sampleTable(u"pphones.db"_s);
    // Lists each name once, in the order of its first row in the table.
    const QStringList entries = column(district, u"SELECT Np FROM pphones GROUP BY Np ORDER BY min(rowid)"_s);
    QCOMPARE(entries.size(), 232);
    QCOMPARE(scalar(district, u"SELECT count(*) FROM pphones WHERE Np IS NULL"_s), u"0"_s);
    // The names must not come in alphabetical order in the table, so that a reader of the sample
    // cannot get a sorted list without sorting it.
    QVERIFY(entries != [&] {
        QStringList sorted = entries;
        sorted.sort();
        return sorted;
    }());

    // A village ends in "Д.", optionally followed at once by a part in brackets; blanks are
    // allowed inside the brackets, so the entry counted by blanksInside is a village as well.
    static const QRegularExpression village(u"^[А-Я][А-Я.\\- ]*[А-Я.] Д\\.(\\([А-Я ]+\\))?$"_s);
    static const QRegularExpression settlement(u"^[А-Я][А-Я.\\- ]*[А-Я.] П\\.$"_s);
    // A name whose first word is shortened with a full stop. БОРОВКА Д. does not match, because a
    // blank and not a full stop follows its first word.
    static const QRegularExpression abbreviated(u"^[А-Я]+\\. "_s);
    static const QRegularExpression twoWords(u"^[А-Я]+ [А-Я]+ [ДП]\\."_s);
    int villages = 0, settlements = 0, neighbours = 0, blanksInside = 0, abbreviations = 0, twoWordNames = 0;
    QStringList odd;
    for (const QString &entry : entries) {
        if (village.match(entry).hasMatch())
            ++villages;
        else if (settlement.match(entry).hasMatch())
            ++settlements;
        else
            odd.append(entry);
        if (entry.contains(u" Д.("_s))
            ++neighbours;
        if (entry.contains(u"Д.( "_s) && entry.endsWith(u" )"_s))
            ++blanksInside;
        if (abbreviated.match(entry).hasMatch())
            ++abbreviations;
        if (twoWords.match(entry).hasMatch())
            ++twoWordNames;
    }
    QCOMPARE(villages, 224);
    QCOMPARE(settlements, 7);
    QCOMPARE(neighbours, 14);
    QCOMPARE(blanksInside, 1);
    QCOMPARE(abbreviations, 27);
    QVERIFY(twoWordNames > 0);

    // The sanatorium: a leading quote, doubled quotes, one Latin letter among Cyrillic ones.
    QCOMPARE(odd.size(), 1);
    const QString sanatorium = odd.first();
    QVERIFY(sanatorium.startsWith(u'"'));
    QVERIFY(sanatorium.contains(u"\"\""_s));
    QCOMPARE(sanatorium.count(QRegularExpression(u"[A-Za-z]"_s)), 1);
    QVERIFY(sanatorium.count(QRegularExpression(u"[А-Я]"_s)) > 10);

    // Counts names that are the beginning of another name, where a search by prefix for the one
    // finds the other too. The break counts each such name once, however many longer names it has.
    int prefixes = 0;
    for (const QString &entry : entries) {
        for (const QString &other : entries) {
            if (other != entry && other.startsWith(entry)) {
                ++prefixes;
                break;
            }
        }
    }
    QCOMPARE(prefixes, 4);
}

// Checks the two organization tables together: Naim links them, so each name in pradres must also
// occur in prphones.
void PackTest::sampleOrganizations()
{
    const QString phones = sampleTable(u"prphones.db"_s);
    const QString addresses = sampleTable(u"pradres.db"_s);
    QCOMPARE(scalar(phones, u"SELECT count(*) FROM prphones WHERE Naim IS NULL OR Tel IS NULL"_s), u"0"_s);
    const int organizations = scalar(phones, u"SELECT count(DISTINCT Naim) FROM prphones"_s).toInt();
    QVERIFY(organizations > 100);
    QVERIFY(scalar(phones, u"SELECT count(*) FROM (SELECT Naim FROM prphones GROUP BY Naim HAVING count(*) >= 5)"_s)
                .toInt() > 50);
    // A word from the middle of a name finds organizations whose names begin otherwise.
    QVERIFY(scalar(phones, u"SELECT count(DISTINCT Naim) FROM prphones WHERE Naim LIKE '_%МОЛОЧН%'"_s).toInt() > 0);
    // Needs at least two quotes in one name, as in ОАО "МОЛОКО".
    QVERIFY(scalar(phones, u"SELECT count(*) FROM prphones WHERE Naim LIKE '%\"%\"%'"_s).toInt() > 0);
    for (const QString &department : {u"ПРИЕМНАЯ"_s, u"БУХГАЛТЕРИЯ"_s, u"ОТДЕЛ КАДРОВ"_s})
        QVERIFY(scalar(phones, u"SELECT count(*) FROM prphones WHERE Otdel = '%1'"_s.arg(department)).toInt() > 10);

    const QStringList names = column(phones, u"SELECT DISTINCT Naim FROM prphones"_s);
    const QStringList addressed = column(addresses, u"SELECT Naim FROM pradres"_s);
    // A set drops repeats, so equal sizes mean that each organization has at most one address.
    QCOMPARE(QSet<QString>(addressed.begin(), addressed.end()).size(), addressed.size());
    for (const QString &name : addressed)
        QVERIFY2(names.contains(name), qPrintable(name));
    // More than three quarters of the organizations have an address but not all, so the case of an
    // organization without one is present in the sample.
    QVERIFY(addressed.size() > organizations * 3 / 4);
    QVERIFY(addressed.size() < organizations);
    QVERIFY(scalar(addresses, u"SELECT count(*) FROM pradres WHERE Kv IS NULL"_s).toInt() > 0);
    QVERIFY(scalar(addresses, u"SELECT count(*) FROM pradres WHERE Dom IS NULL"_s).toInt() > 0);
    QVERIFY(scalar(addresses, u"SELECT count(*) FROM pradres WHERE Kv IS NOT NULL AND Dom IS NOT NULL"_s).toInt() > 0);
}

// Checks the dialling codes against well-known ones and pins the order of the regions, taken from
// the first row of each.
void PackTest::sampleCodes()
{
    const QString codes = sampleTable(u"kod.db"_s);
    QCOMPARE(column(codes, u"SELECT Obl FROM kod GROUP BY Obl ORDER BY min(rowid)"_s),
             (QStringList{u"БРЕСТСКАЯ"_s, u"ВИТЕБСКАЯ"_s, u"ГОМЕЛЬСКАЯ"_s, u"ГРОДНЕНСКАЯ"_s, u"МИНСКАЯ"_s,
                          u"МОГИЛЕВСКАЯ"_s}));
    const QMap<QString, QString> known = {{u"МИНСК"_s, u"МИНСКАЯ|017"_s},         {u"БРЕСТ"_s, u"БРЕСТСКАЯ|0162"_s},
                                          {u"БАРАНОВИЧИ"_s, u"БРЕСТСКАЯ|0163"_s}, {u"ВИТЕБСК"_s, u"ВИТЕБСКАЯ|0212"_s},
                                          {u"ГОМЕЛЬ"_s, u"ГОМЕЛЬСКАЯ|0232"_s},    {u"ГРОДНО"_s, u"ГРОДНЕНСКАЯ|0152"_s},
                                          {u"МОГИЛЕВ"_s, u"МОГИЛЕВСКАЯ|0222"_s}};
    for (auto it = known.begin(); it != known.end(); ++it)
        QCOMPARE(scalar(codes, u"SELECT Obl || '|' || Kod FROM kod WHERE Np = '%1'"_s.arg(it.key())), it.value());
    // Counts the codes that break the rule, so 0 is the good result. 017 passes; a code without
    // its leading zero or with two of them does not. A NULL is counted as well, since its typeof
    // is 'null'.
    QCOMPARE(scalar(codes, u"SELECT count(*) FROM kod WHERE Kod NOT GLOB '0[1-9]*' OR typeof(Kod) <> 'text'"_s),
             u"0"_s);
    QVERIFY(scalar(codes, u"SELECT count(*) FROM kod"_s).toInt() > 100);
}

// Generates the sample anew and compares it byte for byte with the shared one, so any use of the
// clock or of an unseeded random source would show up here.
void PackTest::sampleIsDeterministic()
{
    QTemporaryDir dir;
    QCOMPARE(runPack({u"--sample"_s, dir.path()}).exitCode, 0);
    for (const QString &name : kCsvNames) {
        const QByteArray made = test::fileBytes(dir.filePath(name));
        QVERIFY(!made.isEmpty());
        QVERIFY2(made == test::fileBytes(QDir(test::sampleDir()).filePath(name)), qPrintable(name));
    }
    // The archive too: its entries carry a fixed time.
    QCOMPARE(test::fileBytes(dir.filePath(u"basa.kvb"_s)),
             test::fileBytes(QDir(test::sampleDir()).filePath(u"basa.kvb"_s)));
}

// Generating a sample in a folder that already has a phone book must leave the book alone and
// still write the archive. The row added by hand makes the book differ from an empty one, so
// replacing it would be noticed.
void PackTest::sampleKeepsExistingPhoneBook()
{
    QTemporaryDir dir;
    const QString book = dir.filePath(PhoneBookFileName.toString());
    QCOMPARE(runPack({u"--phone-book"_s, book}).exitCode, 0);
    {
        // The inner block closes the database before its bytes are read, so the bytes compared are
        // those of a finished file.
        SqliteDatabase db(book, SqliteDatabase::Mode::ReadWrite);
        db.exec(u"INSERT INTO basamy VALUES ('ДРУГ', 'ЛЕНИНА 1', '5-23-45', 'drug@example.org')"_s);
    }
    const QByteArray before = test::fileBytes(book);
    QCOMPARE(runPack({u"--sample"_s, dir.path()}).exitCode, 0);
    QCOMPARE(test::fileBytes(book), before);
    QCOMPARE(readArchive(dir.filePath(u"basa.kvb"_s)).size(), 5);
}

// --town-rows sets the number of town subscribers, and the other four CSV files must stay
// identical to those of the default sample.
void PackTest::townRowsChangeOnlyTheTownTable()
{
    QTemporaryDir dir;
    QCOMPARE(runPack({u"--sample"_s, dir.path(), u"--town-rows"_s, u"1000"_s}).exitCode, 0);
    // The header line and 1000 rows, each ended by CRLF.
    QCOMPARE(test::fileBytes(dir.filePath(u"gphones.csv"_s)).count("\r\n"), 1001);
    for (const QString &name : kCsvNames.mid(1))
        QVERIFY2(test::fileBytes(dir.filePath(name)) == test::fileBytes(QDir(test::sampleDir()).filePath(name)),
                 qPrintable(name));
    writeFile(dir.filePath(u"gphones.db"_s), readArchive(dir.filePath(u"basa.kvb"_s)).value(u"gphones.db"_s));
    QCOMPARE(scalar(dir.filePath(u"gphones.db"_s), u"SELECT count(*) FROM gphones"_s), u"1000"_s);
}

// The sample builds its town table from the generated rows rather than from its CSV file:
// both ways must give the same table, indexes included.
void PackTest::sampleTablesEqualThoseBuiltFromItsCsv()
{
    QTemporaryDir dir;
    QCOMPARE(runPack({u"--sample"_s, dir.path(), u"--town-rows"_s, u"3000"_s}).exitCode, 0);
    const QString fromCsv = dir.filePath(u"from-csv.kvb"_s);
    QCOMPARE(runPack({u"-o"_s, fromCsv, dir.path()}).exitCode, 0);
    // Compared by content and not as bytes, as two SQLite files can hold the same rows and indexes
    // and still be laid out differently.
    const QMap<QString, QByteArray> sample = readArchive(dir.filePath(u"basa.kvb"_s));
    const QMap<QString, QByteArray> csv = readArchive(fromCsv);
    QCOMPARE(sample.keys(), csv.keys());
    // The schema with its indexes and every row in table order; the integrity check finds any index
    // that disagrees with its table.
    const auto contents = [&](const QString &path, const QByteArray &bytes, const QString &table) {
        writeFile(path, bytes);
        // The integrity result comes first, so made.value(0) below is that single "ok" row;
        // comparing the joined lists then covers the check, the schema and the rows in one step.
        return query(path, u"PRAGMA integrity_check"_s) +
               query(path, u"SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name"_s) +
               query(path, u"SELECT rowid, * FROM %1 ORDER BY rowid"_s.arg(table));
    };
    for (const QString &entry : sample.keys()) {
        // The prefixes sample- and csv- keep the two extracted copies of a table from overwriting
        // each other.
        const Rows made = contents(dir.filePath(u"sample-"_s + entry), sample.value(entry), entry.chopped(3));
        QCOMPARE(made.value(0), Row{u"ok"_s});
        QVERIFY2(made == contents(dir.filePath(u"csv-"_s + entry), csv.value(entry), entry.chopped(3)),
                 qPrintable(entry));
    }
    QCOMPARE(scalar(dir.filePath(u"sample-gphones.db"_s), u"SELECT count(*) FROM gphones"_s), u"3000"_s);
}

// Creates a phone book, checks that it is an empty table with its four columns, and then asks for
// it again over a file that already exists.
void PackTest::phoneBookIsEmptyAndNeverOverwritten()
{
    QTemporaryDir dir;
    const QString book = dir.filePath(u"book.db"_s);
    QCOMPARE(runPack({u"--phone-book"_s, book}).exitCode, 0);
    QCOMPARE(column(book, u"SELECT name || ' ' || type FROM pragma_table_info('basamy') ORDER BY cid"_s),
             (QStringList{u"FIO TEXT"_s, u"ADR TEXT"_s, u"TEL TEXT"_s, u"MAIL TEXT"_s}));
    QCOMPARE(scalar(book, u"SELECT count(*) FROM basamy"_s), u"0"_s);
    // In delete mode SQLite keeps no journal files beside a database at rest, so the book is
    // complete as a single file, as the folder listing below confirms.
    QCOMPARE(scalar(book, u"PRAGMA journal_mode"_s), u"delete"_s);
    QCOMPARE(folderContents(dir.path()), QStringList{u"book.db"_s});

    // Plain text instead of a database: the refusal must rest on the file being there and not on
    // it being a valid phone book.
    writeFile(book, "my own notes");
    const Run again = runPack({u"--phone-book"_s, book});
    QCOMPARE(again.exitCode, 2);
    QVERIFY(again.errors.contains(u"book.db"_s));
    QCOMPARE(test::fileBytes(book), QByteArray("my own notes"));
    QCOMPARE(folderContents(dir.path()), QStringList{u"book.db"_s});
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates for PackTest, which is needed here because a class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(PackTest)
#include "pack_test.moc"
