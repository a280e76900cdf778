/*
 * Searches a small phone table with patterns that begin with a wildcard and checks that the column
 * held in memory finds the same rows, in the same order, as SQLite's own GLOB. A test writes a
 * temporary database, runs the search through Query or directly through TableConnection, and
 * compares flat numbers, row ids or counts with a plain GLOB select on the same file or with fixed
 * values. ColumnCache is one instance shared by the whole process, so it is emptied before each
 * test and its budget is put back afterwards. Further tests cover interrupting and replacing
 * searches, the first rows shown ahead, malformed UTF-8 and the longest pattern accepted.
 */
#include "core/column_cache.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "core/row_ids.h"
#include "core/sqlite_database.h"
#include "core/table_connection.h"
#include "engine/query_templates.h"
#include "support/tables/table_fixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using test::writeTable;
using Value = test::FixtureValue;
using Row = test::FixtureRow;

// More characters beyond ASCII than a column keeps a byte for: the values after
// them are matched as SQLite holds them.
QString manyCharacters()
{
    QString text;
    for (char16_t c = 0x4E00; c < 0x4E00 + 140; ++c)
        text.append(QChar(c));
    return text;
}

// Surnames; the flat column holds each row's number, so that results compare by row.
const QList<Value> Names = {
    u"ГЕННАДЬЕВ ИВАН ПЕТРОВИЧ"_s,
    u"ИВАНОВА ЕЛЕНА ГЕННАДЬЕВНА"_s,
    u"иванов иван"_s,
    u"Иванов Ян"_s,
    u"IVANOV IVAN"_s,
    u"ivanov ян"_s,
    u"А*Б"_s,
    u"А?Б"_s,
    u"А[Б]"_s,
    u"A_B"_s,
    u"100%"_s,
    std::nullopt,
    u""_s,
    u" "_s,
    u"Я"_s,
    u"ЯЯ"_s,
    u"ЁЛКА"_s,
    u"ЕЛКА"_s,
    u"ёлка"_s,
    u"ЖИВАГО ЮРИЙ АНДРЕЕВИЧ"_s,
    u"ГЕННАДЬЕВ ИВАН ПЕТРОВИЧ"_s,
    u"ОВ"_s,
    u"В"_s,
    u"ООО «ЛЕНИНА-7», ТЕЛ. №2"_s,
    u"Ё\U0001F600Ж"_s,
    manyCharacters(),
    u"ИВАН 中 ОВ"_s,
    u"ПЕТРОВ \uFFFD"_s,
};

// Dealt out in turn, so row i gets street i % 4 and the null street falls on rows 2, 6, 10 and so
// on. Inserting a name in the middle of Names shifts the street of each name after it.
const QList<Value> Streets = {u"ЛЕНИНА"_s, u"МИРА"_s, std::nullopt, u"ЛЕНИНА-2"_s};

QList<Row> townRows()
{
    QList<Row> rows;
    // The order of fields is name, street, house, flat, telephone. The flat is the index into
    // Names: flat "21" in a failed comparison means Names[21], the value "ОВ", on street 21 % 4 =
    // 1, "МИРА".
    for (qsizetype i = 0; i < Names.size(); ++i)
        rows.append({Names[i], Streets[i % Streets.size()], u"1"_s, QString::number(i), u"5-23-45"_s});
    return rows;
}

// Values SQLite reads as text although they are no well-formed UTF-8: a cut sequence,
// an overlong form of "Ѐ", a surrogate, a byte 0xFF, U+FFFE; a zero byte, past which
// GLOB sees nothing; a number and a blob.
const QStringList Unusual = {
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'D0' AS TEXT), 'm1')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'41E09080' AS TEXT), 'm2')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'EDA080D0AF' AS TEXT), 'm3')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'D0AF00D0AF' AS TEXT), 'm4')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (17, 'm5')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (X'D0AFD0AF', 'm6')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'FF41' AS TEXT), 'm7')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'EFBFBE' AS TEXT), 'm8')"_s,
    u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'00D0AF' AS TEXT), 'm9')"_s,
};

// Name, telephone and street have an index here, house and flat have none. SQLite can serve a
// prefix such as "Л%" from the street index, while a pattern with a leading "%" gives it no range
// to look up.
const QStringList TownIndexes = {u"CREATE INDEX gphones_Fio ON gphones(Fio)"_s,
                                 u"CREATE INDEX gphones_Tel ON gphones(Tel)"_s,
                                 u"CREATE INDEX gphones_Ul ON gphones(Ul)"_s};

// How row ids are spread: Dense lets them run on from 1, Sparse leaves growing gaps, Limits puts
// half of them at each end of the 64-bit range.
enum class Ids { Dense, Sparse, Limits };

// Writes the names and the unusual values to a new table at path. The unusual rows give only a
// name and a flat, so their street, house and telephone are null; they can be found only because a
// criterion of "%" alone lets nulls through.
void writeTown(const QString &path, Ids ids, bool indexed)
{
    // Stays empty for Dense, and the rows are then numbered from 1 in the order they are written.
    QList<qint64> rowIds;
    constexpr qint64 Lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 Highest = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < Names.size(); ++i) {
        // The squares widen the gaps steadily: 10, 11, 14, 19 and so on up to 10 + 27 * 27 = 739
        // for the last name.
        if (ids == Ids::Sparse)
            rowIds.append(10 + i * i);
        else if (ids == Ids::Limits)
            rowIds.append(i % 2 ? Highest - i : Lowest + i);
    }
    // Even and odd rows took turns between the two ends, so the list is out of order until sorted.
    // Sorting gives row i the i-th smallest id, and rows in id order are again in flat order: the
    // first 14 names get Lowest to Lowest + 26, the last 14 get Highest - 27 to Highest - 1.
    if (ids == Ids::Limits)
        std::sort(rowIds.begin(), rowIds.end());
    writeTable(path, u"gphones"_s, test::declaredColumns(engine::tables::Town), townRows(),
               Unusual + (indexed ? TownIndexes : QStringList()), rowIds);
}

// The flat numbers of the rows the template finds as SQLite runs it: every criterion one GLOB.
QStringList expected(const QString &path, const QString &fio, const QString &ul)
{
    // Only the name and the street are passed on, so this matches found() just as long as found()
    // leaves the other criteria at "%".
    return test::globSelect(path, u"gphones"_s, u"Kv"_s, {{u"Fio"_s, fio}, {u"Ul"_s, ul}});
}

// Runs one search on a query that may have been used before and returns the flats in result order.
// The callers compare whole lists, so a wrong order fails just as a missing row does.
QStringList found(Query &query, const QString &fio, const QString &ul)
{
    // The query is closed first so that the same object can be searched again with new patterns:
    // the tests call this up to 600 times on one query.
    query.close();
    query.bindText(u"Name_param"_s, fio);
    query.bindText(u"Name_param5"_s, u"%"_s);
    query.bindText(u"Name_param2"_s, ul);
    query.bindText(u"Name_param3"_s, u"%"_s);
    query.bindText(u"Name_param4"_s, u"%"_s);
    query.open();
    QStringList flats;
    // The flat identifies the row and is read by column name, so the order of the template's
    // columns does not matter. A null flat would show as an empty string.
    const int kv = query.columnIndex(u"Kv"_s);
    for (int row = 0; row < query.rowCount(); ++row)
        flats.append(query.valueAt(row, kv).value_or(QString()));
    return flats;
}

// The same criteria as found() binds, but by position for TableConnection::select: name first,
// street third. The fourth position is the house, which prefixFromAnIndexBesideTheColumn uses with
// a list of its own.
QList<QString> townPatterns(const QString &fio, const QString &ul = u"%"_s)
{
    return {fio, u"%"_s, ul, u"%"_s, u"%"_s};
}

} // namespace

class ContainsSearchTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row, not just before each method, so the first search in
    // a row finds no column in memory. Tests that measure memoryUsed or expect rows ahead of the
    // result rely on that.
    void init() { ColumnCache::instance().clear(); }
    // Runs even when a QCOMPARE has left the test early, so a budget of 64 or 0 set by one test
    // cannot reach the next.
    void cleanup() { ColumnCache::instance().setBudget(ColumnCache::DefaultBudget); }

    void sameAsTemplate_data();
    void sameAsTemplate();
    void randomPatternsSameAsTemplate();
    void manyRowsSameAsTemplate_data();
    void manyRowsSameAsTemplate();
    void interruptStopsTheScanAndTheLoad();
    void searchReplacedWhileTheColumnLoads();
    void oneColumnSharedAndDroppedWhenTheFileChanges();
    void columnOverTheBudgetIsLeftToSqlite();
    void firstRowsShownWhileTheColumnIsRead_data();
    void firstRowsShownWhileTheColumnIsRead();
    void firstRowsFarIntoTheTableWaitForTheWholeResult();
    void byteSequencesReadAsSqliteReadsThem_data();
    void byteSequencesReadAsSqliteReadsThem();
    void prefixFromAnIndexBesideTheColumn_data();
    void prefixFromAnIndexBesideTheColumn();
    void patternLongerThanSqliteTakes_data();
    void patternLongerThanSqliteTakes();
};

// The patterns mix case, which GLOB tells apart, with GLOB's own signs "*", "?" and "[", which
// must be taken as plain characters, and with "_", which must take one whole character even where
// that is a surrogate pair in the QString. Some are there to find nothing, such as "%ГЕННАДЬ",
// which no name ends with.
void ContainsSearchTest::sameAsTemplate_data()
{
    QTest::addColumn<QString>("fio");
    QTest::addColumn<QString>("ul");

    const QStringList fios = {
        u"%ГЕННАДЬ%"_s,
        u"%ГЕННАДЬ"_s,
        u"%ИВАН%"_s,
        u"%иван%"_s,
        u"%Ян%"_s,
        u"%ян%"_s,
        u"%IVAN%"_s,
        u"%ivan%"_s,
        u"%Я%"_s,
        u"%ЯЯ%"_s,
        u"%В%"_s,
        u"%ОВ"_s,
        u"%ОВ%"_s,
        u"_В%"_s,
        u"%_В%"_s,
        u"%В_%"_s,
        u"%И_А%"_s,
        u"%*%"_s,
        u"%?%"_s,
        u"%[%"_s,
        u"%]%"_s,
        u"%[Б]%"_s,
        u"%_%"_s,
        u"__"_s,
        u"_"_s,
        u"%Ѐ%"_s,
        u"%Я"_s,
        u"%\uFFFD%"_s,
        u"%\uFFFE%"_s,
        u"%1%"_s,
        u"%%%"_s,
        u"%0%%"_s,
        u"%Ё%"_s,
        u"%ё%"_s,
        u"%Е%"_s,
        u"%ЕВИЧ"_s,
        u"%Ч%И%"_s,
        u"%ИЧ_%"_s,
        u"% %"_s,
        u"% "_s,
        u"%A%"_s,
        u"%№%"_s,
        u"%«%»%"_s,
        u"%中%"_s,
        u"%中 ОВ"_s,
        u"%\u4E80%"_s,
        u"%Ж"_s,
        u"%\U0001F600%"_s,
        u"%_\U0001F600_%"_s,
        u"%\0ЯЯ"_s,
        u"%Я\0Я"_s,
        u"_%_%_"_s,
        u"%_%_%_%_%_%_%_%_%_%_%"_s,
        u"%ИВАН ПЕТРОВИЧ%"_s,
        u"%ВАН%ЕТ%ВИЧ"_s,
        u"%НЕТ ТАКОГО%"_s,
    };
    // The name is passed as a C string, which a zero character would cut short: "%\0ЯЯ" would be
    // listed as "%". The pattern itself keeps its zero. Going through "%s" also keeps the "%" in
    // the patterns from being read as format signs.
    for (const QString &fio : fios)
        QTest::addRow("%s", qPrintable(QString(fio).replace(QChar(0), u"\\0"_s))) << fio << u"%"_s;
    // A wildcard criterion beside one SQLite serves, and two wildcard criteria at once.
    QTest::newRow("with a street prefix") << u"%ИВАН%"_s << u"Л%"_s;
    // The name alone would match, so rows here would mean that the street was ignored.
    QTest::newRow("with a street nobody has") << u"%ИВАН%"_s << u"Х%"_s;
    // Both criteria must hold in the same row. Capital "В" is in eight names, but of these only
    // flats 1 and 21 are on "МИРА", since 1 % 4 and 21 % 4 are both 1.
    QTest::newRow("two wildcard criteria") << u"%В%"_s << u"%ИР%"_s;
    QTest::newRow("two, one matching nothing") << u"%В%"_s << u"%ЪЪ%"_s;
    // With "%" for the name, rows whose name is null must still come: flat 11 has no name and
    // lives on "ЛЕНИНА-2", so it belongs to the result of the next row, "%-2".
    QTest::newRow("street only") << u"%"_s << u"%НИН%"_s;
    QTest::newRow("street ending") << u"%"_s << u"%-2"_s;
}

void ContainsSearchTest::sameAsTemplate()
{
    QFETCH(QString, fio);
    QFETCH(QString, ul);
    // With the data tool's indexes and without them; row ids that run on, with
    // gaps, and at both ends of the 64-bit range.
    for (const bool indexed : {true, false}) {
        // A new directory and file for each of the six combinations, so a column kept from one
        // combination belongs to a different file and cannot answer for the next.
        for (const Ids ids : {Ids::Dense, Ids::Sparse, Ids::Limits}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(u"gphones.db"_s);
            writeTown(path, ids, indexed);
            Query query(templates::TownSearch);
            query.setDirectory(dir.path());
            query.prepare();
            const QStringList want = expected(path, fio, ul);
            QCOMPARE(found(query, fio, ul), want);
            // Asked again, the column already in memory answers the same.
            QCOMPARE(found(query, fio, ul), want);
        }
    }
}

void ContainsSearchTest::randomPatternsSameAsTemplate()
{
    // Short values and patterns from a small alphabet, so that "_" and "%" meet
    // every kind of character often; a fixed seed keeps a failure reproducible.
    const QString alphabet = u"АЯЁёa*?[]% _\uFFFD中"_s;
    QRandomGenerator random(20240611);
    // Gives a string of 0 to longest letters, as bounded() leaves out its upper end. The calls
    // share one generator, so adding or removing a call changes each value and pattern drawn after
    // it.
    auto text = [&](int longest, const QString &letters) {
        QString s;
        const int length = int(random.bounded(longest + 1));
        for (int i = 0; i < length; ++i)
            s.append(letters[qsizetype(random.bounded(int(letters.size())))]);
        return s;
    };
    QList<Row> rows;
    for (int i = 0; i < 400; ++i) {
        // Every 37th name is null, 11 of the 400. The chop takes U+FFFD and "中" out of the value
        // letters and adds "Б" and "В". Patterns may still ask for the two: U+FFFD is then met
        // only in the unusual rows, and "中" in none.
        const Value fio = i % 37 == 0 ? Value() : Value(text(6, alphabet.chopped(2) + u"БВ"_s));
        rows.append({fio, u"У"_s, u"1"_s, QString::number(i), u"1"_s});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTable(path, u"gphones"_s, test::declaredColumns(engine::tables::Town), rows, Unusual);
    Query query(templates::TownSearch);
    query.setDirectory(dir.path());
    query.prepare();
    // Raises "%" and "_" to three places each out of 18, so about one pattern letter in three is a
    // wildcard.
    const QString patternLetters = alphabet + u"%%__"_s;
    for (int i = 0; i < 600; ++i) {
        // Odd rounds start with "%", even ones with "_", so each pattern begins with a wildcard
        // and is one to six characters long.
        const QString fio = (i % 2 ? u"%"_s : u"_"_s) + text(5, patternLetters);
        QCOMPARE(found(query, fio, u"%"_s), expected(path, fio, u"%"_s));
    }
}

// The patterns differ in how much of the table they take. Of 9000 rows, "%ОВ%" finds the 7200
// named "ИВАНОВ", "%7%" finds 3168, "%3" finds 900 and "%_%" finds them all.
void ContainsSearchTest::manyRowsSameAsTemplate_data()
{
    QTest::addColumn<QString>("fio");
    QTest::newRow("most rows") << u"%ОВ%"_s;
    QTest::newRow("some rows") << u"%7%"_s;
    QTest::newRow("ending") << u"%3"_s;
    QTest::newRow("every row") << u"%_%"_s;
}

void ContainsSearchTest::manyRowsSameAsTemplate()
{
    // Enough rows that a result becomes a bitmap, filled 64 rows at a time where the ids run on.
    QFETCH(QString, fio);
    QList<Row> rows;
    for (int i = 0; i < 9000; ++i)
        rows.append(
            {i % 5 ? u"ИВАНОВ %1"_s.arg(i) : u"ПЕТРЕНКО %1"_s.arg(i), u"У"_s, u"1"_s, QString::number(i), u"1"_s});
    for (const bool gaps : {false, true}) {
        QList<qint64> rowIds;
        // Without gaps the loop does not run and the empty list leaves the ids to run on. With
        // gaps, one id is skipped after each 100 rows: row 99 gets 104 and row 100 gets 106. Such
        // breaks fall inside stretches of 64 rows as well as between them.
        for (int i = 0; gaps && i < rows.size(); ++i)
            rowIds.append(5 + i + i / 100);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"gphones.db"_s);
        writeTable(path, u"gphones"_s, test::declaredColumns(engine::tables::Town), rows, {}, rowIds);
        Query query(templates::TownSearch);
        query.setDirectory(dir.path());
        QCOMPARE(found(query, fio, u"%"_s), expected(path, fio, u"%"_s));
    }
}

void ContainsSearchTest::interruptStopsTheScanAndTheLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTown(path, Ids::Dense, true);
    const QueryTemplate town = QueryTemplate::parse(templates::TownSearch);
    TableConnection table(path, town);
    RowIds ids;
    // Interrupted before the column is read, then once it is in memory: no rows,
    // nothing half-read kept; the next search after clearing finds the right rows.
    for (int round = 0; round < 2; ++round) {
        // Called before the search starts, so the request has to hold until clearInterrupt() and
        // cannot be dropped when select() begins.
        table.interrupt();
        QVERIFY_THROWS_EXCEPTION(SearchCancelled, table.select(townPatterns(u"%ИВАН%"_s), ids));
        // In the second round ids still holds the rows of the first when the search is
        // interrupted. An empty list shows that select() leaves no earlier result behind when it
        // throws.
        QCOMPARE(ids.size(), 0);
        table.clearInterrupt();
        table.select(townPatterns(u"%ИВАН%"_s), ids);
        QCOMPARE(ids.size(), qint64(expected(path, u"%ИВАН%"_s, u"%"_s).size()));
    }
}

void ContainsSearchTest::searchReplacedWhileTheColumnLoads()
{
    // Two windows' worth of searches in workers, each replaced at once by the next:
    // whichever of them reads the column, the last search's rows are the ones shown.
    QList<Row> rows;
    for (int i = 0; i < 20000; ++i)
        rows.append({u"ИВАНОВ %1 ЯН"_s.arg(i), u"У"_s, u"1"_s, QString::number(i), u"1"_s});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTable(path, u"gphones"_s, test::declaredColumns(engine::tables::Town), rows);
    Query first(templates::TownSearch);
    Query second(templates::TownSearch);
    for (Query *query : {&first, &second}) {
        query->setDirectory(dir.path());
        for (const QString &parameter : {u"Name_param5"_s, u"Name_param2"_s, u"Name_param3"_s, u"Name_param4"_s})
            query->bindText(parameter, u"%"_s);
    }
    // Four searches are started on second but one completion is awaited, so a replaced search must
    // not announce itself. Were a stale one announced first, its count would fail the comparison
    // below: "%3%" finds 6878 of the 20000 rows, "%77%" finds 560.
    QSignalSpy finished(&second, &Query::searchFinished);
    for (const QString &fio : {u"%1%"_s, u"%2%"_s, u"%3%"_s}) {
        first.bindText(u"Name_param"_s, fio);
        first.openInBackground();
        second.bindText(u"Name_param"_s, fio);
        second.openInBackground();
    }
    second.bindText(u"Name_param"_s, u"%77%"_s);
    second.openInBackground();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(second.rowCount(), int(expected(path, u"%77%"_s, u"%"_s).size()));
    // first was last asked for "%3%" and has no spy, so the test waits until it is no longer
    // searching. Its result must not be disturbed by the further search on second.
    QTRY_VERIFY(!first.isSearching());
    QCOMPARE(first.rowCount(), int(expected(path, u"%3%"_s, u"%"_s).size()));
}

void ContainsSearchTest::oneColumnSharedAndDroppedWhenTheFileChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTown(path, Ids::Dense, false);
    ColumnCache &cache = ColumnCache::instance();
    Query first(templates::TownSearch);
    first.setDirectory(dir.path());
    QCOMPARE(found(first, u"%ИВАН%"_s, u"%"_s), expected(path, u"%ИВАН%"_s, u"%"_s));
    // Only the name has a wildcard to look for, as the street is "%", so this is the size of the
    // name column alone.
    const qint64 oneColumn = cache.memoryUsed();
    QVERIFY(oneColumn > 0);

    // Another window on the same file reads no second copy.
    Query second(templates::TownSearch);
    second.setDirectory(dir.path());
    // A different pattern on the same column, so it is the column that is shared and not a
    // finished result.
    QCOMPARE(found(second, u"%ЯН%"_s, u"%"_s), expected(path, u"%ЯН%"_s, u"%"_s));
    QCOMPARE(cache.memoryUsed(), oneColumn);

    // The table unpacked anew with other rows: a query prepared on it finds them, and
    // the column of the old file is let go.
    const QString fresh = dir.filePath(u"fresh.db"_s);
    test::writeTable(fresh, u"gphones"_s, test::declaredColumns(engine::tables::Town),
                     {{u"ИВАНОВ"_s, u"МИРА"_s, u"1"_s, u"new"_s, u"1"_s}});
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(fresh, path));
    Query third(templates::TownSearch);
    third.setDirectory(dir.path());
    QCOMPARE(found(third, u"%ИВАН%"_s, u"%"_s), QStringList{u"new"_s});
    // The new table has one row, so its column is smaller than the old one. Were the old column
    // still held, the sum would be above oneColumn. first and second are still alive here, so
    // letting go does not wait for the queries that used it.
    QVERIFY(cache.memoryUsed() < oneColumn);
}

void ContainsSearchTest::columnOverTheBudgetIsLeftToSqlite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTown(path, Ids::Sparse, true);
    // Too little for the name column of this table. The search must still succeed, and
    // memoryUsed() of 0 at the end shows that no part of the column was kept.
    ColumnCache::instance().setBudget(64);
    Query query(templates::TownSearch);
    query.setDirectory(dir.path());
    for (const QString &fio : {u"%ИВАН%"_s, u"%_%"_s, u"%ОВ"_s})
        QCOMPARE(found(query, fio, u"%"_s), expected(path, fio, u"%"_s));
    QCOMPARE(ColumnCache::instance().memoryUsed(), 0);
}

void ContainsSearchTest::firstRowsShownWhileTheColumnIsRead_data()
{
    QTest::addColumn<int>("ids");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<QString>("fio");
    QTest::addColumn<QString>("ul");
    QTest::newRow("dense") << int(Ids::Dense) << false << u"%ИВАН%"_s << u"%"_s;
    QTest::newRow("sparse, indexed") << int(Ids::Sparse) << true << u"%ИВАН%"_s << u"%"_s;
    QTest::newRow("ids at both 64-bit ends") << int(Ids::Limits) << true << u"%ИВАН%"_s << u"%"_s;
    QTest::newRow("with a street prefix") << int(Ids::Dense) << true << u"%Е%"_s << u"ЛЕНИНА%"_s;
    // Every row, before they are counted.
    QTest::newRow("every row") << int(Ids::Dense) << false << u"%"_s << u"%"_s;
    QTest::newRow("every row, ids with gaps") << int(Ids::Sparse) << true << u"%"_s << u"%"_s;
}

void ContainsSearchTest::firstRowsShownWhileTheColumnIsRead()
{
    // The first search of a column reads all of it first, the first search for every
    // row counts them; the first screen must not wait for that, and must be the head
    // of the result that follows.
    QFETCH(int, ids);
    QFETCH(bool, indexed);
    QFETCH(QString, fio);
    QFETCH(QString, ul);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTown(path, Ids(ids), indexed);
    TableConnection table(path, QueryTemplate::parse(templates::TownSearch));
    const QList<QString> patterns = townPatterns(fio, ul);

    // The first pass finds the cache empty and must show rows ahead; the second repeats the search
    // with what the first left in memory.
    for (const bool columnInMemory : {false, true}) {
        QList<RowIds> shown;
        SelectObserver observer;
        observer.firstRowsWanted = 3;
        observer.firstRows = [&](const RowIds &head) { shown.append(head); };
        RowIds result;
        table.select(patterns, result, observer);
        // The head can only be told from the whole result if more than three rows match. "%ИВАН%"
        // finds just four, flats 0, 1, 20 and 26, so removing one of those names or changing its
        // case breaks this test.
        QVERIFY(result.size() > 3);
        if (columnInMemory) {
            // The search for every row is left out of this check: it may show rows ahead on the
            // second pass too.
            if (fio != u"%"_s)
                QCOMPARE(shown.size(), 0); // answered at once: nothing to show ahead
            continue;
        }
        // Fewer than asked where the first rows read ahead hold fewer (the ids at the
        // 64-bit ends leave a gap): still the head of the result.
        QVERIFY(shown.size() >= 1);
        QVERIFY(shown[0].size() > 0 && shown[0].size() <= 3);
        for (qint64 i = 0; i < shown[0].size(); ++i)
            QCOMPARE(shown[0].at(i), result.at(i));
    }
}

void ContainsSearchTest::firstRowsFarIntoTheTableWaitForTheWholeResult()
{
    // Only the first rows are read ahead: matches beyond them come with the whole result.
    QList<Row> rows;
    // The ten matches are the last ten rows, far beyond what is read ahead. Row 69990 is the first
    // of them, and as ids run from 1 its id is 69991.
    for (int i = 0; i < 70000; ++i)
        rows.append({i < 69990 ? u"ПЕТРОВ"_s : u"ИВАНОВ %1"_s.arg(i), u"У"_s, u"1"_s, QString::number(i), u"1"_s});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTable(path, u"gphones"_s, test::declaredColumns(engine::tables::Town), rows);
    TableConnection table(path, QueryTemplate::parse(templates::TownSearch));
    int calls = 0;
    SelectObserver observer;
    observer.firstRowsWanted = 3;
    observer.firstRows = [&](const RowIds &) { ++calls; };
    RowIds result;
    table.select(townPatterns(u"%ИВАН%"_s), result, observer);
    QCOMPARE(calls, 0);
    QCOMPARE(result.size(), 10);
    QCOMPARE(result.at(0), 69991);
}


void ContainsSearchTest::byteSequencesReadAsSqliteReadsThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fio");
    QTest::addColumn<bool>("matches");

    // The characters SQLite reads from bytes that are no well-formed UTF-8.
    const struct {
        const char *name;
        // Some literals are split in two because a hex escape takes in all the hex digits that
        // follow: "\x80B" would be one escape, not a byte and a letter. Values with a zero byte
        // are given their length, since a plain literal would end there.
        QByteArray bytes;
        QString fio;
        // Whether GLOB finds the bytes with fio. The values follow from how SQLite joins bytes:
        // each continuation byte shifts the character by six bits and adds its own. D0 90 gives
        // 0x410, the letter "А"; one more 80 makes it 0x10400, a single other character, so "%А%"
        // no longer matches.
        bool matches;
    } cases[] = {
        {"well-formed, for comparison", "\xD0\x80", u"%Ѐ"_s, true},
        {"overlong 3-byte form of a letter", "\xE0\x90\x80", u"%Ѐ"_s, true},
        {"overlong 3-byte form, inside", "A\xE0\x90\x80" "B", u"%Ѐ%"_s, true},
        {"overlong 3-byte form is one character", "\xE0\x90\x80", u"%__"_s, false},
        {"overlong 4-byte form of a letter", "\xF0\x80\x90\x80", u"%Ѐ"_s, true},
        {"overlong form of ASCII is U+FFFD", "\xC1\x81", u"%\uFFFD"_s, true},
        {"overlong form of ASCII is not the letter", "\xC1\x81", u"%A"_s, false},
        {"overlong zero is U+FFFD", "\xC0\x80", u"%\uFFFD"_s, true},
        {"high surrogate is U+FFFD", "\xED\xA0\x80", u"%\uFFFD"_s, true},
        {"low surrogate is U+FFFD", "\xED\xBF\xBF", u"%\uFFFD"_s, true},
        {"U+FFFE is U+FFFD", "\xEF\xBF\xBE", u"%\uFFFD"_s, true},
        {"U+FFFF is U+FFFD", "\xEF\xBF\xBF", u"%\uFFFD"_s, true},
        {"a typed U+FFFE is U+FFFD too", "\xEF\xBF\xBD", u"%\uFFFE"_s, true},
        {"beyond U+10FFFF is one character", "\xF4\x90\x80\x80", u"%_"_s, true},
        {"beyond U+10FFFF is not U+FFFD", "\xF4\x90\x80\x80", u"%\uFFFD"_s, false},
        {"5-byte form is one character", "\xF8\x88\x80\x80\x80", u"%_"_s, true},
        {"5-byte form is not U+FFFD", "\xF8\x88\x80\x80\x80", u"%\uFFFD"_s, false},
        {"5-byte form of a letter", "\xF8\x80\x80\x90\x80", u"%Ѐ"_s, true},
        {"6-byte form of a letter", "\xFC\x80\x80\x80\x90\x80", u"%Ѐ"_s, true},
        {"6-byte form of the largest value", "\xFD\xBF\xBF\xBF\xBF\xBF", u"%_"_s, true},
        {"lead byte 0xFE takes continuations", "\xFE\x80\x80\x80\x90\x80", u"%Ѐ"_s, true},
        {"lead byte 0xFF alone is U+FFFD", "\xFF", u"%\uFFFD"_s, true},
        {"continuation bits past 32 fall off", "\xC1\x80\x80\x80\x80\x90\x80", u"%Ѐ"_s, true},
        {"a long run wraps to one character", "\xD0\xBF\xBF\xBF\xBF\xBF\xBF", u"%_"_s, true},
        {"a long run wraps, not to U+FFFD", "\xD0\xBF\xBF\xBF\xBF\xBF\xBF", u"%\uFFFD"_s, false},
        {"an extra continuation byte joins the letter", "\xD0\x90\x80", u"%\U00010400"_s, true},
        {"an extra continuation byte hides the letter", "\xD0\x90\x80", u"%А%"_s, false},
        {"cut 2-byte form at the end", "\xD0\x90\xD0", u"%А\uFFFD"_s, true},
        {"cut 2-byte form at the end is one character", "\xD0\x90\xD0", u"%А_"_s, true},
        {"cut 3-byte form at the end reads short", "\xD0\x90\xE4\x90", u"%А\u0110"_s, true},
        {"cut 3-byte form below 0x80 is U+FFFD", "\xE1\x90", u"%\uFFFD"_s, true},
        {"cut form before ASCII", "\xD0" "A", u"%\uFFFDA"_s, true},
        {"continuation byte alone reads as itself", "\x80", u"%\u0080"_s, true},
        {"continuation byte alone after a letter", "A\xAB", u"%A«"_s, true},
        {"continuation byte alone at the start", "\xBB" "A", u"%»A"_s, true},
        {"continuation byte alone is not U+FFFD", "\xAB", u"%\uFFFD"_s, false},
        {"zero byte ends the text", QByteArray("\xD0\xAF\x00\xD0\xAF", 5), u"%Я"_s, true},
        {"nothing past the zero byte", QByteArray("\xD0\xAF\x00\xD0\xAF", 5), u"%ЯЯ"_s, false},
    };
    for (const auto &c : cases) {
        QTest::addRow("%s", c.name) << c.bytes << c.fio << c.matches;
    }
}

void ContainsSearchTest::byteSequencesReadAsSqliteReadsThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fio);
    QFETCH(bool, matches);

    // SQLite's GLOB itself, one value: the table above says how it reads.
    {
        QTemporaryDir dir;
        SqliteDatabase db(dir.filePath(u"probe.db"_s), SqliteDatabase::Mode::Create);
        // Bytes and pattern are bound directly, with no table or column involved. If this fails,
        // the expectation is wrong for the SQLite in use; if only the checks further down fail,
        // the search is.
        SqliteStatement probe(db, u"SELECT ?1 GLOB ?2"_s);
        probe.bindUtf8(1, bytes);
        probe.bindText(2, likeToGlob(fio));
        QVERIFY(probe.step());
        QCOMPARE(probe.int64(0) == 1, matches);
    }

    // With the pattern's letters kept a byte each (another value holds them
    // well-formed) and without.
    QString letters = fio;
    // What is left are the characters to look for: "%А_" gives "А", and "%_" gives an empty
    // string, which is then stored as an empty name.
    letters.remove(u'%').remove(u'_');
    for (const bool withLetters : {false, true}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"gphones.db"_s);
        const QList<Row> rows = {
            {u"ЖИВАГО"_s, u"У"_s, u"1"_s, u"plain"_s, u"1"_s},
            {withLetters ? Value(letters) : Value(u"Я"_s), u"У"_s, u"1"_s, u"letters"_s, u"1"_s},
        };
        writeTable(path, u"gphones"_s, test::declaredColumns(engine::tables::Town), rows,
                   {u"INSERT INTO gphones (Fio, Kv) VALUES (CAST(X'%1' AS TEXT), 'bytes')"_s.arg(
                       QString::fromLatin1(bytes.toHex()))});
        // Both passes belong to one data row, so init() does not run between them.
        ColumnCache::instance().clear();
        Query query(templates::TownSearch);
        query.setDirectory(dir.path());
        query.prepare();
        const QStringList rowsFound = found(query, fio, u"%"_s);
        // Shows that the column was read into memory. Without this check, a search left wholly to
        // SQLite would pass too and prove nothing.
        QVERIFY(ColumnCache::instance().memoryUsed() > 0);
        QCOMPARE(rowsFound.contains(u"bytes"_s), matches);
        QCOMPARE(rowsFound, expected(path, fio, u"%"_s));
    }
}

void ContainsSearchTest::prefixFromAnIndexBesideTheColumn_data()
{
    QTest::addColumn<QString>("houseType");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("text, indexed") << u"TEXT"_s << true;
    QTest::newRow("no affinity, indexed") << QString() << true;
    QTest::newRow("text, no index") << u"TEXT"_s << false;
}

void ContainsSearchTest::prefixFromAnIndexBesideTheColumn()
{
    QFETCH(QString, houseType);
    QFETCH(bool, indexed);
    // An overlong "Ѐ" in both the name and the house, searched with "%Ѐ" and the
    // house "Ѐ%": SQLite serves the house from the index by the range of its bytes,
    // where the overlong form is not. The column in memory must change nothing.
    QTemporaryDir dir;
    // "Ѐ" is D0 80 in UTF-8, so the house prefix covers the bytes from D0 80 up to, but not
    // including, D0 81. The overlong E0 90 80 sorts after that range, though GLOB reads it as the
    // same letter.
    const QString path = dir.filePath(u"gphones.db"_s);
    const QList<Row> rows = {{u"Ѐ"_s, u"У"_s, u"Ѐ1"_s, u"plain"_s, u"1"_s}};
    QStringList extra = {u"INSERT INTO gphones (Fio, Dom, Kv) VALUES "
                         u"(CAST(X'E09080' AS TEXT), CAST(X'E09080' AS TEXT), 'overlong')"_s};
    if (indexed)
        extra.append(u"CREATE INDEX gphones_Dom ON gphones(Dom)"_s);
    writeTable(path, u"gphones"_s, u"Fio TEXT, Ul TEXT, Dom %1, Kv TEXT, Tel TEXT"_s.arg(houseType), rows, extra);

    const QList<QString> patterns = {u"%Ѐ"_s, u"%"_s, u"%"_s, u"Ѐ%"_s, u"%"_s};
    // Turns row ids into flats in the order of the ids, over a connection of its own. An id with
    // no row gives an empty string, which shows up in the comparison.
    auto kvOf = [&](const RowIds &ids) {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
        QStringList flats;
        for (qint64 i = 0; i < ids.size(); ++i) {
            SqliteStatement kv(db, u"SELECT Kv FROM gphones WHERE rowid = ?1"_s);
            kv.bindInt64(1, ids.at(i));
            flats.append(kv.step() ? kv.text(0).value_or(QString()) : QString());
        }
        return flats;
    };
    const QueryTemplate town = QueryTemplate::parse(templates::TownSearch);
    RowIds fromMemory;
    {
        TableConnection table(path, town);
        table.select(patterns, fromMemory);
        QVERIFY(ColumnCache::instance().memoryUsed() > 0);
    }
    // The budget alone might leave the column already read in use, so the cache is emptied as
    // well. The check on memoryUsed() inside the block confirms that this second result came from
    // SQLite.
    ColumnCache::instance().clear();
    ColumnCache::instance().setBudget(0);
    RowIds fromSqlite;
    {
        TableConnection table(path, town);
        table.select(patterns, fromSqlite);
        QCOMPARE(ColumnCache::instance().memoryUsed(), 0);
    }
    QCOMPARE(kvOf(fromMemory), kvOf(fromSqlite));
    QCOMPARE(kvOf(fromMemory),
             test::globSelect(path, u"gphones"_s, u"Kv"_s, {{u"Fio"_s, patterns[0]}, {u"Dom"_s, patterns[3]}}));
    // Without an index GLOB reads the overlong form as the letter.
    if (!indexed)
        QCOMPARE(kvOf(fromMemory), (QStringList{u"plain"_s, u"overlong"_s}));
}

// "%" and "_" are one byte each. "%" with 25,000 "Ж" makes 50,001 bytes and is refused; 24,999 of
// them between two "%" make exactly 50,000 and pass. "%_" 25,001 times is 50,002 bytes, refused
// although it has no letters.
void ContainsSearchTest::patternLongerThanSqliteTakes_data()
{
    QTest::addColumn<QString>("fio");
    QTest::addColumn<bool>("refused");
    // SQLite takes GLOB patterns of up to 50,000 bytes: "Ж" is two of them.
    QTest::newRow("contains, too long") << u"%"_s + QString(25000, u'Ж') << true;
    QTest::newRow("prefix, too long") << QString(25000, u'Ж') + u"%"_s << true;
    QTest::newRow("%_ repeated") << u"%_"_s.repeated(25001) << true;
    QTest::newRow("contains, at the limit") << u"%"_s + QString(24999, u'Ж') + u"%"_s << false;
    QTest::newRow("prefix, under the limit") << QString(24999, u'Ж') + u"%"_s << false;
}

void ContainsSearchTest::patternLongerThanSqliteTakes()
{
    QFETCH(QString, fio);
    QFETCH(bool, refused);
    // The windows and the tool share the refusal: a message of ours, never SQLite's own.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gphones.db"_s);
    writeTown(path, Ids::Dense, true);
    TableConnection table(path, QueryTemplate::parse(templates::TownSearch));
    RowIds ids;
    if (!refused) {
        table.select(townPatterns(fio), ids);
        // The search must run to its end without an exception. No name holds that many "Ж", so it
        // finds nothing.
        QCOMPARE(ids.size(), 0);
        return;
    }
    try {
        table.select(townPatterns(fio), ids);
        // Reached only if select() returns, which would mean that the pattern was accepted. An
        // exception of another type is not caught here and fails the test as well.
        QFAIL("a pattern longer than SQLite takes was searched");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().startsWith(u"Слишком длинный текст для поиска"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"50 000"_s), qPrintable(error.message()));
    }
}

// No window is opened, so an application without a GUI is enough. It still provides the event loop
// that the background searches need to report back.
QTEST_GUILESS_MAIN(ContainsSearchTest)
#include "contains_search_test.moc"
