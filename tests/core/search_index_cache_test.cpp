// The whole-directory search's indexes kept on disk: found again after a restart and
// after the tables are unpacked anew, built anew for another edition, and never
// trusted when the file is damaged.

#include "core/deployment.h"
#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/forgiving_query.h"
#include "core/search_index_file.h"
#include "core/table_edition.h"
#include "support/archives/archive_writer.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <sys/xattr.h>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::writeTable;

namespace {

// Both the small town table and the 10,001-row one in damageReadLateIsFoundThere use this column
// list. The values of a FixtureRow are positional, so the rows below must keep this order: name,
// street, house, flat, phone.
const QString TownColumns = u"Fio TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT"_s;

QList<test::FixtureRow> townRows(const QString &extraSurname = {})
{
    // The rows are chosen to be awkward: a NULL flat, a row with a street and nothing else, an
    // empty street as opposed to a NULL one, Ё beside Е, and a phone with far more digits than the
    // others.
    QList<test::FixtureRow> rows = {
        {u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ЛЕНИНА"_s, u"12А"_s, u"5"_s, u"5-23-45"_s},
        {u"ПЕТРОВ ИВАН СЕРГЕЕВИЧ"_s, u"ЛЕСНАЯ"_s, u"3"_s, std::nullopt, u"2-52-34"_s},
        {u"СЁМИН ПЁТР"_s, u"САДОВАЯ"_s, u"7"_s, u"1"_s, u"7-11-00"_s},
        {u"СЕМЕНОВА ОЛЬГА"_s, u"ПОЛЕВАЯ"_s, u"12"_s, u"3"_s, u"3-12-34"_s},
        {std::nullopt, u"ЗАРЕЧНАЯ"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"ЛЕНСКИЙ ОЛЕГ"_s, u"ЗАВОДСКАЯ"_s, u"1"_s, u"2"_s, u"6-00-12"_s},
        {u"ОЛЕГОВ ЛЕВ"_s, u""_s, u"9"_s, std::nullopt, u"4-12"_s},
        {u"ДЛИННЫЙ НОМЕР"_s, u"ДАЛЬНЯЯ"_s, u"1"_s, std::nullopt, u"8-0165-2123456789012345"_s},
    };
    // An empty surname, which is also the default, means no ninth row.
    // anotherEditionBuildsNewIndex passes one to get a town table that differs from the first by
    // this row alone.
    if (!extraSurname.isEmpty())
        rows.append({extraSurname, u"НОВАЯ"_s, u"1"_s, std::nullopt, u"9-99-99"_s});
    return rows;
}

// The directory tables of a folder, the town table with an extra row when `extraSurname` is given.
// The town table's row ids have a gap, as a table that lost rows has; the others run from 1.
void writeTables(const QString &folder, const QString &extraSurname = {})
{
    const QDir dir(folder);
    const QList<test::FixtureRow> town = townRows(extraSurname);
    // Row ids are 1, 2, 3 and then 8 to 12, with 13 for the extra row: i = 2 gives 3, i = 3 gives
    // 8. A row's position and its id part ways from the fourth row on, so an index that confuses
    // the two gives a wrong answer instead of passing by luck.
    QList<qint64> townIds;
    for (qsizetype i = 0; i < town.size(); ++i)
        townIds.append(i < 3 ? i + 1 : i + 5);
    writeTable(dir.filePath(u"gphones.db"_s), u"gphones"_s, TownColumns, town, {}, townIds);
    writeTable(dir.filePath(u"pphones.db"_s), u"pphones"_s,
               u"Fio TEXT, Np TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT"_s,
               {{u"ИВАНЕНКО ПЕТР"_s, u"Д. БОРКИ"_s, u"ЦЕНТРАЛЬНАЯ"_s, u"4"_s, std::nullopt, u"4-12-34"_s}});
    writeTable(dir.filePath(u"prphones.db"_s), u"prphones"_s, u"Naim TEXT, Otdel TEXT, Tel TEXT"_s,
               {{u"ОАО \"ЛЕСОПИЛКА\""_s, u"ДИРЕКТОР"_s, u"2-44-00"_s}});
}

// The queries mix words, several words, runs of digits and numbers with a trunk code in front.
// "bdfy" is "иван" typed with the keyboard left in the Latin layout, and "ЯЯЯ" begins no word of
// the tables, so an empty answer is compared too.
const QStringList Queries = {u"ив"_s,
                             u"ИВАН ЛЕН"_s,
                             u"сем"_s,
                             u"пётр"_s,
                             u"ЛЕС"_s,
                             u"12"_s,
                             u"52"_s,
                             u"8 (01652) 5-23-45"_s,
                             u"bdfy"_s,
                             u"ЗАРЕЧНАЯ"_s,
                             u"00"_s,
                             u"2123456789012345"_s,
                             u"880165 2123456789012345"_s,
                             u"ЯЯЯ"_s,
                             u"о"_s};

// What each source answers to each query, as "source query: rowid/rank ...".
QStringList answers(DirectorySearch &search)
{
    // The lines come out in a fixed order, query by query and source by source, so two lists can
    // be compared whole and a difference names its query and source.
    QStringList lines;
    for (const QString &text : Queries) {
        const DirectoryQuery query = DirectoryQuery::parse(text);
        for (const DirectorySource *source : directorySources::All) {
            // The phone book is no table of the directory folder and would add a line that no
            // index file stands behind. Without it three sources remain, which is why the tests
            // expect three builds.
            if (source->isPhoneBook)
                continue;
            // This is where an index gets built or mapped: the search does it on the first
            // question to a source, not on construction. No stop token is passed, so the answer is
            // not cut short as in stoppedSearchKeepsTheBuild.
            const std::optional<SourceResult> result = search.find(*source, query);
            QString line = source->id.toString() + u' ' + text + u':';
            for (const DirectoryHit &hit : result->hits)
                line += u" %1/%2"_s.arg(hit.rowId).arg(hit.rank);
            lines.append(line);
        }
    }
    return lines;
}

// Texts the forgiving rules answer: transliterations, one edit, both, several words.
const QStringList ForgivingQueries = {u"ivanov"_s,      u"semenova"_s,  u"иванво"_s,  u"СЁМНИ"_s,
                                      u"petrov ivan"_s, u"лесопилко"_s, u"bdfyjdd"_s, u"olegov lev"_s,
                                      u"ленинаа 12"_s,  u"dlinnyj"_s,   u"ивонво"_s};

// What each source answers to each of them, as "source query: rowid/edits ...".
QStringList approximateAnswers(DirectorySearch &search)
{
    QStringList lines;
    for (const QString &text : ForgivingQueries) {
        const ForgivingQuery query = ForgivingQuery::parse(text);
        for (const DirectorySource *source : directorySources::All) {
            if (source->isPhoneBook)
                continue;
            const std::optional<SourceResult> result = search.findApproximate(*source, query);
            // A line without hits ends in this colon, and mappedIndexForgivesAsBuilt counts the
            // lines with hits by that. Changing the format means changing the count there.
            QString line = source->id.toString() + u' ' + text + u':';
            for (const DirectoryHit &hit : result->hits)
                line += u" %1/%2"_s.arg(hit.rowId).arg(hit.rank);
            lines.append(line);
        }
    }
    return lines;
}

// A search over `directory` keeping its indexes in `indexFolder`, counting the indexes it builds by source.
struct CountingSearch {
    CountingSearch(const QString &directory, const QString &indexFolder) : search(directory, indexFolder)
    {
        // The notice holds a pointer to this object, so a CountingSearch must stay where it was
        // made: in a copied or moved one the notice would still count into the old object.
        search.setBuildNotice([this](const DirectorySource &source) { ++built[source.id.toString()]; });
    }
    // Sums over the sources. Read it after the queries, since before the first of them it is 0
    // whatever the index folder holds.
    int builds() const
    {
        int total = 0;
        for (const auto &[id, count] : built)
            total += count;
        return total;
    }
    DirectorySearch search;
    // Keyed by source id, such as "town". The tests read it with [], which gives 0 for a source
    // that was never built.
    std::map<QString, int> built;
};

// The path depends on the edition of the table as it lies on disk at the moment of the call, so
// call this after the tables are in place and again after they change. The result is empty when
// the table's edition can't be told.
QString townIndexPath(const QString &directory, const QString &indexFolder)
{
    const std::optional<TableEdition> edition = tableEdition(QDir(directory).filePath(u"gphones.db"_s));
    return edition ? searchIndexPath(indexFolder, u"gphones.db", *edition) : QString();
}

// Replaces the whole content. It is true only when the file opened and took as many bytes as were
// given; a short write counts as a failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs init() before each test function and, for the data-driven one, before each of its
// rows. No test therefore sees the tables or index files of another.
class SearchIndexCacheTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void mappedIndexAnswersAsBuilt();
    void mappedIndexForgivesAsBuilt();
    void restartFindsCachedIndex();
    void unpackedAgainFindsCachedIndex();
    void anotherEditionBuildsNewIndex();
    void damagedIndexIsRebuilt_data();
    void damagedIndexIsRebuilt();
    void damageReadLateIsFoundThere();
    void stoppedSearchKeepsTheBuild();
    void toolBuildsOnceAndSaysSo();

private:
    // Owns everything the tests write, archives and unpacked tables included. Replacing or
    // destroying it deletes the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_tables;
    // Only a path at first. init() makes the tables folder but not this one, so a search that
    // keeps indexes has to create it.
    QString m_indexes;
};

// A failed check in here makes Qt Test leave out the test function that would have followed, so
// the tests can rely on both paths and on three written tables.
void SearchIndexCacheTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_tables = m_dir->filePath(u"tables"_s);
    m_indexes = m_dir->filePath(u"cache/search"_s);
    QVERIFY(QDir().mkpath(m_tables));
    writeTables(m_tables);
}

void SearchIndexCacheTest::mappedIndexAnswersAsBuilt()
{
    // Given no index folder, this search answers from indexes held in memory. Its answers are the
    // yardstick for the two searches below.
    DirectorySearch inMemory(m_tables);
    const QStringList expected = answers(inMemory);
    CountingSearch building(m_tables, m_indexes);
    QCOMPARE(answers(building.search), expected);
    // One build for each of the three tables. The count shows that the folder was empty and that
    // the answers above came from fresh indexes.
    QCOMPARE(building.builds(), 3);
    // The index files hold what the search answers from: the mapped copy, read back.
    QVERIFY(QFile::exists(townIndexPath(m_tables, m_indexes)));
    CountingSearch mapped(m_tables, m_indexes);
    QCOMPARE(answers(mapped.search), expected);
}

void SearchIndexCacheTest::mappedIndexForgivesAsBuilt()
{
    DirectorySearch inMemory(m_tables);
    const QStringList expected = approximateAnswers(inMemory);
    // Not vacuous: most of the texts find rows.
    int found = 0;
    // There are 11 texts and three sources, so 33 lines, and a text counts once for each source
    // that finds rows. With fewer than 8 such lines the comparisons below would mostly compare
    // empty answers.
    for (const QString &line : expected)
        found += line.endsWith(u':') ? 0 : 1;
    QVERIFY2(found >= 8, qPrintable(expected.join(u'\n')));
    CountingSearch building(m_tables, m_indexes);
    QCOMPARE(approximateAnswers(building.search), expected);
    CountingSearch mapped(m_tables, m_indexes);
    QCOMPARE(approximateAnswers(mapped.search), expected);
    // Without this the test could pass by building again, and the mapped index would go
    // unexamined.
    QCOMPARE(mapped.builds(), 0);
}

void SearchIndexCacheTest::restartFindsCachedIndex()
{
    // This search is still alive when the second one opens the same files, so the test also needs
    // an index file to be readable while another search has it in use.
    CountingSearch first(m_tables, m_indexes);
    const QStringList expected = answers(first.search);
    QCOMPARE(first.builds(), 3);
    // A later process: the same folders, nothing built.
    CountingSearch restarted(m_tables, m_indexes);
    QCOMPARE(answers(restarted.search), expected);
    QCOMPARE(restarted.builds(), 0);
}

void SearchIndexCacheTest::unpackedAgainFindsCachedIndex()
{
    const QString archive = m_dir->filePath(u"basa.kvb"_s);
    test::zipFiles(archive, m_tables, {u"gphones.db"_s, u"pphones.db"_s, u"prphones.db"_s});
    const QString work = m_dir->filePath(u"work"_s);
    QVERIFY(QDir().mkpath(work));
    QVERIFY(extractArchive(archive, work).succeeded());
    // getxattr gives the length of the value, or -1 when there is none, when the file system has
    // no such attributes or when the value exceeds the 160 bytes. In those cases the test is
    // skipped: the stamp put on at unpacking is what lets new files count as the old edition.
    char stamp[160];
    if (::getxattr(QFile::encodeName(QDir(work).filePath(u"gphones.db"_s)).constData(), EditionAttribute, stamp,
                   sizeof stamp) <= 0)
        QSKIP("this file system keeps no extended attributes: tables are known by their files only");
    CountingSearch first(work, m_indexes);
    const QStringList expected = answers(first.search);
    QCOMPARE(first.builds(), 3);

    // The program's exit deletes the tables, the next start unpacks them anew: new files, the same edition.
    removeDirectoryTables(work);
    // If the old file were still there, the second unpacking could leave it in place, and the
    // cached index would be found for the wrong reason.
    QVERIFY(!QFile::exists(QDir(work).filePath(u"gphones.db"_s)));
    QVERIFY(extractArchive(archive, work).succeeded());
    CountingSearch restarted(work, m_indexes);
    QCOMPARE(answers(restarted.search), expected);
    QCOMPARE(restarted.builds(), 0);
}

void SearchIndexCacheTest::anotherEditionBuildsNewIndex()
{
    const QString archive = m_dir->filePath(u"basa.kvb"_s);
    test::zipFiles(archive, m_tables, {u"gphones.db"_s, u"pphones.db"_s, u"prphones.db"_s});
    const QString work = m_dir->filePath(u"work"_s);
    QVERIFY(QDir().mkpath(work));
    QVERIFY(extractArchive(archive, work).succeeded());
    // Fills the index folder for the first edition. Its files stay there while the second edition
    // is unpacked.
    CountingSearch first(work, m_indexes);
    const QStringList before = answers(first.search);
    QCOMPARE(first.builds(), 3);

    // The next edition changes the town table only: its CRC differs, the other two are the same entries.
    const QString next = m_dir->filePath(u"next"_s);
    QVERIFY(QDir().mkpath(next));
    writeTables(next, u"ИВАНЦОВ НОВЫЙ"_s);
    QFile::copy(QDir(m_tables).filePath(u"pphones.db"_s), QDir(next).filePath(u"pphones.db"_s));
    QFile::remove(QDir(next).filePath(u"pphones.db"_s));
    QVERIFY(QFile::copy(QDir(m_tables).filePath(u"pphones.db"_s), QDir(next).filePath(u"pphones.db"_s)));
    // QFile::copy doesn't overwrite, so the table just written goes first. The copy has the very
    // bytes that went into the first archive, which keeps this table's CRC, and so its edition, as
    // it was.
    QFile::remove(QDir(next).filePath(u"prphones.db"_s));
    QVERIFY(QFile::copy(QDir(m_tables).filePath(u"prphones.db"_s), QDir(next).filePath(u"prphones.db"_s)));
    // The second archive takes the path of the first, so only the content of the entries tells the
    // editions apart.
    test::zipFiles(archive, next, {u"gphones.db"_s, u"pphones.db"_s, u"prphones.db"_s});
    removeDirectoryTables(work);
    QVERIFY(extractArchive(archive, work).succeeded());

    DirectorySearch inMemory(work);
    const QStringList expected = answers(inMemory);
    // The extra row makes the answers differ: its surname begins with "ив", so that query gains
    // row id 13. Were both lists equal, a search that still used the old index would pass the
    // comparison below.
    QVERIFY(expected != before);
    CountingSearch second(work, m_indexes);
    QCOMPARE(answers(second.search), expected);
    QCOMPARE(second.built[u"town"_s], 1);
    // Two files, as the index of the new edition gets a name of its own and the earlier one is
    // left beside it.
    QCOMPARE(QDir(m_indexes).entryList({u"gphones.db.*.index"_s}, QDir::Files).size(), 2);
}

void SearchIndexCacheTest::damagedIndexIsRebuilt_data()
{
    using searchIndexFile::Part;
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("part");     // the part damaged; -1: the header
    QTest::addColumn<qint64>("where"); // bytes into it; for cuts, the length kept (negative: from the end)

    // The cuts without a part give the length to keep: nothing, part of the header, the header
    // less one byte, the header alone. A cut with a part keeps the file up to that many bytes into
    // the part.
    QTest::newRow("zero length") << u"cut"_s << -1 << qint64(0);
    QTest::newRow("cut in the magic") << u"cut"_s << -1 << qint64(5);
    QTest::newRow("cut in the header") << u"cut"_s << -1 << qint64(searchIndexFile::HeaderSize - 1);
    QTest::newRow("header only") << u"cut"_s << -1 << qint64(searchIndexFile::HeaderSize);
    QTest::newRow("cut in the postings") << u"cut"_s << int(Part::PostingRows) << qint64(3);
    QTest::newRow("last byte gone") << u"cut"_s << -1 << qint64(-1);
    QTest::newRow("byte added") << u"grow"_s << -1 << qint64(0);
    // Flips hit one byte of the header or of a named part. Together they ask that a change be
    // noticed wherever it falls, in the fields, in the checksum itself and in the arrays behind
    // them.
    QTest::newRow("flipped magic") << u"flip"_s << -1 << qint64(0);
    QTest::newRow("flipped file size") << u"flip"_s << -1 << qint64(16);
    QTest::newRow("flipped count") << u"flip"_s << -1 << qint64(88);
    QTest::newRow("flipped header checksum") << u"flip"_s << -1 << qint64(searchIndexFile::HeaderSize - 1);
    QTest::newRow("flipped row id") << u"flip"_s << int(Part::RowIds) << qint64(0);
    QTest::newRow("flipped word") << u"flip"_s << int(Part::WordText) << qint64(2);
    QTest::newRow("flipped word start") << u"flip"_s << int(Part::WordStart) << qint64(4);
    QTest::newRow("flipped posting row") << u"flip"_s << int(Part::PostingRows) << qint64(0);
    QTest::newRow("flipped posting place") << u"flip"_s << int(Part::PostingPlaces) << qint64(1);
    QTest::newRow("flipped digit") << u"flip"_s << int(Part::Digits) << qint64(0);
    QTest::newRow("flipped number key") << u"flip"_s << int(Part::NumberKeys) << qint64(0);
    // For this row and the next one the part and position are not used: the damage names what is
    // done.
    QTest::newRow("wrong version") << u"version"_s << -1 << qint64(0);
    QTest::newRow("another edition's file") << u"foreign"_s << -1 << qint64(0);
}

void SearchIndexCacheTest::damagedIndexIsRebuilt()
{
    QFETCH(QString, damage);
    QFETCH(int, part);
    QFETCH(qint64, where);

    DirectorySearch inMemory(m_tables);
    const QStringList expected = answers(inMemory);
    {
        // The inner block ends this search before its file is overwritten. Shortening a file that
        // is still mapped would turn a later read of the lost pages into a crash.
        CountingSearch building(m_tables, m_indexes);
        answers(building.search);
        QCOMPARE(building.builds(), 3);
    }
    const QString path = townIndexPath(m_tables, m_indexes);
    QByteArray bytes = test::fileBytes(path);
    QVERIFY(!bytes.isEmpty());
    const std::optional<TableEdition> edition = tableEdition(QDir(m_tables).filePath(u"gphones.db"_s));
    QVERIFY(edition);
    // The untouched bytes must be accepted first, or the rebuild below would prove nothing about
    // the damage. A QByteArray promises no 8-byte alignment, so a refusal is let pass when the
    // buffer's address is not a multiple of 8.
    QVERIFY(searchIndexFile::read(std::span<const char>(bytes.constData(), size_t(bytes.size())), *edition) !=
                nullptr ||
            reinterpret_cast<quintptr>(bytes.constData()) % 8 != 0);

    qint64 at = where;
    if (part >= 0) {
        // The pair is the part's start in the file and its length in bytes. A position of 3 in a
        // part that starts at 4000 becomes byte 4003.
        const std::optional<std::pair<quint64, quint64>> bounds = searchIndexFile::partBounds(
            std::span<const char>(bytes.constData(), size_t(bytes.size())), searchIndexFile::Part(part));
        QVERIFY(bounds);
        QVERIFY2(quint64(where) < bounds->second, "the fixture's part is too short for this damage");
        at = qint64(bounds->first) + where;
    }
    if (damage == u"cut"_s) {
        // A negative position counts from the end: with -1 a file of 1000 bytes keeps 999.
        bytes.truncate(at < 0 ? bytes.size() + at : at);
    } else if (damage == u"grow"_s) {
        bytes.append('\0');
    } else if (damage == u"flip"_s) {
        // Changes a single bit and leaves the length alone, so the size of the file can't give
        // this damage away.
        bytes[at] = char(bytes[at] ^ 0x10);
    } else if (damage == u"version"_s) {
        bytes[12] = char(searchIndexFile::FormatVersion + 1);
    } else if (damage == u"foreign"_s) {
        // A whole, valid index file, of another table's edition, under this edition's name.
        bytes = test::fileBytes(townIndexPath(m_tables, m_indexes).isEmpty() ? QString() : [&] {
            const std::optional<TableEdition> district = tableEdition(QDir(m_tables).filePath(u"pphones.db"_s));
            return searchIndexPath(m_indexes, u"pphones.db", *district);
        }());
        QVERIFY(!bytes.isEmpty());
    }
    QVERIFY(writeBytes(path, bytes));

    CountingSearch reopened(m_tables, m_indexes);
    QCOMPARE(answers(reopened.search), expected);
    // The town index is built again, and the total of 1 below shows that the intact files of the
    // other two tables were still used.
    QCOMPARE(reopened.built[u"town"_s], 1);
    QCOMPARE(reopened.builds(), 1);
    // What replaced it is whole again.
    CountingSearch again(m_tables, m_indexes);
    QCOMPARE(answers(again.search), expected);
    QCOMPARE(again.builds(), 0);
}

void SearchIndexCacheTest::damageReadLateIsFoundThere()
{
    // A town large enough for the index file's blocks to part the words: the search
    // checks the blocks it reads, so damage among the postings of the last word
    // leaves the first searches alone and is found by the one that reads it.
    QList<test::FixtureRow> rows;
    // The rows run to row number 9999, with names that mostly occur once and 300 streets that
    // repeat. Three words a row already make 30,000 postings, or 120,000 bytes at four bytes each,
    // which clears the 65,536 that the check further down asks for.
    for (int i = 0; i < 10000; ++i)
        rows.append({u"ЖИТЕЛЬ%1 ИМЯ%2"_s.arg(i).arg(i % 97), u"УЛИЦА%1"_s.arg(i % 300), QString::number(i % 50),
                     std::nullopt, u"%1-%2"_s.arg(100 + i % 800).arg(1000 + i)});
    rows.append({u"ЯЩЕРОВ ЯКОВ"_s, u"ЯБЛОНЕВАЯ"_s, u"1"_s, std::nullopt, u"9-99-99"_s});
    // init() has already written a small town table at this path.
    QVERIFY(QFile::remove(QDir(m_tables).filePath(u"gphones.db"_s)));
    writeTable(QDir(m_tables).filePath(u"gphones.db"_s), u"gphones"_s, TownColumns, rows);
    const DirectoryQuery early = DirectoryQuery::parse(u"улица12"_s);
    const DirectoryQuery late = DirectoryQuery::parse(u"ящер"_s);
    const auto hitsOf = [](const std::optional<SourceResult> &result) {
        QStringList hits;
        for (const DirectoryHit &hit : result->hits)
            hits.append(u"%1/%2"_s.arg(hit.rowId).arg(hit.rank));
        return hits;
    };
    DirectorySearch inMemory(m_tables);
    const QStringList earlyHits = hitsOf(inMemory.find(directorySources::Town, early));
    const QStringList lateHits = hitsOf(inMemory.find(directorySources::Town, late));
    // Without given ids the rows count from 1, so the last one is 10001. Its rank is 0 because the
    // word is the first of the row.
    QCOMPARE(lateHits, QStringList{u"10001/0"_s});
    {
        CountingSearch building(m_tables, m_indexes);
        QCOMPARE(hitsOf(building.search.find(directorySources::Town, early)), earlyHits);
        QCOMPARE(building.builds(), 1);
    }

    // The last posting is the last word's ("ЯЩЕРОВ", sorted last): its row number, flipped. The
    // streets' postings (and their places, which follow the rows) lie blocks away from it.
    const QString path = townIndexPath(m_tables, m_indexes);
    QByteArray bytes = test::fileBytes(path);
    const std::optional<std::pair<quint64, quint64>> postings = searchIndexFile::partBounds(
        std::span<const char>(bytes.constData(), size_t(bytes.size())), searchIndexFile::Part::PostingRows);
    QVERIFY(postings);
    QVERIFY2(postings->second > 4 * 16384, "the postings fit in too few blocks to be read apart");
    // Row numbers take four bytes, so this is where the last one starts. It holds 10000, and on a
    // little-endian machine the flipped bit makes it 10001, one past the last row.
    const qint64 at = qint64(postings->first + postings->second) - 4;
    bytes[at] = char(bytes[at] ^ 0x01);
    QVERIFY(writeBytes(path, bytes));

    // The order of the two searches matters: the early one has to succeed from the damaged file
    // with no build, and only then may the late one reach the bad block and cause the rebuild.
    CountingSearch reopened(m_tables, m_indexes);
    QCOMPARE(hitsOf(reopened.search.find(directorySources::Town, early)), earlyHits);
    QCOMPARE(reopened.builds(), 0);
    QCOMPARE(hitsOf(reopened.search.find(directorySources::Town, late)), lateHits);
    QCOMPARE(reopened.built[u"town"_s], 1);
    // Built anew from the table, and written whole: the next process trusts it.
    QCOMPARE(hitsOf(reopened.search.find(directorySources::Town, early)), earlyHits);
    CountingSearch again(m_tables, m_indexes);
    QCOMPARE(hitsOf(again.search.find(directorySources::Town, late)), lateHits);
    QCOMPARE(again.builds(), 0);
}

void SearchIndexCacheTest::stoppedSearchKeepsTheBuild()
{
    // A keystroke while the index is built stops the search, not the build: the next one finds it ready.
    CountingSearch search(m_tables, m_indexes);
    std::stop_source keystroke;
    // Takes the place of the counting notice, so it has to count as well. The stop is requested
    // from inside the notice, which puts it in the middle of the first search without any timing.
    search.search.setBuildNotice([&](const DirectorySource &source) {
        ++search.built[source.id.toString()];
        keystroke.request_stop();
    });
    const DirectoryQuery query = DirectoryQuery::parse(u"ив"_s);
    // A stopped search gives no result at all, which is different from a result without hits.
    QVERIFY(!search.search.find(directorySources::Town, query, keystroke.get_token()));
    QCOMPARE(search.builds(), 1);
    const std::optional<SourceResult> next = search.search.find(directorySources::Town, query);
    QVERIFY(next);
    // Row ids 1 and 2. The first has three words that begin with "ив" and is still one hit.
    QCOMPARE(next->hits.size(), size_t(2));
    QCOMPARE(search.builds(), 1);
}

void SearchIndexCacheTest::toolBuildsOnceAndSaysSo()
{
    // The notice goes to a terminal: script(1) gives the tool one.
    const QString script = QStandardPaths::findExecutable(u"script"_s);
    if (script.isEmpty())
        QSKIP("script(1) is not installed");
    const QString home = m_dir->filePath(u"home-cache"_s);
    const auto run = [&] {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the tool at an empty cache folder of the test's own, so the first run has to
        // build and the user's real cache is left alone.
        environment.insert(u"XDG_CACHE_HOME"_s, home);
        process.setProcessEnvironment(environment);
        // script(1) hands this to a shell, hence the quotes around both paths. Its -e passes on
        // the exit status, -q drops its own messages, and the record of the session goes to
        // /dev/null.
        const QString command = u"'%1' -C '%2' any --count ив"_s.arg(test::findTool(), m_tables);
        process.start(script, {u"-qec"_s, command, u"/dev/null"_s});
        process.waitForFinished(120000);
        // A terminal turns each line feed into a carriage return and a line feed. It also merges
        // the tool's two output streams, which is why the notice and the counts can be compared as
        // one text.
        return QString::fromUtf8(process.readAllStandardOutput()).remove(u'\r');
    };
    const QString notice = u"abonentary-find: строится индекс поиска по всему справочнику, один раз для каждого "
                           u"издания таблиц\n"_s;
    // Two rows of the town table, one of pphones.db and none in the other two sources. The notice
    // precedes them once, although three indexes are built.
    const QString counts = u"# rows: 2\n# rows: 1\n# rows: 0\n# rows: 0\n"_s;
    QCOMPARE(run(), notice + counts);
    QCOMPARE(QDir(home + u"/abonentary/search"_s).entryList({u"*.index"_s}, QDir::Files).size(), 3);
    // The next call, another process, maps what the first one wrote.
    QCOMPARE(run(), counts);
}

QTEST_GUILESS_MAIN(SearchIndexCacheTest)
#include "search_index_cache_test.moc"
