/*
 * Checks the index builder against a slow, plain way of making the same index, and the index's
 * searches against plain scans of its arrays. Rows are kept as raw bytes; one path feeds them to
 * one or more builders and finishes these into a single index, the other decodes and folds whole
 * fields and sorts the words. Both sides are written out as lines of text in the same layout and
 * compared. The search tests build an index from generated rows, work out the hits from its parts
 * and compare row ids, ranks and order with what the index finds. Random rows come from fixed
 * seeds, so a failure can be repeated.
 */
#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/directory_text.h"
#include "core/engine_adapter.h"
#include "core/source_index.h"
#include "support/tables/table_fixture.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using Field = std::optional<QByteArray>; // nullopt: NULL

// A town row as the table holds it: the three text fields and the phone, as UTF-8 bytes.
struct Row {
    // The fields are bytes and not strings because some tests store text that is not valid UTF-8.
    // A row's id is separate from its position in the list, and the index's postings use the
    // position.
    qint64 rowId = 0;
    Field fio, street, house, phone;
};

// NULL stays apart from empty text, so the reference and the text way of adding rows see the same
// difference as the byte way.
std::optional<QString> textOf(const Field &field)
{
    return field ? std::optional<QString>(utf8KeepingByteOrderMarks(*field)) : std::nullopt;
}

// Copies the word by its length; the words of an index lie end to end with no zero between them.
QString wordOf(std::u16string_view word)
{
    return QStringView(word.data(), qsizetype(word.size())).toString();
}

// An index's arrays as lines of text, so that a difference shows where it is.
QStringList dump(const SourceIndexParts &parts)
{
    QStringList lines;
    QStringList rowIds;
    for (const qint64 rowId : parts.rowIds)
        rowIds.append(QString::number(rowId));
    lines.append(u"rows "_s + rowIds.join(u' '));
    // wordStart has one entry more than there are words, and word w runs from its own start to the
    // next. Words of 4 and 6 letters have the starts 0, 4, 10. The test w + 1 < size also holds
    // for an empty array, where size - 1 would wrap around.
    for (size_t w = 0; w + 1 < parts.wordStart.size(); ++w) {
        QString line = wordOf(std::u16string_view(parts.wordText.data() + parts.wordStart[w],
                                               parts.wordStart[w + 1] - parts.wordStart[w])) +
                       u':';
        // postingStart delimits a word's postings in the same manner, and the two posting arrays
        // are parallel: entry p is one occurrence, its row number and its place in the row.
        for (quint32 p = parts.postingStart[w]; p < parts.postingStart[w + 1]; ++p)
            line += u" %1/%2"_s.arg(parts.postingRows[p]).arg(parts.postingPlaces[p]);
        lines.append(line);
    }
    lines.append(u"digits "_s + QString::fromLatin1(parts.digits.data(), qsizetype(parts.digits.size())));
    QStringList starts;
    for (const quint32 start : parts.digitStart)
        starts.append(QString::number(start));
    lines.append(u"digit starts "_s + starts.join(u' '));
    QStringList numbers;
    // Written as key@row. numberKeys and numberRows are parallel as well, so an entry out of order
    // in either shows up here.
    for (size_t i = 0; i < parts.numberKeys.size(); ++i)
        numbers.append(u"%1@%2"_s.arg(parts.numberKeys[i]).arg(parts.numberRows[i]));
    lines.append(u"numbers "_s + numbers.join(u' '));
    QStringList longRows;
    for (const quint32 row : parts.longNumberRows)
        longRows.append(QString::number(row));
    lines.append(u"long numbers "_s + longRows.join(u' '));
    return lines;
}

// The index as the straightforward way makes it: each field decoded and folded as
// a whole, the words collected in a sorted map, the numbers sorted as pairs.
QStringList referenceDump(const QList<Row> &rows)
{
    // The map sorts words by their UTF-16 units, and the builder's words have to come in that same
    // order. Folding, word splitting and digit picking use the program's own functions, so this
    // reference checks how the index is put together and not those rules.
    std::map<std::u16string, std::vector<std::pair<quint32, quint32>>> words;
    QStringList rowIds;
    QByteArray digits;
    QStringList starts{u"0"_s};
    std::vector<std::pair<quint64, quint32>> numbers;
    QStringList longRows;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        rowIds.append(QString::number(row.rowId));
        // Places run on through the three fields and start again with each row: three words in the
        // name, one in the street and one in the house get 0, 1, 2, 3 and 4.
        quint32 place = 0;
        for (const Field *field : {&row.fio, &row.street, &row.house}) {
            const std::optional<QString> text = textOf(*field);
            // NULL and empty fields are passed over alike and take up no place.
            if (!text || text->isEmpty())
                continue;
            forEachWord(foldText(*text), [&](QStringView word) {
                // Words beyond LastRank all get LastRank, while the row goes on being read to its
                // end. A word that occurs twice in a row leaves two postings. Rows are visited in
                // order, so each word's postings are already sorted by row.
                words[std::u16string(word.utf16(), size_t(word.size()))].emplace_back(
                    quint32(r), std::min<quint32>(place, SourceIndex::LastRank));
                ++place;
            });
        }
        const std::optional<QString> phone = textOf(row.phone);
        const QByteArray own = phone ? digitsOf(*phone) : QByteArray();
        // A row adds its digits and a bar, even when it has no phone. The bar keeps a run of
        // digits from matching across two rows. Phones 5-23-45 and 2-52-34 give "52345|25234|"
        // with the starts 0, 6 and 12.
        digits += own + '|';
        starts.append(QString::number(digits.size()));
        // Numbers shorter than this are left out of both lists and can be found only through the
        // digits. Of the others, those that digitKey gives no key for are kept by row alone.
        if (own.size() >= DirectoryQuery::MinimumSuffixDigits) {
            if (const std::optional<quint64> key = SourceIndex::digitKey(std::string_view(own.data(), own.size())))
                numbers.emplace_back(*key, quint32(r));
            else
                longRows.append(QString::number(r));
        }
    }
    // Pairs sort by key and then by row, so rows that share a number stand in row order. The long
    // ones need no sorting, being collected in that order.
    std::sort(numbers.begin(), numbers.end());

    QStringList lines{u"rows "_s + rowIds.join(u' ')};
    for (const auto &[word, postings] : words) {
        QString line = wordOf(word) + u':';
        for (const auto &[row, place] : postings)
            line += u" %1/%2"_s.arg(row).arg(place);
        lines.append(line);
    }
    // From here the labels and their order must match dump() to the letter, since the two lists
    // are compared line by line.
    lines.append(u"digits "_s + QString::fromLatin1(digits));
    lines.append(u"digit starts "_s + starts.join(u' '));
    QStringList keyed;
    for (const auto &[key, row] : numbers)
        keyed.append(u"%1@%2"_s.arg(key).arg(row));
    lines.append(u"numbers "_s + keyed.join(u' '));
    lines.append(u"long numbers "_s + longRows.join(u' '));
    return lines;
}

// The view borrows the field's bytes, so the Row must outlive it. NULL and empty both become a
// view of length zero, in keeping with the reference, which indexes them alike.
QByteArrayView viewOf(const Field &field)
{
    return field ? QByteArrayView(*field) : QByteArrayView();
}

// The way a table is read: bytes straight from storage, to be decoded and folded by the builder.
// addTexts takes the overload for text that is already decoded, and both must lead to the same
// index.
void addBytes(SourceIndexBuilder &builder, const Row &row)
{
    const QByteArrayView texts[] = {viewOf(row.fio), viewOf(row.street), viewOf(row.house)};
    builder.addRow(row.rowId, texts, viewOf(row.phone));
}

void addTexts(SourceIndexBuilder &builder, const Row &row)
{
    const std::optional<QString> texts[] = {textOf(row.fio), textOf(row.street), textOf(row.house)};
    builder.addRow(row.rowId, texts, textOf(row.phone));
}

// The rows built in parts that begin at `cuts`, from their bytes.
QStringList builtDump(const QList<Row> &rows, const std::vector<qsizetype> &cuts)
{
    std::vector<std::unique_ptr<SourceIndexBuilder>> builders;
    std::vector<SourceIndexBuilder *> parts;
    // One part more than there are cuts: ten rows cut at 4 give rows 0 to 3 and 4 to 9. The cuts
    // must not decrease. Two equal ones, or a cut at either end, make a part without rows.
    for (size_t p = 0; p <= cuts.size(); ++p) {
        builders.push_back(std::make_unique<SourceIndexBuilder>());
        parts.push_back(builders.back().get());
        const qsizetype begin = p == 0 ? 0 : cuts[p - 1];
        const qsizetype end = p == cuts.size() ? rows.size() : cuts[p];
        for (qsizetype r = begin; r < end; ++r)
            addBytes(*builders.back(), rows[r]);
    }
    // The order of the parts decides the row numbers, as the rows of a later part are numbered
    // after those of the earlier ones. The finished index lives until this statement ends, so
    // dump() can read its parts.
    return dump(SourceIndexBuilder::finish(parts)->parts());
}

// Stops at the first zero byte. Rows with zero bytes inside are therefore made with QByteArray and
// an explicit length.
Field text(const char *utf8)
{
    return QByteArray(utf8);
}

// The length is in letters, not bytes: 5 gives "qЖqЖq", which takes 7 bytes. One- and two-byte
// letters alternate, so no long stretch is of a single kind.
QByteArray longWord(qsizetype length)
{
    QByteArray word;
    for (qsizetype i = 0; i < length; ++i)
        word += i % 2 ? "Ж" : "q";
    return word;
}

// There are at most 40 different words: 200 of them repeat each one five times, which gives a word
// several postings in one row.
QByteArray manyWords(int count)
{
    QByteArray words;
    for (int i = 0; i < count; ++i)
        words += "слово" + QByteArray::number(i % 40) + ' ';
    return words;
}

// Pieces of text that take each way through the folding, for rows made at random.
const QList<QByteArray> &pieces()
{
    // There is no comma after the byte order mark, so the mark and the word on the next line form
    // one piece. Several pieces are broken UTF-8 on purpose, such as a lead byte with nothing
    // after it, and what follows it in a row varies from one field to the next.
    static const QList<QByteArray> all = {
        "ИВАНОВ", "иванов", "Сёмин", "ЁЛКИН", "ёж", "Ленина", "12А", "12а", "д.5", "ул.Садовая,", "Smith",
        "o'Brien", "АБВabc", "Straße", "Αθήνα", "Ї", "ґ", "Ѐѐѝ", "И\xCC\x86", "А\xCC\x81ННА", "\xEF\xBB\xBF"
        "БОМ", "\xD0", "\xD0\x41", "\xC3\x28", "\xFF", QByteArray("A\0B", 3), "-", "--", "\"", "№7",
        "١٢٣٤٥", "１２３", "7-11-00", "8 (029) 123-45-67", "123456789012345678901", longWord(70)};
    return all;
}

Field randomField(QRandomGenerator &random)
{
    // One field in ten is NULL and one in ten is empty, on average. The rest have one to four
    // pieces, as the upper bound of bounded() is not included.
    const quint32 kind = random.bounded(10u);
    if (kind == 0)
        return std::nullopt;
    if (kind == 1)
        return QByteArray();
    QByteArray field;
    for (quint32 i = 0, count = random.bounded(1u, 5u); i < count; ++i) {
        // One separator out of space, comma, full stop and hyphen goes between two pieces, never
        // in front of the first.
        if (i > 0)
            field += " ,.-"[random.bounded(4u)];
        field += pieces()[random.bounded(int(pieces().size()))];
    }
    return field;
}

QList<Row> randomRows(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Row> rows;
    // The ids go up in threes from -1000, so they have gaps and are negative up to the 334th row.
    // The fields inside the braces are evaluated from left to right, so a seed gives the same rows
    // each time.
    for (int i = 0; i < count; ++i)
        rows.append({qint64(i) * 3 - 1000, randomField(random), randomField(random), randomField(random),
                     randomField(random)});
    return rows;
}

} // namespace

// Each _data slot fills the table of cases for the test of the same name, which runs once per row
// of it.
class SourceIndexBuilderTest : public QObject {
    Q_OBJECT
private slots:
    void matchesReference_data();
    void matchesReference();
    void randomRowsMatchReference_data();
    void randomRowsMatchReference();
    void directoryTableIsReadInHalves();
    void phoneRunsMatchPlainSearch_data();
    void phoneRunsMatchPlainSearch();
    void textWordsMatchPostings_data();
    void textWordsMatchPostings();
};

void SourceIndexBuilderTest::matchesReference_data()
{
    QTest::addColumn<QList<Row>>("rows");
    QTest::newRow("plain") << QList<Row>{
        {1, text("ИВАНОВ ИВАН ИВАНОВИЧ"), text("ЛЕНИНА"), text("12А"), text("5-23-45")},
        {2, text("ПЕТРОВ ИВАН"), text("ЛЕСНАЯ"), text("3"), text("2-52-34")}};
    QTest::newRow("lower case and yo") << QList<Row>{
        {1, text("сёмин пётр"), text("Ёлочная"), text("ё"), text("7-11-00")},
        {2, text("СЕМИН ПЕТР"), text("ЕЛОЧНАЯ"), text("е"), text("71100")}};
    QTest::newRow("Latin and mixed words") << QList<Row>{
        {1, text("Smith John"), text("AБВ abc"), text("12a"), text("+375 (29) 123-45-67")},
        {2, text("sMITH"), text("абвABC"), text("12А"), text("029 1234567")}};
    QTest::newRow("punctuation") << QList<Row>{
        {5, text("ОАО \"ЛЕСОПИЛКА\""), text("ул.Ленина,д.5"), text("--"), text("2/44/00")},
        {6, text("(ИП)  Петров-Водкин"), text("пр-т Мира;"), text("№7"), text("#")}};
    QTest::newRow("empty and NULL fields") << QList<Row>{
        {1, text(""), std::nullopt, text("   "), std::nullopt},
        {2, std::nullopt, text("ЗАРЕЧНАЯ"), std::nullopt, text("")},
        {3, text("ОДИН"), text(""), text("ДВА"), text("---")}};
    QTest::newRow("long words") << QList<Row>{{1, longWord(300), longWord(5), longWord(1000), text("1")}};
    // Row 1 has 310 words, meant to run past the last place that is told apart. The {} of the
    // second row are NULL fields.
    QTest::newRow("more words than places") << QList<Row>{
        {1, manyWords(200), manyWords(100), manyWords(10), text("12345")}, {2, manyWords(3), {}, {}, {}}};
    // The lengths run from 4 digits to 300. Rows 2 and 6 share a number, so the order within one
    // key is tested, and row 5 is that number again with two zeros in front.
    QTest::newRow("long and short numbers") << QList<Row>{
        {1, text("А"), {}, {}, text("1234")},
        {2, text("Б"), {}, {}, text("12345")},
        {3, text("В"), {}, {}, text("12345678901234567")},
        {4, text("Г"), {}, {}, text("123456789012345678")},
        {5, text("Д"), {}, {}, text("0012345")},
        {6, text("Е"), {}, {}, text("12345")},
        {7, text("Ж"), {}, {}, QByteArray(300, '7')}};
    QTest::newRow("digits of other scripts") << QList<Row>{
        {1, text("١٢٣"), {}, {}, text("٣٤٥٦٧")}, {2, text("x"), {}, {}, text("１２３４５６")}};
    QTest::newRow("marks and other letters") << QList<Row>{
        {1, text("И\xCC\x86ОД"), text("А\xCC\x81ННА"), text("Straße"), {}},
        {2, text("Αθήνα"), text("Їжак і ґанок"), text("Ѐ ѐ ѝ Ў"), {}},
        {3, text("ЙОД"), text("АННА"), text("STRASSE"), {}}};
    // The literals are split before a digit because a hex escape takes in as many hex digits as
    // follow: "\xBF12" would be a single, oversized escape.
    QTest::newRow("byte order marks") << QList<Row>{
        {1, text("\xEF\xBB\xBFИВАН"), text("\xEF\xBB\xBF"), text("\xEF\xBB\xBF\xEF\xBB\xBF" "12"), text("\xEF\xBB\xBF" "5-23-45")}};
    QTest::newRow("not UTF-8") << QList<Row>{
        {1, text("\xD0"), text("АБ\xD0\x41"), text("\xC3\x28 \xFF"), text("5\xFF" "23-45")},
        {2, text("\xD1\xA0"), text("\xE2\x82"), text("\x80"), text("\xD0" "12345")}};
    // Here the split is for the octal escape, which takes up to three digits: "\0345" would be
    // read as \034 and a 5. The lengths are given because the bytes contain zeros.
    QTest::newRow("zero bytes and controls") << QList<Row>{
        {1, QByteArray("AB\0CD", 5), text("A\tB\nC"), text("\x7F" "Z"), QByteArray("12\0" "345", 6)}};
}

void SourceIndexBuilderTest::matchesReference()
{
    QFETCH(QList<Row>, rows);
    const QStringList expected = referenceDump(rows);
    QCOMPARE(builtDump(rows, {}), expected);
    // Cut into parts anywhere, empty ones too, the whole is the same.
    for (qsizetype cut = 0; cut <= rows.size(); ++cut)
        QCOMPARE(builtDump(rows, {cut}), expected);
    QCOMPARE(builtDump(rows, {0, rows.size() / 2, rows.size()}), expected);
    // Rows given as texts (the phone book's way) are indexed alike.
    SourceIndexBuilder builder;
    for (const Row &row : rows)
        addTexts(builder, row);
    QCOMPARE(dump(builder.finish()->parts()), expected);
}

void SourceIndexBuilderTest::randomRowsMatchReference_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<std::vector<qsizetype>>("cuts");
    // The cuts fall within 4000 rows. The third case makes parts of 1000, 1999 and 1001 rows, so
    // unequal parts have to be joined too.
    QTest::newRow("one part") << 1u << std::vector<qsizetype>{};
    QTest::newRow("two parts") << 2u << std::vector<qsizetype>{1777};
    QTest::newRow("three parts") << 3u << std::vector<qsizetype>{1000, 2999};
}

void SourceIndexBuilderTest::randomRowsMatchReference()
{
    QFETCH(quint32, seed);
    QFETCH(std::vector<qsizetype>, cuts);
    const QList<Row> rows = randomRows(4000, seed);
    QCOMPARE(builtDump(rows, cuts), referenceDump(rows));
}

void SourceIndexBuilderTest::directoryTableIsReadInHalves()
{
    // Enough rows for the search to read the table in two halves side by side,
    // with row ids that leave gaps and go below zero, and stored values of every kind.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<Row> random = randomRows(70000, 7);
    QList<test::StoredRow> stored;
    QList<qint64> rowIds;
    QList<Row> rows;
    // NULL stays NULL whatever the kind. Otherwise the same bytes are stored as a blob for kind 0
    // and as text for the rest, and the index must not differ between the two.
    const auto storedOf = [](const Field &field, int kind) {
        if (!field)
            return test::StoredValue{};
        return test::StoredValue{kind == 0 ? test::StoredValue::Kind::Blob : test::StoredValue::Kind::Text, *field};
    };
    for (qsizetype i = 0; i < random.size(); ++i) {
        Row row = random[i];
        const int kind = int(i % 5);
        // The values follow the table's columns. The flat is NULL throughout, as the index takes
        // nothing from it and Row has no field for it. In every fifth row the name, house and
        // phone are blobs, while the street is always text.
        stored.append({storedOf(row.fio, kind), storedOf(row.street, 1), storedOf(row.house, kind),
                       test::StoredValue{}, storedOf(row.phone, kind)});
        rowIds.append(row.rowId);
        rows.append(row);
    }
    test::writeStoredTable(QDir(dir.path()).filePath(u"gphones.db"_s), u"gphones"_s,
                           test::declaredColumns(engine::tables::Town), stored, {}, rowIds);

    DirectorySearch search(dir.path());
    std::vector<std::pair<qint64, qint64>> progress;
    search.setBuildProgress([&](const DirectorySource &, qint64 read, qint64 total) { progress.emplace_back(read, total); });
    // The first question to the source builds its index. The query itself hardly matters; the
    // result is wanted for the index it carries.
    const std::optional<SourceResult> result =
        search.find(directorySources::Town, DirectoryQuery::parse(u"иванов"_s));
    QVERIFY(result && result->index);
    QCOMPARE(dump(result->index->parts()), referenceDump(rows));

    QVERIFY(!progress.empty());
    // The last report has to cover the whole table, and no report may show fewer rows read than
    // the one before it. Equal ones in a row are allowed.
    QCOMPARE(progress.back(), std::pair(qint64(rows.size()), qint64(rows.size())));
    QVERIFY(std::is_sorted(progress.begin(), progress.end(),
                           [](const auto &a, const auto &b) { return a.first < b.first; }));
}

void SourceIndexBuilderTest::phoneRunsMatchPlainSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("two digits") << u"52"_s;
    // A repeated digit overlaps itself in longer runs, and 5252 below can begin again halfway
    // through, so a scan that skips too far after a near miss is caught.
    QTest::newRow("one digit twice") << u"77"_s;
    QTest::newRow("three digits") << u"520"_s;
    QTest::newRow("four digits") << u"5252"_s;
}

void SourceIndexBuilderTest::phoneRunsMatchPlainSearch()
{
    QFETCH(QString, typed);
    // Numbers of every length up to a few dozen digits of a few kinds, so that runs fall at
    // every place of the scan's blocks and across them; the last row ends with the run.
    QRandomGenerator random(7);
    SourceIndexBuilder builder;
    const std::array<QByteArrayView, 3> noText{};
    const int rows = 3000;
    for (int r = 0; r < rows; ++r) {
        QByteArray phone;
        // Lengths go from 0 to 39. Only 0, 2, 5 and 7 occur, with 7 twice as likely, so the short
        // runs sought turn up often and near misses are frequent.
        for (quint32 i = 0, length = random.bounded(0u, 40u); i < length; ++i)
            phone += "02577"[random.bounded(5u)];
        if (r == rows - 1)
            phone += typed.toLatin1();
        // The phone is gone after this turn of the loop, so addRow must be done with its bytes
        // when it returns. The row has no words at all.
        builder.addRow(r + 1, noText, phone);
    }
    const std::shared_ptr<const SourceIndex> index = builder.finish();
    const SourceIndexParts &parts = index->parts();
    const std::string_view all(parts.digits.data(), parts.digits.size());
    const std::string needle = typed.toStdString();
    QList<QPair<qint64, int>> expected;
    for (size_t row = 0; row + 1 < parts.digitStart.size(); ++row) {
        const std::string_view digits = all.substr(parts.digitStart[row], parts.digitStart[row + 1] - parts.digitStart[row]);
        // The slice includes the row's closing bar, which no run of digits can match. The rank is
        // the place of the first match, held at LastRank, and the row id is the row number plus
        // one.
        if (const size_t at = digits.find(needle); at != std::string_view::npos)
            expected.append({qint64(row) + 1, int(std::min<size_t>(at, SourceIndex::LastRank))});
    }
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    // If the text were read as words, the index would take another path and the comparison would
    // say nothing about the scan.
    QCOMPARE(query.kind(), DirectoryQuery::Kind::Phone);
    const std::optional<std::vector<DirectoryHit>> hits = index->find(query);
    QVERIFY(hits);
    QList<QPair<qint64, int>> found;
    for (const DirectoryHit &hit : *hits)
        found.append({hit.rowId, hit.rank});
    // Guards against a sample with hardly any matches. The check after it makes sure that a run at
    // the very end of the digits is found.
    QVERIFY(expected.size() > 20);
    QCOMPARE(found.last().first, qint64(rows));
    QCOMPARE(found, expected);
}

void SourceIndexBuilderTest::textWordsMatchPostings_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("findsAny");
    QTest::newRow("a word of every row") << u"а"_s << true;
    QTest::newRow("a rare word") << u"дельта"_s << true;
    QTest::newRow("common, then rare") << u"альфа гамма"_s << true;
    QTest::newRow("rare, then common") << u"гамма альфа"_s << true;
    QTest::newRow("two common words") << u"бета вега"_s << true;
    QTest::newRow("three words, the rarest last") << u"бета вега гамма"_s << true;
    QTest::newRow("a rare word and a common one") << u"дельта бета"_s << true;
    // ДЕЛЬТА stands in rows 150, 450 and so on up to 1950, ГАММА in multiples of 40. The former
    // leave 10 when divided by 20 and the latter 0, so no row has both.
    QTest::newRow("two rare words sharing none") << u"дельта гамма"_s << false;
    QTest::newRow("a word and the street") << u"вега ленина"_s << true;
    // Typed in the Latin layout, these keys are "аль вег". That reading finds rows with АЛЬФА and
    // ВЕГА, while the letters as they stand find rows with FKMX and DTUY.
    QTest::newRow("two readings of two common words") << u"fkm dtu"_s << true;
    // Read as "га аль", this finds the 50 rows with ГАММА. No word begins with the Latin "uf", so
    // the other reading adds nothing.
    QTest::newRow("two readings, one of them finding rare rows") << u"uf fkm"_s << true;
}

void SourceIndexBuilderTest::textWordsMatchPostings()
{
    QFETCH(QString, typed);
    QFETCH(bool, findsAny);
    // Words from every row to a few in a hundred, in places that vary, so that a query
    // word's postings reach a large share of the rows or a small one, in either order.
    SourceIndexBuilder builder;
    const int rows = 2000;
    for (int r = 0; r < rows; ++r) {
        QList<QByteArray> words{"АЛЬФА"};
        // Each entry is a word, its period and the remainder at which it occurs: ГАММА is in 50 of
        // the 2000 rows and ДЕЛЬТА in 7.
        for (const auto &[word, every, at] : {std::tuple{"БЕТА", 2, 0}, {"ВЕГА", 5, 0}, {"ГАММА", 40, 0},
                                              {"ДЕЛЬТА", 300, 150}, {"FKMX", 7, 0}, {"DTUY", 3, 0}}) {
            if (r % every == at)
                words.append(word);
        }
        // Row 10 has АЛЬФА, БЕТА and ВЕГА. 10 % 3 is 1, so they become БЕТА ВЕГА АЛЬФА and the
        // places change from row to row.
        std::rotate(words.begin(), words.begin() + r % words.size(), words.end());
        const QByteArray joined = words.join(' '); // the views below point into it
        const std::array<QByteArrayView, 3> texts{joined, r % 2 ? "ЛЕНИНА" : "", "12"};
        builder.addRow(r + 1, texts, "5-23-45");
    }
    const std::shared_ptr<const SourceIndex> index = builder.finish();
    const SourceIndexParts &parts = index->parts();

    // The rows each reading finds, straight from the postings, each with its best place.
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    QCOMPARE(query.kind(), DirectoryQuery::Kind::Text);
    std::map<quint32, int> expected;
    // A row must have all the words of one reading, and it is enough for one reading to find it.
    for (const QStringList &reading : query.readings()) {
        std::map<quint32, int> found;
        for (qsizetype j = 0; j < reading.size(); ++j) {
            const std::u16string prefix = reading[j].toStdU16String();
            std::map<quint32, int> ofWord;
            for (size_t w = 0; w + 1 < parts.wordStart.size(); ++w) {
                const std::u16string_view word(parts.wordText.data() + parts.wordStart[w],
                                               parts.wordStart[w + 1] - parts.wordStart[w]);
                if (!word.starts_with(prefix))
                    continue;
                for (quint32 p = parts.postingStart[w]; p < parts.postingStart[w + 1]; ++p) {
                    // Several words may begin with the same prefix, or one may occur twice, so the
                    // row's smallest place is kept.
                    const auto at = ofWord.try_emplace(parts.postingRows[p], parts.postingPlaces[p]).first;
                    at->second = std::min<int>(at->second, parts.postingPlaces[p]);
                }
            }
            // The first word is told by its number and not by an empty result: once two words
            // share no row, a third must not start the answer afresh.
            if (j == 0) {
                found = ofWord;
                continue;
            }
            std::map<quint32, int> both;
            for (const auto &[row, place] : found) {
                // A row's rank is the best place among the query's words, whichever of them it
                // belongs to.
                if (const auto at = ofWord.find(row); at != ofWord.end())
                    both[row] = std::min(place, at->second);
            }
            found = both;
        }
        for (const auto &[row, place] : found) {
            // When two readings find the same row, the better place counts.
            const auto at = expected.try_emplace(row, place).first;
            at->second = std::min(at->second, place);
        }
    }
    QList<QPair<qint64, int>> wanted;
    for (const auto &[row, place] : expected)
        wanted.append({qint64(row) + 1, place});

    const std::optional<std::vector<DirectoryHit>> hits = index->find(query);
    QVERIFY(hits);
    QList<QPair<qint64, int>> found;
    for (const DirectoryHit &hit : *hits) {
        QCOMPARE(hit.rowId, qint64(hit.row) + 1);
        found.append({hit.rowId, hit.rank});
    }
    // Keeps the cases honest: one meant to find rows can't pass with two empty lists.
    QCOMPARE(!wanted.isEmpty(), findsAny);
    QCOMPARE(found, wanted);
    // The window's first rows of the same answer, and the count of all.
    for (const size_t limit : {size_t(1), size_t(7), size_t(200)}) {
        // Starts at -1, which no count can be, so a total that was never written is noticed. It
        // must be the number of all matching rows, not of those returned.
        qint64 total = -1;
        const std::optional<std::vector<DirectoryHit>> first = index->find(query, {}, limit, &total);
        QVERIFY(first);
        QCOMPARE(total, qint64(wanted.size()));
        QList<QPair<qint64, int>> shown, best;
        // No limit is given here, so the limited search may not return a row too many. Its rows
        // must be the same ones, in the same order, as the best of the full answer.
        for (const DirectoryHit &hit : bestFirst(*first))
            shown.append({hit.rowId, hit.rank});
        for (const DirectoryHit &hit : bestFirst(*hits, limit))
            best.append({hit.rowId, hit.rank});
        QCOMPARE(shown, best);
    }
}

QTEST_GUILESS_MAIN(SourceIndexBuilderTest)
#include "source_index_builder_test.moc"
