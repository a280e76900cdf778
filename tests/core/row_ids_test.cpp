/*
 * Feeds ids to RowIds in random order and checks that they come back sorted, by position and by
 * value. The collecting path runs beginCollecting with the bounds, add for each id, then
 * finishCollecting before the result is read. A separate path fills the object with assignRange,
 * with no collecting at all.
 */
#include "core/row_ids.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace abonentary;

class RowIdsTest : public QObject {
    Q_OBJECT
private slots:
    void keepsTableOrder_data();
    void keepsTableOrder();
    void largeResultStaysSmall();
    void rangeFindsItsIds();
};

void RowIdsTest::keepsTableOrder_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("every"); // one id in so many of the range

    // QtTest checks each value's type against its column, so the bounds need the qint64 casts. A
    // step of 5000 gives 20 ids, from 1 to 95001; the step of 3 below gives 33334.
    QTest::newRow("few ids: a list") << qint64(1) << qint64(100000) << 5000;
    QTest::newRow("many ids: a bitmap") << qint64(1) << qint64(100000) << 3;
    QTest::newRow("every id of the range") << qint64(7) << qint64(70006) << 1;
    QTest::newRow("negative ids") << qint64(-5000) << qint64(5000) << 2;
    QTest::newRow("one id") << qint64(42) << qint64(42) << 1;
}

void RowIdsTest::keepsTableOrder()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, every);

    std::vector<qint64> ids;
    for (qint64 id = first; id <= last; id += every)
        ids.push_back(id);
    std::vector<qint64> shuffled = ids;
    // The ids arrive in no useful order, so ascending positions can only come from RowIds itself.
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());

    RowIds result;
    result.beginCollecting(first, last);
    for (qint64 id : shuffled)
        result.add(id);
    result.finishCollecting();
    QCOMPARE(result.size(), qint64(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        if (result.at(qint64(i)) != ids[i])
            QFAIL(qPrintable(
                QStringLiteral("position %1: %2 instead of %3").arg(i).arg(result.at(qint64(i))).arg(ids[i])));
    }
    // With a single id in the result, head(3) holds just that one.
    const RowIds head = result.head(3);
    QCOMPARE(head.size(), std::min<qint64>(3, result.size()));
    for (qint64 i = 0; i < head.size(); ++i)
        QCOMPARE(head.at(i), ids[size_t(i)]);

    // Every id is found at its position; the ids between them and around the range are not there.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (result.indexOf(ids[i]) != qint64(i))
            QFAIL(
                qPrintable(QStringLiteral("id %1 at %2 instead of %3").arg(ids[i]).arg(result.indexOf(ids[i])).arg(i)));
        // With a step of 1 the next number is usually an id itself, so the gap check is skipped.
        if (every > 1 && result.indexOf(ids[i] + 1) != -1)
            QFAIL(qPrintable(QStringLiteral("id %1 is found though it was never added").arg(ids[i] + 1)));
    }
    QCOMPARE(result.indexOf(first - 1), qint64(-1));
    QCOMPARE(result.indexOf(last + 1), qint64(-1));
    QCOMPARE(head.indexOf(ids.front()), qint64(0));
    if (ids.size() > 3)
        QCOMPARE(head.indexOf(ids[3]), qint64(-1));
}

void RowIdsTest::largeResultStaysSmall()
{
    // Nine of ten ids of a ten-million range: about a bit a row, not eight bytes.
    RowIds result;
    result.beginCollecting(1, 10'000'000);
    for (qint64 id = 1; id <= 10'000'000; ++id) {
        if (id % 10 != 0)
            result.add(id);
    }
    result.finishCollecting();
    QCOMPARE(result.size(), qint64(9'000'000));
    // Ten million bits take 1.25 million bytes, which fits the limit; 9 million ids of eight bytes
    // would take 72 million.
    QVERIFY2(result.memoryUsed() < 2'000'000, qPrintable(QString::number(result.memoryUsed())));
    QCOMPARE(result.at(0), qint64(1));
    QCOMPARE(result.at(8), qint64(9));
    // Id 10 was left out, so position 9 holds 11.
    QCOMPARE(result.at(9), qint64(11));
    QCOMPARE(result.at(8'999'999), qint64(9'999'999));
}

void RowIdsTest::rangeFindsItsIds()
{
    RowIds range;
    // The second argument is a count: 5 ids from 10 are 10 to 14.
    range.assignRange(10, 5);
    QCOMPARE(range.indexOf(10), qint64(0));
    QCOMPARE(range.indexOf(14), qint64(4));
    QCOMPARE(range.indexOf(9), qint64(-1));
    QCOMPARE(range.indexOf(15), qint64(-1));
    range.clear();
    QCOMPARE(range.indexOf(10), qint64(-1));
}

QTEST_GUILESS_MAIN(RowIdsTest)
#include "row_ids_test.moc"
