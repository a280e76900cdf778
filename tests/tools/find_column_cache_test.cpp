// abonentary-find's contains searches from the columns it keeps in the cache folder:
// a stamped table's columns are written there on the first search and read from
// there afterwards; the output is the very output SQLite's own search of an
// unstamped copy of the same table gives, and a damaged, foreign or other edition's
// file is never read.

#include "core/search_index_file.h"
#include "core/table_edition.h"
#include "engine/column_file.h"
#include "engine/sqlite.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using Run = test::ToolRun;

const QStringList TownColumns = {u"fio"_s, u"ul"_s, u"dom"_s, u"kv"_s, u"tel"_s};

// A town table of values SQLite's GLOB reads in its own ways: NULL, empty, blobs,
// bytes that are no UTF-8 or that SQLite reads as other characters than they spell,
// a zero byte, the pattern characters themselves, Ё, and a run of repeated values.
void writeTrickyTown(const QString &path)
{
    engine::Database db(QFile::encodeName(path).toStdString(), engine::Database::Mode::Create);
    db.exec("CREATE TABLE gphones (Fio TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT)");
    const char *rows[] = {
        "'ИВАНОВ ГЕННАДИЙ', 'ЛЕНИНА', 'abc', '1', '5-23-45'",
        "'УДАЛЕН ГЕННАДЬ', 'ЛЕНИНА', '1', '1', '1'",
        "'ПЕТРОВ ИВАН ГЕННАДЬЕВИЧ', 'ЛЕСНАЯ', 'ABC', NULL, '2-52-34'",
        "NULL, NULL, NULL, NULL, NULL",
        "'', '', '', '', ''",
        "X'D09FD095D0A2D0A0D09ED092', X'', X'616263', X'31', X'352D32332D3435'",
        // "Г" in an overlong three-byte form, which SQLite reads as "Г"; a lone continuation byte; a byte past UTF-8
        "CAST(X'E09093D095D09DD09DD090D094' AS TEXT), CAST(X'80' AS TEXT), CAST(X'61FF63' AS TEXT), '2', '9'",
        // a zero byte: GLOB sees the text before it
        "CAST(X'D093D0950042D09D' AS TEXT), 'СОВЕТСКАЯ', CAST(X'61006263' AS TEXT), '3', '1-00-00'",
        "'ЁЛКИН ГЕННАДЬ', 'A*C', 'a?c', 'A[C', '1'",
        "'ЕЛКИН ГЕННАДЬ', 'A%C', 'a[c', 'ё', 'Ё'",
        "'X', 'A_C', 'a]c', 'A]C', '2'",
        "'Y', 'B', 'ёж', 'Ё', '3'",
        "'СИДОРОВ ГЕННАДЬ', 'ЛЕНИНА', '12А', '5', '5-11-11'",
        "'СИДОРОВ ГЕННАДЬ', 'ЛЕНИНА', '12А', '5', '5-11-11'",
        "'ТАБ\tЛЯЦИЯ', 'ПЕРЕ\nНОС', '1\r2', '4', '5'",
    };
    for (const char *row : rows)
        db.exec(std::string("INSERT INTO gphones VALUES (") + row + ")");
    // A gap in the row ids.
    db.exec("DELETE FROM gphones WHERE rowid = 2");
}

// The table's archive entry as extraction stamps it; false where the file system keeps no stamps.
bool stamp(const QString &path, quint32 crc)
{
    TableEdition entry;
    entry.kind = TableEdition::ArchiveEntry;
    entry.crc = crc;
    entry.size = quint64(QFileInfo(path).size());
    stampTableEdition(QFile::encodeName(path), entry);
    const std::optional<TableEdition> edition = tableEdition(path);
    return edition && edition->kind == TableEdition::ArchiveEntry && edition->crc == crc;
}

QString cacheFolder()
{
    return test::toolCacheHome() + u"/abonentary/search"_s;
}

// The column files of the table's edition, by column.
QMap<QString, QString> columnFiles(const QString &table)
{
    const std::optional<TableEdition> edition = tableEdition(table);
    QMap<QString, QString> files;
    if (!edition)
        return files;
    for (const QString &column : TownColumns) {
        const QString path = QDir(cacheFolder()).filePath(u"gphones.db.%1.%2.column"_s.arg(QString::fromStdString(edition->tag()), column));
        if (QFile::exists(path))
            files.insert(column, path);
    }
    return files;
}

Run town(const QString &dir, const QStringList &options)
{
    return test::runFindTool(QStringList{u"-C"_s, dir, u"town"_s} + options);
}

} // namespace

class FindColumnCacheTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sameFoldersAndNamesAsTheIndexes();
    void cachedAnswersAsSqlite_data();
    void cachedAnswersAsSqlite();
    void restartUsesTheCache();
    void countingKeepsItsCriteriaColumnsAlone();
    void anotherEditionBuildsItsOwn();
    void damagedFileIsRebuilt_data();
    void damagedFileIsRebuilt();
    void unstampedOrChangedTableGetsNoCache();
    void otherCriteriaLeftToSqlite();
    void cacheFolderThatTakesNoFiles();

private:
    // Builds the cache of the stamped table with one search; the files by column.
    QMap<QString, QString> buildCache();

    std::unique_ptr<QTemporaryDir> m_stamped; // gphones.db stamped: searched through the cache
    std::unique_ptr<QTemporaryDir> m_plain;   // the same file unstamped: searched by SQLite
    quint32 m_crc = 0;
};

void FindColumnCacheTest::init()
{
    m_stamped = std::make_unique<QTemporaryDir>();
    m_plain = std::make_unique<QTemporaryDir>();
    QVERIFY(m_stamped->isValid() && m_plain->isValid());
    const QString tricky = m_plain->filePath(u"gphones.db"_s);
    if (QByteArray(QTest::currentDataTag()).startsWith("sample")) {
        QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(u"tables/gphones.db"_s), tricky));
    } else {
        writeTrickyTown(tricky);
    }
    QVERIFY(QFile::copy(tricky, m_stamped->filePath(u"gphones.db"_s)));
    // An edition of each test of its own: no test finds another's files.
    static quint32 crc = 0x5EED0000;
    m_crc = ++crc;
    if (!stamp(m_stamped->filePath(u"gphones.db"_s), m_crc))
        QSKIP("the file system keeps no extended attributes");
}

void FindColumnCacheTest::cleanup()
{
    m_stamped.reset();
    m_plain.reset();
}

QMap<QString, QString> FindColumnCacheTest::buildCache()
{
    const Run run = town(m_stamped->path(), {u"--surname"_s, u"%ГЕННАДЬ"_s});
    if (run.status != 0)
        qWarning("%s", qPrintable(run.err));
    return columnFiles(m_stamped->filePath(u"gphones.db"_s));
}

void FindColumnCacheTest::sameFoldersAndNamesAsTheIndexes()
{
    // The tool finds its column files where the window finds its indexes, named by the same edition.
    const QString name = QCoreApplication::applicationName();
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        QCoreApplication::setApplicationName(name);
        qputenv("XDG_CACHE_HOME", cacheHome);
    });
    QCoreApplication::setApplicationName(ApplicationName.toString());
    for (const QByteArray &home : {QFile::encodeName(m_plain->path()), QByteArray()}) {
        qputenv("XDG_CACHE_HOME", home);
        QCOMPARE(QString::fromStdString(engine::searchCacheFolder()), searchIndexFolder());
    }
    const QString table = m_stamped->filePath(u"gphones.db"_s);
    const std::optional<engine::Edition> stamped = engine::stampedEdition(QFile::encodeName(table).toStdString());
    const std::optional<TableEdition> edition = tableEdition(table);
    QVERIFY(stamped && edition);
    QCOMPARE(sizeof *stamped, sizeof *edition);
    QVERIFY(std::memcmp(&*stamped, &*edition, sizeof *edition) == 0);
    QVERIFY(stamped->tag() == edition->tag());
    TableEdition logged = *edition;
    logged.logCrc = 7;
    logged.logSize = 4096;
    logged.converted = 1;
    engine::Edition same;
    std::memcpy(static_cast<void *>(&same), &logged, sizeof same);
    QVERIFY(same.tag() == logged.tag());
}

void FindColumnCacheTest::cachedAnswersAsSqlite_data()
{
    QTest::addColumn<QStringList>("options");

    // Tags beginning with "sample" search the sample's town table, the others the tricky one.
    const QList<std::pair<const char *, QStringList>> cases = {
        {"sample surname", {u"--surname"_s, u"%геннадь"_s}},
        {"sample surname counted", {u"--count"_s, u"--surname"_s, u"%ОВИЧ"_s}},
        {"sample one character wildcard", {u"--surname"_s, u"%ГЕН_АДЬ%ВНА"_s}},
        {"sample street", {u"--street"_s, u"%НИН"_s}},
        {"sample house", {u"--house"_s, u"%5"_s}},
        {"sample two columns", {u"--surname"_s, u"%ИВАН"_s, u"--flat"_s, u"%1"_s}},
        {"sample nothing found", {u"--surname"_s, u"%ЯЯЯЯЯ"_s}},
        {"surname", {u"--surname"_s, u"%ГЕННАД"_s}},
        {"overlong form read as its letter", {u"--surname"_s, u"%ГЕНН"_s}},
        {"overlong form, one letter", {u"--surname"_s, u"%Г"_s}},
        {"text after a zero byte", {u"--surname"_s, u"%B"_s}},
        {"house after a zero byte", {u"--house"_s, u"%bc"_s}},
        {"house before a zero byte", {u"--house"_s, u"%a"_s}},
        {"blob and text", {u"--house"_s, u"%bc"_s, u"--flat"_s, u"%1"_s}},
        {"blob alone", {u"--surname"_s, u"%ПЕТ"_s}},
        {"byte past UTF-8", {u"--house"_s, u"%c"_s}},
        {"lone continuation byte", {u"--street"_s, u"%_"_s}},
        {"star typed", {u"--street"_s, u"%*"_s}},
        {"question mark typed", {u"--house"_s, u"%a?"_s}},
        {"bracket typed", {u"--flat"_s, u"%[C"_s}},
        {"closing bracket", {u"--house"_s, u"%]"_s}},
        {"wildcards typed", {u"--street"_s, u"%A%C"_s}},
        {"underscores only", {u"--house"_s, u"%___"_s}},
        {"e with diaeresis kept apart", {u"--surname"_s, u"%ЁЛКИН"_s}},
        {"lower-case e with diaeresis", {u"--house"_s, u"%ё"_s}},
        {"case kept", {u"--house"_s, u"%A"_s}},
        {"tabs and line breaks printed as spaces", {u"--street"_s, u"%НОС"_s}},
        {"counted", {u"--count"_s, u"--surname"_s, u"%ГЕННАДЬ"_s}},
        {"nothing found", {u"--surname"_s, u"%ЩЩ"_s}},
    };
    for (const auto &[tag, options] : cases)
        QTest::newRow(tag) << options;
}

void FindColumnCacheTest::cachedAnswersAsSqlite()
{
    QFETCH(QStringList, options);

    const Run sqlite = town(m_plain->path(), options);
    QCOMPARE(sqlite.err, QString());
    const Run built = town(m_stamped->path(), options);
    QCOMPARE(built.err, QString());
    QVERIFY2(!columnFiles(m_stamped->filePath(u"gphones.db"_s)).isEmpty(), "the search built no cache");
    const Run cached = town(m_stamped->path(), options);
    for (const Run *run : {&built, &cached}) {
        QCOMPARE(run->lines, sqlite.lines);
        QCOMPARE(run->status, sqlite.status);
    }
    QVERIFY(!sqlite.lines.isEmpty());
}

void FindColumnCacheTest::restartUsesTheCache()
{
    const QMap<QString, QString> files = buildCache();
    QCOMPARE(files.keys(), (QStringList{u"dom"_s, u"fio"_s, u"kv"_s, u"tel"_s, u"ul"_s}));
    QMap<QString, ino_t> inodes;
    for (const QString &path : files) {
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        inodes.insert(path, status.st_ino);
    }
    const QByteArray fio = test::fileBytes(files[u"fio"_s]);

    const Run again = town(m_stamped->path(), {u"--surname"_s, u"%ИВАН"_s});
    QCOMPARE(again.status, 0);
    QCOMPARE(again.lines, town(m_plain->path(), {u"--surname"_s, u"%ИВАН"_s}).lines);
    // Read where they lie, never written again.
    for (const QString &path : files) {
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_ino, inodes[path]);
    }
    QCOMPARE(test::fileBytes(files[u"fio"_s]), fio);
    QCOMPARE(columnFiles(m_stamped->filePath(u"gphones.db"_s)), files);
}

void FindColumnCacheTest::countingKeepsItsCriteriaColumnsAlone()
{
    const QString table = m_stamped->filePath(u"gphones.db"_s);
    const QStringList options = {u"--count"_s, u"--surname"_s, u"%ГЕННАДЬ"_s, u"--house"_s, u"%1"_s};
    const Run counted = town(m_stamped->path(), options);
    QCOMPARE(counted.lines, town(m_plain->path(), options).lines);
    QCOMPARE(columnFiles(table).keys(), (QStringList{u"dom"_s, u"fio"_s}));
    // Printing then adds the columns it prints, from a pass of their own over the same rows.
    const QStringList printed = {u"--surname"_s, u"%ГЕННАДЬ"_s, u"--house"_s, u"%1"_s};
    QCOMPARE(town(m_stamped->path(), printed).lines, town(m_plain->path(), printed).lines);
    QCOMPARE(columnFiles(table).size(), TownColumns.size());
}

void FindColumnCacheTest::anotherEditionBuildsItsOwn()
{
    const QString table = m_stamped->filePath(u"gphones.db"_s);
    const QMap<QString, QString> first = buildCache();
    QVERIFY(!first.isEmpty());

    // The same file named as another archive entry: the other edition's files are not its own.
    QVERIFY(stamp(table, m_crc ^ 0x00FF0000));
    const Run run = town(m_stamped->path(), {u"--surname"_s, u"%ГЕННАДЬ"_s});
    QCOMPARE(run.lines, town(m_plain->path(), {u"--surname"_s, u"%ГЕННАДЬ"_s}).lines);
    const QMap<QString, QString> second = columnFiles(table);
    QCOMPARE(second.keys(), first.keys());
    for (const QString &column : second.keys())
        QVERIFY(second[column] != first[column]);
    // The edition before stays, for a folder that holds both.
    for (const QString &path : first)
        QVERIFY(QFile::exists(path));

    // A third edition: the oldest one's files go.
    QVERIFY(stamp(table, m_crc ^ 0x0F000000));
    QCOMPARE(town(m_stamped->path(), {u"--surname"_s, u"%ГЕННАДЬ"_s}).status, 0);
    QCOMPARE(columnFiles(table).size(), first.size());
    for (const QString &path : first)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    for (const QString &path : second)
        QVERIFY(QFile::exists(path));
}

void FindColumnCacheTest::damagedFileIsRebuilt_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("damage");

    QTest::newRow("searched column cut short") << u"fio"_s << u"truncate"_s;
    QTest::newRow("searched column, a value's byte") << u"fio"_s << u"value byte"_s;
    QTest::newRow("searched column, a row's code") << u"fio"_s << u"last byte"_s;
    QTest::newRow("searched column, its header") << u"fio"_s << u"header byte"_s;
    QTest::newRow("printed column, a value's byte") << u"tel"_s << u"value byte"_s;
    QTest::newRow("printed column empty") << u"ul"_s << u"empty"_s;
    QTest::newRow("another column's file") << u"fio"_s << u"foreign"_s;
    QTest::newRow("another edition's file") << u"fio"_s << u"other edition"_s;
}

void FindColumnCacheTest::damagedFileIsRebuilt()
{
    QFETCH(QString, column);
    QFETCH(QString, damage);

    const QMap<QString, QString> files = buildCache();
    QVERIFY(files.contains(column));
    const QString path = files[column];
    const QByteArray whole = test::fileBytes(path);
    QByteArray damaged = whole;
    if (damage == u"truncate"_s) {
        damaged.chop(damaged.size() / 3);
    } else if (damage == u"value byte"_s) {
        // Inside the values, which follow the header and the value starts: a letter of the text.
        const QByteArray letter = column == u"tel"_s ? QByteArray("5-23-45") : u"ГЕННАДЬ"_s.toUtf8();
        const qsizetype at = damaged.indexOf(letter);
        QVERIFY(at > 0);
        damaged[at + 1] = char(damaged[at + 1] ^ 0x01);
    } else if (damage == u"last byte"_s) {
        damaged[damaged.size() - 9] = char(damaged[damaged.size() - 9] ^ 0x40);
    } else if (damage == u"header byte"_s) {
        damaged[20] = char(damaged[20] ^ 0x01);
    } else if (damage == u"empty"_s) {
        damaged.clear();
    } else if (damage == u"foreign"_s) {
        damaged = test::fileBytes(files[u"kv"_s]);
    } else {
        const QString table = m_stamped->filePath(u"gphones.db"_s);
        QVERIFY(stamp(table, m_crc ^ 0x11000000));
        damaged = test::fileBytes(buildCache()[column]);
        QVERIFY(stamp(table, m_crc));
    }
    QVERIFY(damaged != whole);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(damaged), damaged.size());
    file.close();

    for (const QStringList &options :
         {QStringList{u"--surname"_s, u"%ГЕННАДЬ"_s}, QStringList{u"--surname"_s, u"%Г"_s}}) {
        const Run run = town(m_stamped->path(), options);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.lines, town(m_plain->path(), options).lines);
    }
    // Built anew, byte for byte what the first search wrote.
    QCOMPARE(test::fileBytes(path), whole);
}

void FindColumnCacheTest::unstampedOrChangedTableGetsNoCache()
{
    const QString table = m_stamped->filePath(u"gphones.db"_s);
    const QStringList options = {u"--surname"_s, u"%ГЕННАДЬ"_s};
    const Run plain = town(m_plain->path(), options);
    QCOMPARE(plain.status, 0);
    const int before = QDir(cacheFolder()).entryList(QDir::Files).size();
    const Run unstampedRun = town(m_plain->path(), options);
    QCOMPARE(unstampedRun.lines, plain.lines);
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files).size(), before);

    // A stamped table changed since: its stamp no longer names it, and the change is found.
    {
        engine::Database db(QFile::encodeName(table).toStdString(), engine::Database::Mode::ReadWrite);
        db.exec("INSERT INTO gphones VALUES ('НОВЫЙ ГЕННАДЬ', '', '', '', '')");
    }
    QVERIFY(!engine::stampedEdition(QFile::encodeName(table).toStdString()));
    const Run changed = town(m_stamped->path(), options);
    QCOMPARE(changed.lines.size(), plain.lines.size() + 1);
    QVERIFY(changed.lines.contains(u"НОВЫЙ ГЕННАДЬ\t\t\t\t"_s));
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files).size(), before);
}

void FindColumnCacheTest::otherCriteriaLeftToSqlite()
{
    // A prefix criterion beside the contains one: SQLite serves it through its index, as before.
    const QStringList options = {u"--surname"_s, u"%ГЕННАДЬ"_s, u"--street"_s, u"ЛЕН"_s};
    const Run run = town(m_stamped->path(), options);
    QCOMPARE(run.lines, town(m_plain->path(), options).lines);
    QCOMPARE(run.lines.size(), 3);
    QVERIFY(columnFiles(m_stamped->filePath(u"gphones.db"_s)).isEmpty());
}

void FindColumnCacheTest::cacheFolderThatTakesNoFiles()
{
    // The cache folder's place is taken by a file: SQLite searches, every time, as without a stamp.
    const QString blocked = m_plain->filePath(u"cache"_s);
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QStringList arguments = {u"-C"_s, m_stamped->path(), u"town"_s, u"--surname"_s, u"%ГЕННАДЬ"_s};
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CACHE_HOME"_s, blocked);
    process.setProcessEnvironment(environment);
    process.start(test::findTool(), arguments);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, town(m_plain->path(), {u"--surname"_s, u"%ГЕННАДЬ"_s}).lines);
    QVERIFY(QFileInfo(blocked).isFile());
}

QTEST_GUILESS_MAIN(FindColumnCacheTest)
#include "find_column_cache_test.moc"
