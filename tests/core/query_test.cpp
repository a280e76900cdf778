#include "core/engine_error.h"
#include "core/query.h"
#include "engine/query_templates.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using test::writeTable;
using Value = test::FixtureValue;
using Row = test::FixtureRow;

const QString TownColumns = test::declaredColumns(engine::tables::Town);

// Town rows whose phone column holds the row's number, so that a result can be
// compared by position in the table.
QList<Row> numberedTownRows(const QList<Value> &names)
{
    QList<Row> rows;
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append({names[i], u"УЛ"_s, u"1"_s, u"2"_s, QString::number(i)});
    return rows;
}

const QStringList TownIndexes = {u"CREATE INDEX gphones_fio ON gphones(Fio)"_s,
                                 u"CREATE INDEX gphones_tel ON gphones(Tel)"_s,
                                 u"CREATE INDEX gphones_ul ON gphones(Ul)"_s};

void bindTown(Query &query, const QString &fio, const QString &tel = u"%"_s, const QString &ul = u"%"_s,
              const QString &dom = u"%"_s, const QString &kv = u"%"_s)
{
    query.bindText(u"Name_param"_s, fio);
    query.bindText(u"Name_param5"_s, tel);
    query.bindText(u"Name_param2"_s, ul);
    query.bindText(u"Name_param3"_s, dom);
    query.bindText(u"Name_param4"_s, kv);
}

QList<Value> column(const Query &query, const QString &name)
{
    QList<Value> values;
    const int index = query.columnIndex(name);
    for (int row = 0; row < query.rowCount(); ++row)
        values.append(query.valueAt(row, index));
    return values;
}

QStringList fileNames(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class QueryTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void likeSemantics_data();
    void likeSemantics();
    void rowsInTableOrder_data();
    void rowsInTableOrder();
    void emptyTable();
    void backgroundNewSearchCancelsRunning();
    void backgroundCloseCancels();
    void backgroundFirstRowsThenAll();
    void backgroundQueryDestroyedMidSearch();
    void criteriaCombine();
    void navigation();
    void valueByColumnName();
    void preparedStateSurvivesClose();
    void missingParameter();
    void badTable_data();
    void badTable();
    void damagedFile_data();
    void damagedFile();
    void neverCreatesOrWrites_data();
    void neverCreatesOrWrites();

private:
    test::ScratchWorkingDir m_dir;
};

void QueryTest::init()
{
    QVERIFY(m_dir.enter());
}

void QueryTest::cleanup()
{
    m_dir.leave();
}

// Table order: the index on Fio orders several of these differently.
static const QList<Value> LikeNames = {
    u"ИВАНОВА"_s,     // 0
    u"ИВАНОВ"_s,      // 1
    u"иванов"_s,      // 2
    u"Иванов"_s,      // 3
    u"IVANOV"_s,      // 4
    u"ivanov"_s,      // 5
    u"А*Б"_s,         // 6
    u"А?Б"_s,         // 7
    u"А[Б]"_s,        // 8
    u"АЖБ"_s,         // 9
    std::nullopt,     // 10 blank, stored as NULL
    u""_s,            // 11 blank, stored as empty text
    u"ЁЛКА"_s,        // 12
    u"ЕЛКА"_s,        // 13
    u"Ж"_s,           // 14
    u"ЖЖ"_s,          // 15
    u"ИВАНОВ ИВАН"_s, // 16
    u"A_B"_s,         // 17
    u"100%"_s,        // 18
    u"ABC"_s,         // 19
    u"АБВ"_s,         // 20
};

void QueryTest::likeSemantics_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<int>>("rows");

    QList<int> all;
    for (int i = 0; i < LikeNames.size(); ++i)
        all.append(i);

    QTest::newRow("prefix") << u"ИВАНОВ%"_s << QList<int>{0, 1, 16};
    QTest::newRow("exact") << u"ИВАНОВ"_s << QList<int>{1};
    QTest::newRow("trailing space counts") << u"ИВАНОВ %"_s << QList<int>{16};
    QTest::newRow("lower-case cyrillic") << u"иван%"_s << QList<int>{2};
    QTest::newRow("mixed-case cyrillic") << u"Иван%"_s << QList<int>{3};
    QTest::newRow("upper-case latin") << u"IVANOV"_s << QList<int>{4};
    QTest::newRow("lower-case latin") << u"ivanov"_s << QList<int>{5};
    QTest::newRow("latin prefix") << u"A%"_s << QList<int>{17, 19};
    QTest::newRow("latin case") << u"a%"_s << QList<int>{};
    QTest::newRow("contains") << u"%ВАН%"_s << QList<int>{0, 1, 16};
    QTest::newRow("contains lower case") << u"%ван%"_s << QList<int>{2, 3};
    QTest::newRow("ends with") << u"%Б"_s << QList<int>{6, 7, 9};
    QTest::newRow("underscore inside") << u"И_АНОВ"_s << QList<int>{1};
    QTest::newRow("one cyrillic character") << u"_"_s << QList<int>{14};
    QTest::newRow("two cyrillic characters") << u"__"_s << QList<int>{15};
    QTest::newRow("underscore for Ё") << u"_ЛКА"_s << QList<int>{12, 13};
    QTest::newRow("Ё is not Е") << u"Ё%"_s << QList<int>{12};
    QTest::newRow("Е is not Ё") << u"Е%"_s << QList<int>{13};
    QTest::newRow("underscore between") << u"А_Б"_s << QList<int>{6, 7, 9};
    QTest::newRow("literal star") << u"А*Б"_s << QList<int>{6};
    QTest::newRow("literal question mark") << u"А?Б"_s << QList<int>{7};
    QTest::newRow("literal brackets") << u"А[Б]"_s << QList<int>{8};
    QTest::newRow("literal bracket then percent") << u"А[%"_s << QList<int>{8};
    QTest::newRow("star alone is literal") << u"*"_s << QList<int>{};
    QTest::newRow("question mark alone is literal") << u"?"_s << QList<int>{};
    QTest::newRow("bracket class is literal") << u"[Ж]"_s << QList<int>{};
    QTest::newRow("percent in a prefix") << u"100%"_s << QList<int>{18};
    QTest::newRow("latin underscore") << u"A_B"_s << QList<int>{17};
    QTest::newRow("percent alone matches blanks") << u"%"_s << all;
    QTest::newRow("double percent matches blanks") << u"%%"_s << all;
    QTest::newRow("letter then percent skips blanks") << u"А%"_s << QList<int>{6, 7, 8, 9, 20};
    QTest::newRow("underscore skips blanks")
        << u"_%"_s << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    QTest::newRow("no match") << u"ЯЯЯ%"_s << QList<int>{};
}

void QueryTest::likeSemantics()
{
    QFETCH(QString, pattern);
    QFETCH(QList<int>, rows);

    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, numberedTownRows(LikeNames), TownIndexes);
    Query query(templates::TownSearch);
    bindTown(query, pattern);
    query.open();

    QList<Value> expected;
    for (int row : rows)
        expected.append(QString::number(row));
    QCOMPARE(column(query, u"Tel"_s), expected);
    QCOMPARE(query.rowCount(), rows.size());
}

void QueryTest::rowsInTableOrder_data()
{
    QTest::addColumn<QString>("fio");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QList<qint64>>("rowIds");
    QTest::addColumn<QStringList>("expected");

    // Row ids given out of insertion order and with gaps; table order is row id order.
    const QList<qint64> ids = {50, 7, 20, 3, 8};
    QTest::newRow("all rows, gaps in the ids")
        << u"%"_s << u"%"_s << ids << QStringList{u"АВ"_s, u"БА"_s, u"ВА"_s, u"ББ"_s, u"АБ"_s};
    QTest::newRow("prefix by index") << u"А%"_s << u"%"_s << ids << QStringList{u"АВ"_s, u"АБ"_s};
    QTest::newRow("phone by index") << u"%"_s << u"5%"_s << ids << QStringList{u"АВ"_s, u"ВА"_s, u"ББ"_s, u"АБ"_s};
    QTest::newRow("two indexed criteria") << u"Б%"_s << u"5-1%"_s << ids << QStringList{u"ББ"_s};
    QTest::newRow("all rows, dense ids from 100") << u"%"_s << u"%"_s << QList<qint64>{100, 101, 102, 103, 104}
                                                  << QStringList{u"АБ"_s, u"БА"_s, u"ББ"_s, u"АВ"_s, u"ВА"_s};
    constexpr qint64 Lowest = std::numeric_limits<qint64>::min(), Highest = std::numeric_limits<qint64>::max();
    QTest::newRow("all rows, ids spanning the 64-bit range")
        << u"%"_s << u"%"_s << QList<qint64>{Highest, 0, Lowest, -1, 1}
        << QStringList{u"ББ"_s, u"АВ"_s, u"БА"_s, u"ВА"_s, u"АБ"_s};
    QTest::newRow("all rows, dense ids at the top of the range")
        << u"%"_s << u"%"_s << QList<qint64>{Highest - 4, Highest - 3, Highest - 2, Highest - 1, Highest}
        << QStringList{u"АБ"_s, u"БА"_s, u"ББ"_s, u"АВ"_s, u"ВА"_s};
    QTest::newRow("all rows, dense ids at the bottom of the range")
        << u"%"_s << u"%"_s << QList<qint64>{Lowest, Lowest + 1, Lowest + 2, Lowest + 3, Lowest + 4}
        << QStringList{u"АБ"_s, u"БА"_s, u"ББ"_s, u"АВ"_s, u"ВА"_s};
}

void QueryTest::rowsInTableOrder()
{
    QFETCH(QString, fio);
    QFETCH(QString, tel);
    QFETCH(QList<qint64>, rowIds);
    QFETCH(QStringList, expected);

    // Inserted in this order under the given ids.
    const QList<Row> rows = {
        {u"АБ"_s, u"УЛ"_s, u"1"_s, u"1"_s, u"5-20-00"_s}, {u"БА"_s, u"УЛ"_s, u"1"_s, u"1"_s, u"4-00-00"_s},
        {u"ББ"_s, u"УЛ"_s, u"1"_s, u"1"_s, u"5-11-11"_s}, {u"АВ"_s, u"УЛ"_s, u"1"_s, u"1"_s, u"5-30-00"_s},
        {u"ВА"_s, u"УЛ"_s, u"1"_s, u"1"_s, u"5-99-99"_s},
    };
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, rows, TownIndexes, rowIds);
    Query query(templates::TownSearch);
    bindTown(query, fio, tel);
    query.open();
    QList<Value> wanted;
    for (const QString &name : expected)
        wanted.append(name);
    QCOMPARE(column(query, u"Fio"_s), wanted);

    // The same rows found in a worker, and streamed from one statement.
    QSignalSpy finished(&query, &Query::searchFinished);
    query.openInBackground(1);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(query.isComplete());
    QCOMPARE(column(query, u"Fio"_s), wanted);
    QList<Value> streamed;
    const int fioColumn = query.columnIndex(u"Fio"_s);
    const qint64 count = query.forEachRow([&](const QByteArrayView *values, int) {
        streamed.append(values[fioColumn].isNull() ? Value() : Value(QString::fromUtf8(values[fioColumn])));
    });
    QCOMPARE(count, qint64(wanted.size()));
    QCOMPARE(streamed, wanted);
}

// Enough rows that a scan of them is still running when the next search starts.
static QList<Row> manyTownRows()
{
    QList<Row> rows;
    for (int i = 0; i < 20000; ++i)
        rows.append({i % 2 ? u"АБ"_s : u"БВ"_s, u"УЛ"_s, QString::number(i % 97), u"1"_s, QString::number(i)});
    return rows;
}

void QueryTest::backgroundNewSearchCancelsRunning()
{
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, manyTownRows(), TownIndexes);
    Query query(templates::TownSearch);
    QSignalSpy finished(&query, &Query::searchFinished);
    QSignalSpy failed(&query, &Query::searchFailed);
    // Each new search replaces the one before, whether that one has finished or not.
    for (const QString &house : {u"1%"_s, u"2%"_s, u"%"_s, u"50"_s}) {
        bindTown(query, u"%"_s, u"%"_s, u"%"_s, house);
        query.openInBackground(10);
    }
    QTRY_VERIFY(!query.isSearching());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(query.isComplete());
    QStringList phones;
    for (int i = 50; i < 20000; i += 97)
        phones.append(QString::number(i));
    QList<Value> wanted(phones.cbegin(), phones.cend());
    QCOMPARE(column(query, u"Tel"_s), wanted);
}

void QueryTest::backgroundCloseCancels()
{
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, manyTownRows(), TownIndexes);
    Query query(templates::TownSearch);
    QSignalSpy finished(&query, &Query::searchFinished);
    QSignalSpy failed(&query, &Query::searchFailed);
    bindTown(query, u"%"_s, u"%"_s, u"%"_s, u"1%"_s);
    query.openInBackground();
    query.close();
    QVERIFY(!query.isSearching());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!query.isActive());
    QCOMPARE(query.rowCount(), 0);
}

void QueryTest::backgroundFirstRowsThenAll()
{
    // Ids with gaps, so that even every row is a scan, not a range.
    const QList<Row> rows = manyTownRows().mid(0, 3000);
    QList<qint64> ids;
    for (qsizetype i = 0; i < rows.size(); ++i)
        ids.append(i * 3 + 1);
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, rows, TownIndexes, ids);
    Query query(templates::TownSearch);
    QList<int> shown; // the row count at each reset, complete or not
    QList<bool> complete;
    connect(&query, &RowSource::resultReset, this, [&] {
        shown.append(query.rowCount());
        complete.append(query.isComplete());
    });
    bindTown(query, u"%"_s, u"%"_s, u"%"_s, u"1%"_s);
    query.openInBackground(5);
    QTRY_VERIFY(!query.isSearching());
    QCOMPARE(complete, (QList<bool>{false, true}));
    QCOMPARE(shown.first(), 5);
    const QList<Value> found = column(query, u"Tel"_s);
    query.open();
    QCOMPARE(shown.last(), query.rowCount());
    QCOMPARE(found, column(query, u"Tel"_s));
}

void QueryTest::backgroundQueryDestroyedMidSearch()
{
    // A worker that finishes after its query is gone posts to nothing that is gone: queries
    // destroyed while their searches run on, every worker then let finish and its posts run.
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, manyTownRows(), TownIndexes);
    for (int i = 0; i < 50; ++i) {
        auto query = std::make_unique<Query>(templates::TownSearch);
        bindTown(*query, u"%"_s, u"%"_s, u"%"_s, u"%1"_s);
        query->openInBackground(1 + i % 3);
        if (i % 2)
            QTRY_VERIFY(query->isActive() || !query->isSearching());
        query.reset();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void QueryTest::emptyTable()
{
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, {}, TownIndexes);
    Query query(templates::TownSearch);
    for (const QString &pattern : {u"%"_s, u"А%"_s, u"%"_s}) {
        query.close();
        bindTown(query, pattern);
        query.open();
        QVERIFY(query.isActive());
        QCOMPARE(query.rowCount(), 0);
        QCOMPARE(query.currentRow(), -1);
    }
}

void QueryTest::criteriaCombine()
{
    // A blank flat passes only a flat criterion that is "%" alone; the others still narrow.
    const QList<Row> rows = {
        {u"ПЕТРОВ"_s, u"ЛЕСНАЯ"_s, u"12"_s, std::nullopt, u"5-23-45"_s},
        {u"ПЕТРОВ"_s, u"ЛЕСНАЯ"_s, u"12"_s, u"3"_s, u"5-23-46"_s},
        {u"ПЕТРОВА"_s, u"МИРА"_s, u"12А"_s, u""_s, u"2-11-00"_s},
        {u"СИДОРОВ"_s, u"ЛЕСНАЯ"_s, u"1"_s, u"12"_s, u"5-23-47"_s},
    };
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, rows, TownIndexes);
    Query query(templates::TownSearch);

    struct Case {
        QString fio, tel, ul, dom, kv;
        QList<Value> phones;
    };
    const QList<Case> cases = {
        {u"%"_s, u"%"_s, u"%"_s, u"%"_s, u"%"_s, {u"5-23-45"_s, u"5-23-46"_s, u"2-11-00"_s, u"5-23-47"_s}},
        {u"ПЕТРОВ%"_s, u"%"_s, u"%"_s, u"%"_s, u"%"_s, {u"5-23-45"_s, u"5-23-46"_s, u"2-11-00"_s}},
        {u"ПЕТРОВ%"_s, u"%"_s, u"%"_s, u"%"_s, u"3%"_s, {u"5-23-46"_s}},
        {u"%"_s, u"5-23%"_s, u"ЛЕС%"_s, u"1%"_s, u"%"_s, {u"5-23-45"_s, u"5-23-46"_s, u"5-23-47"_s}},
        {u"%"_s, u"5-23%"_s, u"ЛЕС%"_s, u"12%"_s, u"%"_s, {u"5-23-45"_s, u"5-23-46"_s}},
        {u"%"_s, u"%"_s, u"%"_s, u"12%"_s, u"%"_s, {u"5-23-45"_s, u"5-23-46"_s, u"2-11-00"_s}},
        {u"%"_s, u"%"_s, u"%"_s, u"12а%"_s, u"%"_s, {}},
        {u"%"_s, u"%"_s, u"МИРА"_s, u"%"_s, u"%"_s, {u"2-11-00"_s}},
    };
    for (const Case &c : cases) {
        query.close();
        bindTown(query, c.fio, c.tel, c.ul, c.dom, c.kv);
        query.open();
        QCOMPARE(column(query, u"Tel"_s), c.phones);
    }
}

void QueryTest::navigation()
{
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, numberedTownRows({u"А"_s, u"Б"_s, u"В"_s, u"Г"_s}),
               TownIndexes);
    Query query(templates::TownSearch);
    QCOMPARE(query.currentRow(), -1);
    QCOMPARE(query.rowCount(), 0);

    QSignalSpy resets(&query, &RowSource::resultReset);
    bindTown(query, u"%"_s);
    query.open();
    QCOMPARE(resets.size(), 1);
    QVERIFY(query.isActive());
    QCOMPARE(query.rowCount(), 4);
    QCOMPARE(query.currentRow(), 0);
    QCOMPARE(query.value(u"Fio"_s), Value(u"А"_s));

    query.next();
    QCOMPARE(query.value(u"Fio"_s), Value(u"Б"_s));
    query.last();
    QCOMPARE(query.currentRow(), 3);
    query.next(); // stays on the last row
    QCOMPARE(query.currentRow(), 3);
    query.prior();
    QCOMPARE(query.value(u"Fio"_s), Value(u"В"_s));
    query.first();
    query.prior(); // stays on the first row
    QCOMPARE(query.currentRow(), 0);

    query.close();
    QVERIFY(!query.isActive());
    QCOMPARE(query.rowCount(), 0);
    QCOMPARE(query.currentRow(), -1);
    QCOMPARE(query.value(u"Fio"_s), Value());
    QCOMPARE(query.valueAt(0, 0), Value());

    // An empty result has no current row and reads Null.
    bindTown(query, u"Я%"_s);
    query.open();
    QVERIFY(query.isActive());
    QCOMPARE(query.rowCount(), 0);
    QCOMPARE(query.currentRow(), -1);
    QCOMPARE(query.value(u"Fio"_s), Value());
    query.next();
    query.last();
    QCOMPARE(query.currentRow(), -1);
}

void QueryTest::valueByColumnName()
{
    const QList<Row> rows = {
        {u"ИВАНОВ"_s, std::nullopt, u""_s, u" "_s, u"5-23-45"_s},
    };
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, rows);
    Query query(templates::TownSearch);
    bindTown(query, u"%"_s);
    query.open();

    QCOMPARE(query.columnCount(), 5);
    QCOMPARE(query.columnName(4), u"Tel"_s);
    for (const QString &name : {u"Fio"_s, u"FIO"_s, u"fio"_s, u"fIO"_s})
        QCOMPARE(query.value(name), Value(u"ИВАНОВ"_s));
    QCOMPARE(query.value(u"Ul"_s), Value());  // NULL
    QCOMPARE(query.value(u"Dom"_s), Value()); // empty text is blank too
    QCOMPARE(query.value(u"Kv"_s), Value(u" "_s));
    QCOMPARE(query.value(u"Np"_s), Value()); // not a column of this query
    QCOMPARE(query.value(QString()), Value());
}

void QueryTest::preparedStateSurvivesClose()
{
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, numberedTownRows({u"АБ"_s, u"БВ"_s, u"АГ"_s, u"ВГ"_s}),
               TownIndexes);
    Query query(templates::TownSearch);
    QVERIFY(!query.isPrepared());
    query.prepare();
    QVERIFY(query.isPrepared());
    QVERIFY(!query.isActive());

    // The prepared query keeps its table: it goes on working after the file is gone.
    QVERIFY(QFile::remove(u"gphones.db"_s));
    const QList<std::pair<QString, QList<Value>>> searches = {
        {u"А%"_s, {u"0"_s, u"2"_s}},
        {u"%Г"_s, {u"2"_s, u"3"_s}},
        {u"%"_s, {u"0"_s, u"1"_s, u"2"_s, u"3"_s}},
        {u"Я"_s, {}},
        {u"А%"_s, {u"0"_s, u"2"_s}},
    };
    for (const auto &[pattern, phones] : searches) {
        query.close();
        QVERIFY(query.isPrepared());
        bindTown(query, pattern);
        query.open();
        QCOMPARE(column(query, u"Tel"_s), phones);
    }
    query.close();
    QVERIFY(query.isPrepared());

    // Unprepared, it looks for the file again.
    query.unprepare();
    QVERIFY(!query.isPrepared());
    QVERIFY_THROWS_EXCEPTION(EngineError, query.open());
    QVERIFY(!query.isActive());
}

void QueryTest::missingParameter()
{
    Query query(templates::OrganizationSearch);
    QCOMPARE(query.parameterNames(), (QStringList{u"Name_param"_s, u"Name_param1"_s}));
    writeTable(u"prphones.db"_s, u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
               {{u"ЗАВОД"_s, u"ПРИЕМНАЯ"_s, u"5-00-00"_s}});
    query.bindText(u"Name_param"_s, u"%"_s);
    try {
        query.open();
        QFAIL("opened with a parameter unbound");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"Name_param1"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"prphones.db"_s), qPrintable(error.message()));
    }
    QVERIFY(!query.isActive());

    query.bindText(u"Name_param1"_s, u"%"_s);
    query.open();
    QCOMPARE(query.rowCount(), 1);
}

void QueryTest::badTable_data()
{
    QTest::addColumn<std::function<void()>>("make");
    QTest::addColumn<QString>("mentioned"); // besides the file name

    const QString file = u"gphones.db"_s;
    auto writeText = [file](const QByteArray &bytes) {
        return [file, bytes] {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        };
    };
    QTest::newRow("missing file") << std::function<void()>([] {}) << QString();
    QTest::newRow("text file") << std::function<void()>(writeText("Fio,Ul,Dom,Kv,Tel\nА,Б,1,2,5-23-45\n")) << QString();
    QTest::newRow("empty file") << std::function<void()>(writeText({})) << QString();
    QTest::newRow("header only") << std::function<void()>(writeText(QByteArray("SQLite format 3\0", 16))) << QString();
    QTest::newRow("directory") << std::function<void()>([file] { QVERIFY(QDir().mkdir(file)); }) << QString();
    QTest::newRow("no such table") << std::function<void()>([file] {
        writeTable(file, u"other"_s, TownColumns, numberedTownRows({u"А"_s}));
    }) << QString();
    QTest::newRow("column missing") << std::function<void()>([file] {
        writeTable(file, u"gphones"_s, u"Fio TEXT, Ul TEXT, Dom TEXT, Tel TEXT"_s,
                   {{u"А"_s, u"Б"_s, u"1"_s, u"5-23-45"_s}});
    }) << u"Kv"_s;
    QTest::newRow("view instead of a table") << std::function<void()>([file] {
        writeTable(file, u"base"_s, TownColumns, numberedTownRows({u"А"_s}),
                   {u"CREATE VIEW gphones AS SELECT * FROM base"_s});
    }) << QString();
    // The header's text encoding field names UTF-16 (2, 3) or nothing known (7) for a UTF-8 file.
    for (const char encoding : {'\2', '\3', '\7'}) {
        QTest::addRow("damaged text encoding %d", int(encoding)) << std::function<void()>([file, encoding] {
            writeTable(file, u"gphones"_s, TownColumns, numberedTownRows({u"А"_s}));
            QFile out(file);
            QVERIFY(out.open(QIODevice::ReadWrite));
            QVERIFY(out.seek(59));
            QCOMPARE(out.write(&encoding, 1), qint64(1));
        }) << u"повреждён: в его заголовке испорчено поле кодировки"_s;
    }
    QTest::newRow("without rowid") << std::function<void()>([file] {
        writeTable(file, u"base"_s, TownColumns, numberedTownRows({u"А"_s}),
                   {u"CREATE TABLE gphones(Fio TEXT PRIMARY KEY, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT) WITHOUT ROWID"_s,
                    u"INSERT INTO gphones SELECT * FROM base"_s});
    }) << QString();
}

void QueryTest::badTable()
{
    QFETCH(std::function<void()>, make);
    QFETCH(QString, mentioned);
    make();

    Query query(templates::TownSearch);
    bindTown(query, u"%"_s);
    try {
        query.open();
        QFAIL("opened a table that is not ours");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"gphones.db"_s), qPrintable(error.message()));
        if (!mentioned.isEmpty())
            QVERIFY2(error.message().contains(mentioned), qPrintable(error.message()));
    }
    QVERIFY(!query.isActive());
    QVERIFY(!query.isPrepared());
}

void QueryTest::damagedFile_data()
{
    QTest::addColumn<qint64>("from"); // where the damage starts, in bytes
    QTest::addColumn<bool>("truncate");

    QTest::newRow("truncated after the first page") << qint64(4096) << true;
    QTest::newRow("truncated in the middle") << qint64(-2) << true;
    QTest::newRow("garbage pages") << qint64(2 * 4096) << false;
    QTest::newRow("garbage schema page") << qint64(100) << false;
    QTest::newRow("garbage in the middle") << qint64(-2) << false;
}

void QueryTest::damagedFile()
{
    QFETCH(qint64, from);
    QFETCH(bool, truncate);

    QList<Value> names;
    for (int i = 0; i < 3000; ++i)
        names.append(u"АБОНЕНТ %1"_s.arg(i * 7919 % 3000));
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, numberedTownRows(names), TownIndexes);
    QFile file(u"gphones.db"_s);
    const qint64 size = file.size();
    QVERIFY(size > 10 * 4096);
    if (from < 0)
        from = size / -from;
    if (truncate) {
        QVERIFY(file.resize(from));
    } else {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(from));
        QByteArray garbage(size - from, Qt::Uninitialized);
        quint32 state = 12345;
        for (char &byte : garbage) {
            state = state * 1103515245u + 12345u;
            byte = char(state >> 24);
        }
        file.write(garbage);
        file.close();
    }

    // Somewhere between preparing and reading the last value the damage must show
    // as an engine error naming the file; it must never crash.
    Query query(templates::TownSearch);
    const QStringList patterns = {u"%"_s, u"АБОНЕНТ 1%"_s, u"%7"_s};
    try {
        for (const QString &pattern : patterns) {
            query.close();
            bindTown(query, pattern, u"%"_s);
            query.open();
            for (int row = 0; row < query.rowCount(); ++row) {
                for (int column = 0; column < query.columnCount(); ++column)
                    query.valueAt(row, column);
            }
        }
        query.close();
        bindTown(query, u"%"_s, u"1%"_s);
        query.open();
        QFAIL("a damaged table read without an error");
    } catch (const EngineError &error) {
        QVERIFY2(error.message().contains(u"gphones.db"_s), qPrintable(error.message()));
    }
}

void QueryTest::neverCreatesOrWrites_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("plain table") << u"plain"_s;
    QTest::newRow("file left in WAL mode") << u"wal"_s;
    QTest::newRow("journal left beside it") << u"journal"_s;
    QTest::newRow("read-only file") << u"readonly"_s;
}

void QueryTest::neverCreatesOrWrites()
{
    QFETCH(QString, setup);

    // A missing table stays missing.
    {
        Query query(templates::TownSearch);
        bindTown(query, u"%"_s);
        QVERIFY_THROWS_EXCEPTION(EngineError, query.open());
        QVERIFY(fileNames(m_dir.path()).isEmpty());
    }

    QStringList extra = TownIndexes;
    if (setup == u"wal"_s)
        extra.append(u"PRAGMA journal_mode=WAL"_s);
    writeTable(u"gphones.db"_s, u"gphones"_s, TownColumns, numberedTownRows({u"А"_s, u"Б"_s, std::nullopt}), extra);
    if (setup == u"journal"_s) {
        QFile journal(u"gphones.db-journal"_s);
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(512, '\x5a'));
    }
    if (setup == u"readonly"_s)
        QVERIFY(QFile::setPermissions(u"gphones.db"_s, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    const QStringList namesBefore = fileNames(m_dir.path());
    const QByteArray bytesBefore = test::fileBytes(u"gphones.db"_s);
    const QDateTime modifiedBefore = QFileInfo(u"gphones.db"_s).lastModified();
    {
        Query query(templates::TownSearch);
        for (const QString &pattern : {u"%"_s, u"А%"_s, u"Я%"_s}) {
            query.close();
            bindTown(query, pattern);
            query.open();
            for (int row = 0; row < query.rowCount(); ++row)
                query.valueAt(row, 0);
            QCOMPARE(fileNames(m_dir.path()), namesBefore);
        }
        QCOMPARE(column(query, u"Tel"_s), QList<Value>{});
    }
    QCOMPARE(fileNames(m_dir.path()), namesBefore);
    QCOMPARE(test::fileBytes(u"gphones.db"_s), bytesBefore);
    QCOMPARE(QFileInfo(u"gphones.db"_s).lastModified(), modifiedBefore);
}

QTEST_GUILESS_MAIN(QueryTest)
#include "query_test.moc"
