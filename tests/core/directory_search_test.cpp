/*
 * Checks directory lookup from typed text to the rows shown. Text is parsed into a query of digits
 * or of words in one or more readings, the query is run against one source at a time, and the hits
 * are ranked and turned back into column values. A fresh folder of small table files is written
 * before each case, so cases can delete, replace or append to files without affecting one another.
 * The expected lists name rows by source and rowid, which ties them to the order in which the
 * fixture inserts its rows. Other cases cover a file that changes under a live search, absent or
 * foreign files, and a search stopped early.
 */
#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/directory_text.h"
#include "core/engine_error.h"
#include "core/phone_book_store.h"
#include "support/tables/table_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::writeTable;

namespace {

// Rows are named "source#rowid" in the cases below.
void writeDirectory(const QString &folder)
{
    // Rowids follow insertion order from 1, and the expected lists rely on them. A new row belongs
    // at the end of its table, and its words and digits must be checked against the existing
    // cases: another name beginning with ЛЕ, for instance, would change the ranking case for "ле".
    const QDir dir(folder);
    // Town mixes both kinds of blank on purpose: town#5 has Null in every column but the street,
    // while town#7 has an empty string as its street. The reading test expects both to come back
    // as Null.
    writeTable(dir.filePath(u"gphones.db"_s), u"gphones"_s, test::declaredColumns(engine::tables::Town),
               {
                   {u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ЛЕНИНА"_s, u"12А"_s, u"5"_s, u"5-23-45"_s},      // town#1
                   {u"ПЕТРОВ ИВАН СЕРГЕЕВИЧ"_s, u"ЛЕСНАЯ"_s, u"3"_s, std::nullopt, u"2-52-34"_s}, // town#2
                   {u"СЁМИН ПЁТР"_s, u"САДОВАЯ"_s, u"7"_s, u"1"_s, u"7-11-00"_s},                 // town#3
                   {u"СЕМЕНОВА ОЛЬГА"_s, u"ПОЛЕВАЯ"_s, u"12"_s, u"3"_s, u"3-12-34"_s},            // town#4
                   {std::nullopt, u"ЗАРЕЧНАЯ"_s, std::nullopt, std::nullopt, std::nullopt},       // town#5
                   {u"ЛЕНСКИЙ ОЛЕГ"_s, u"ЗАВОДСКАЯ"_s, u"1"_s, u"2"_s, u"6-00-12"_s},             // town#6
                   {u"ОЛЕГОВ ЛЕВ"_s, u""_s, u"9"_s, std::nullopt, u"4-12"_s},                     // town#7
               });
    writeTable(
        dir.filePath(u"pphones.db"_s), u"pphones"_s, test::declaredColumns(engine::tables::District),
        {
            {u"ИВАНЕНКО ПЕТР"_s, u"Д. БОРКИ"_s, u"ЦЕНТРАЛЬНАЯ"_s, u"4"_s, std::nullopt, u"4-12-34"_s}, // district#1
            {u"СИДОРОВ ИВАН"_s, u"П. ЛЕСНОЙ"_s, std::nullopt, u"1"_s, std::nullopt, u"5-23-01"_s},     // district#2
        });
    // The quotes in org#1 stand right before ЛЕСОПИЛКА, so finding it by "лес" shows that a word
    // may begin after punctuation.
    writeTable(dir.filePath(u"prphones.db"_s), u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
               {
                   {u"ОАО \"ЛЕСОПИЛКА\""_s, u"ДИРЕКТОР"_s, u"2-44-00"_s}, // org#1
                   {u"ТАВРИНСКИЙ ЛЕСХОЗ"_s, u"ПРИЕМНАЯ"_s, u"5-23-10"_s}, // org#2
                   {u"БОЛЬНИЦА"_s, std::nullopt, u"3-03-03"_s},           // org#3
               });
    // The phone book holds mixed-case names, a lower-case ё and a phone with brackets and spaces,
    // unlike the upper-case tables above. Stored text therefore has to be folded just as typed
    // text is, or "ЕЛКИН" would miss "ёлкин".
    writeTable(dir.filePath(PhoneBookFileName.toString()), u"basamy"_s, u"FIO TEXT, ADR TEXT, TEL TEXT, MAIL TEXT"_s,
               {
                   {u"ёлкин егор"_s, u"ул. Ленина 5"_s, u"8 (029) 123-45-67"_s, u"elkin@mail.ru"_s}, // book#1
                   {u"Петров Иван"_s, std::nullopt, u"5-23-45"_s, std::nullopt},                     // book#2
               });
}

// Keeps the order of the hits it is given, so callers can compare table order or ranked order with
// the same helper. The result supplies the source half of the name, so the hits must come from
// that same result.
QStringList namesOf(const SourceResult &result, const std::vector<DirectoryHit> &hits)
{
    QStringList names;
    for (const DirectoryHit &hit : hits)
        names.append(u"%1#%2"_s.arg(result.source->id.toString()).arg(hit.rowId));
    return names;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class DirectorySearchTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void parsesQuery_data();
    void parsesQuery();
    void simpleTextReadsAlikeWithoutQt();
    void findsRows_data();
    void findsRows();
    void ranksBestFirst_data();
    void ranksBestFirst();

    void absentPhoneBookFindsNothing();
    void changedPhoneBookIsReadAgain();
    void replacedTableIsReadAgain();
    void readsValuesOfHits();
    void missingTableIsAnError();
    void stoppedSearchAnswersNothing();

private:
    // Owns the folder of the current case; replacing or destroying it deletes the folder with its
    // files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test and before each row of a data-driven one, so changes a case
// makes to the files never reach the next. A failed check here keeps the case from running.
void DirectorySearchTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeDirectory(m_dir->path());
}

void DirectorySearchTest::parsesQuery_data()
{
    // The columns must match the names and types fetched in parsesQuery. The kind is carried as an
    // int, and each inner list of readings holds the words of one way to read the text.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QList<QStringList>>("readings");

    const int nothing = int(DirectoryQuery::Kind::Nothing);
    const int phone = int(DirectoryQuery::Kind::Phone);
    const int text = int(DirectoryQuery::Kind::Text);
    QTest::newRow("empty") << u""_s << nothing << u""_s << QList<QStringList>{};
    QTest::newRow("separators only") << u" -,.()+ "_s << nothing << u""_s << QList<QStringList>{};
    // A single digit is too little to search by: the kind is Nothing and the digit is dropped, so
    // the expected digits are empty rather than "5".
    QTest::newRow("one digit") << u" 5-"_s << nothing << u""_s << QList<QStringList>{};
    QTest::newRow("phone with dashes") << u"5-23-45"_s << phone << u"52345"_s << QList<QStringList>{};
    // The plus, brackets, dots and spaces go and the digits run together: 8, 01652 and 52345 give
    // 80165252345.
    QTest::newRow("dialling code") << u"+8 (01652) 5.23.45"_s << phone << u"80165252345"_s << QList<QStringList>{};
    QTest::newRow("lower case and Ё") << u"ёлкин  Пётр"_s << text << u""_s
                                      << QList<QStringList>{{u"ЕЛКИН"_s, u"ПЕТР"_s}};
    // The letter и followed by a combining breve composes to Й, which stays a letter of its own,
    // while the combining acute on the last а is removed. The word must come out as ЙОДА, unlike
    // Ё, which folds to Е.
    QTest::newRow("decomposed й and a stress mark")
        << u"и\u0306ода\u0301"_s << text << u""_s << QList<QStringList>{{u"ЙОДА"_s}};
    // Duplicates are dropped after case folding, so three spellings of one word leave a single ИВ.
    QTest::newRow("repeated word") << u"ив ИВ ив"_s << text << u""_s << QList<QStringList>{{u"ИВ"_s}};
    // Latin text gets a second reading, by the Cyrillic letters on the same keys: b, d, f, y, j, d
    // give ИВАНОВ. The reading as typed comes first, and 12 is the same in both.
    QTest::newRow("wrong layout") << u"bdfyjd 12"_s << text << u""_s
                                  << QList<QStringList>{{u"BDFYJD"_s, u"12"_s}, {u"ИВАНОВ"_s, u"12"_s}};
    // Punctuation separates words in the first reading but stands for letters in the second. So
    // "`k;f" splits into K and F as typed, yet becomes the one word ЕЛЖА, and "]'.[" yields no
    // word as typed but ЪЭЮХ when switched.
    QTest::newRow("wrong layout punctuation keys")
        << u",jkmybwf `k;f ]'.["_s << text << u""_s
        << QList<QStringList>{{u"JKMYBWF"_s, u"K"_s, u"F"_s}, {u"БОЛЬНИЦА"_s, u"ЕЛЖА"_s, u"ЪЭЮХ"_s}};
    // One letter is enough to make the query text: 12 becomes a word and the digits stay empty.
    // Cyrillic input gets no second reading.
    QTest::newRow("letters with a phone number")
        << u"лен 12"_s << text << u""_s << QList<QStringList>{{u"ЛЕН"_s, u"12"_s}};
}

void DirectorySearchTest::parsesQuery()
{
    QFETCH(QString, typed);
    QFETCH(int, kind);
    QFETCH(QString, digits);
    QFETCH(QList<QStringList>, readings);

    // The query is checked twice, through its Qt accessors and through words(), because the two
    // forms have to agree. For the readings in the engine's types only their number is compared
    // here.
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    QCOMPARE(int(query.kind()), kind);
    QCOMPARE(QString::fromLatin1(query.digits()), digits);
    QCOMPARE(query.readings(), readings);
    // What the index is asked: the same, in the engine's types.
    QCOMPARE(int(query.words().kind), kind);
    QCOMPARE(QString::fromStdString(query.words().digits), digits);
    QCOMPARE(qsizetype(query.words().readings.size()), readings.size());
}

void DirectorySearchTest::simpleTextReadsAlikeWithoutQt()
{
    // The command-line lookup reads text in ASCII and basic Cyrillic without Qt: it
    // must ask for what the Unicode rules ask for, and leave any other text to them.
    const auto same = [](const QString &typed) {
        // An empty optional means the simple parser declines the text. That counts as a failure
        // here, since each text given to this helper lies within what it must handle itself.
        const std::optional<engine::WordQuery> simple = engine::WordQuery::parseSimple(typed.toStdU16String());
        if (!simple)
            return false;
        return *simple == DirectoryQuery::parse(typed).words();
    };
    for (const QString &typed : {u"ёлкин  Пётр"_s, u"bdfyjd 12"_s, u",jkmybwf `k;f ]'.["_s, u"+8 (01652) 5.23.45"_s,
                                 u" -,.()+ "_s, u""_s, u"ЀЂЃЄЅІЇЈЉЊЋЌЍЎЏ ѐђѓєѕіїјљњћќѝўџ"_s, u"ив ИВ ив"_s,
                                 u"Ghbdtn, vbh!"_s, u"a\tb\nc\x01d"_s, u"5"_s, u"ЁЁ ёё"_s, u"O'NEIL d`yakov"_s})
        QVERIFY2(same(typed), qPrintable(typed));
    // Random text over ASCII and the block, with its separators and wrong-layout keys.
    QString alphabet;
    // NUL is left out; the rest of ASCII, control characters included, gives 127 characters, and
    // the Cyrillic range U+0400 to U+045F adds 96.
    for (char16_t c = 1; c < 0x80; ++c)
        alphabet.append(QChar(c));
    for (char16_t c = 0x400; c < 0x460; ++c)
        alphabet.append(QChar(c));
    // The fixed start makes every run try the same 20000 texts, so a failure can be repeated. The
    // arithmetic is unsigned and wraps at 64 bits by definition.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (int n = 0; n < 20000; ++n) {
        QString typed;
        // Lengths run from 0 to 11, so empty texts are tried as well.
        const int length = int(state % 12);
        for (int i = 0; i < length; ++i) {
            // The character is picked from the upper bits because the low bits of such a generator
            // repeat with short periods.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Letters far more often than the rest, so that words form.
            const quint64 pick = state >> 33;
            // About one character in three becomes a space, which splits these short texts into
            // several words; the others are drawn from the whole alphabet.
            typed.append(pick % 3 == 0 ? QChar(u' ') : alphabet.at(qsizetype(pick % quint64(alphabet.size()))));
        }
        // This extra step must stay outside the inner loop. When the length is 0 the inner loop
        // does not advance the state, and without this line every later text would be empty too.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        QVERIFY2(same(typed), qPrintable(typed));
    }
    // Beyond the block: composition, marks, other scripts and digits are the Unicode rules' alone.
    for (const QString &typed : {u"и\u0306"_s, u"café"_s, u"Ґ"_s, u"٣٤٥"_s, u"ΑΒΓ"_s, u"Ӂ"_s, u"№ 5"_s})
        QVERIFY2(!engine::WordQuery::parseSimple(typed.toStdU16String()), qPrintable(typed));
}

void DirectorySearchTest::findsRows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found"); // every source, in source order, each in table order

    const QStringList ivanov{u"town#1"_s};
    QTest::newRow("lower case") << u"иванов"_s << ivanov;
    QTest::newRow("upper case") << u"ИВАНОВ"_s << ivanov;
    QTest::newRow("mixed case") << u"иВАНоВ"_s << ivanov;
    QTest::newRow("Е finds stored Ё") << u"семин"_s << QStringList{u"town#3"_s};
    // Folding works on both sides: "пётр" becomes ПЕТР, which begins ПЕТРОВ in town#2 and book#2
    // and equals the folded ПЁТР in town#3 and ПЕТР in district#1.
    QTest::newRow("Ё finds stored Е and Ё")
        << u"пётр"_s << QStringList{u"town#2"_s, u"town#3"_s, u"district#1"_s, u"book#2"_s};
    QTest::newRow("Ё finds stored lower-case ё") << u"Ёлк"_s << QStringList{u"book#1"_s};
    QTest::newRow("Е finds stored lower-case ё") << u"ЕЛКИН"_s << QStringList{u"book#1"_s};
    const QStringList ivPet{u"town#2"_s, u"district#1"_s, u"book#2"_s};
    QTest::newRow("two words") << u"ив пет"_s << ivPet;
    QTest::newRow("two words the other way") << u"пет ив"_s << ivPet;
    QTest::newRow("words and separators") << u" -пет,,ив. "_s << ivPet;
    QTest::newRow("name and street") << u"ленина иванов"_s << ivanov;
    // Beginnings of words match, so 12 finds house 12А. Town#6 has ЛЕНСКИЙ and the phone 6-00-12
    // but is not expected: words of a text query are not looked for in the phone column.
    QTest::newRow("street and house") << u"лен 12"_s << ivanov;
    QTest::newRow("settlement and name") << u"борки иван"_s << QStringList{u"district#1"_s};
    QTest::newRow("organization and quotes") << u"оао лес"_s << QStringList{u"org#1"_s};
    QTest::newRow("department") << u"приемная"_s << QStringList{u"org#2"_s};
    // ИВАНОВ and ПЕТРОВ end in these letters, but no stored word begins with them.
    QTest::newRow("word beginnings only") << u"ов"_s << QStringList{};
    // The words have to meet in one row. ИВАНОВ is in town#1 and ПЕТР begins words elsewhere, so
    // nothing is found.
    QTest::newRow("every word must match") << u"иванов петр"_s << QStringList{};
    QTest::newRow("one word in many sources")
        << u"лес"_s << QStringList{u"town#2"_s, u"district#2"_s, u"org#1"_s, u"org#2"_s};
    QTest::newRow("blank name, street only") << u"зареч"_s << QStringList{u"town#5"_s};
    QTest::newRow("phone book address and mail") << u"ленина elkin"_s << QStringList{u"book#1"_s};
    QTest::newRow("wrong layout") << u"bdfyjd"_s << ivanov;
    QTest::newRow("wrong layout in capitals") << u"BDFYJD"_s << ivanov;
    QTest::newRow("wrong layout with punctuation keys") << u",jkmybwf"_s << QStringList{u"org#3"_s};
    // Switched to Cyrillic keys, this reads ОАО ЛЕС and finds the same row as the "оао лес" case.
    QTest::newRow("wrong layout, two words") << u"jfj ktc"_s << QStringList{u"org#1"_s};
    QTest::newRow("Latin text as typed") << u"mail"_s << QStringList{u"book#1"_s};
    const QStringList number{u"town#1"_s, u"book#2"_s};
    QTest::newRow("phone with dashes") << u"5-23-45"_s << number;
    QTest::newRow("phone with spaces") << u"5 23 45"_s << number;
    QTest::newRow("phone with brackets") << u"(5) 23-45"_s << number;
    // Stored numbers are compared by digits alone, at any position: 2-52-34 is 25234, which
    // contains 5234 from its second digit.
    QTest::newRow("phone digits inside a number") << u"5234"_s << QStringList{u"town#1"_s, u"town#2"_s, u"book#2"_s};
    // In book#1 the stored 8 (029) 123-45-67 becomes 80291234567, where 2345 spans two dashes.
    QTest::newRow("phone run across dashes") << u"2345"_s << QStringList{u"town#1"_s, u"book#1"_s, u"book#2"_s};
    // The typed 80165252345 is longer than the stored 52345, which it still finds because what
    // precedes those last five digits is a dialling code.
    QTest::newRow("dialling code") << u"8 (01652) 5-23-45"_s << number;
    QTest::newRow("dialling code with plus") << u"+375 1652 52345"_s << number;
    // Town#7 has 4-12, and the typed digits do end in 412, but so short a stored number must not
    // match behind a dialling code.
    QTest::newRow("dialling code, short stored number") << u"8 01652 4-12"_s << QStringList{};
    QTest::newRow("phone book number in full") << u"8 (029) 123-45-67"_s << QStringList{u"book#1"_s};
    // The stored 52345 only begins these digits and does not end them, so the extra 99 rules the
    // row out.
    QTest::newRow("longer than any number, no dialling code") << u"5234599"_s << QStringList{};
    QTest::newRow("one digit") << u"5"_s << QStringList{};
    QTest::newRow("empty") << u""_s << QStringList{};
    QTest::newRow("separators only") << u" - ( ) . "_s << QStringList{};
}

void DirectorySearchTest::findsRows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);

    DirectorySearch search(m_dir->path());
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    QStringList names;
    // Sources are visited in the order of All: town, district, org, book. The expected lists are
    // written in that order, so reordering All would fail cases that find rows in several sources.
    for (const DirectorySource *source : directorySources::All) {
        const std::optional<SourceResult> result = search.find(*source, query);
        QVERIFY(result);
        // Holds for the rows that find nothing too: a query without words or digits still reports
        // its source as present.
        QVERIFY(result->present);
        names += namesOf(*result, result->hits);
    }
    QCOMPARE(names, found);
}

void DirectorySearchTest::ranksBestFirst_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ranked");

    // ОЛЕГОВ opens the name in town#7, while ОЛЕГ is the second word in town#6. The better row
    // comes later in the table, so plain table order would fail.
    QTest::newRow("first word above a later one") << u"олег"_s << QStringList{u"town#7"_s, u"town#6"_s};
    QTest::newRow("name above street") << u"лен"_s << QStringList{u"town#6"_s, u"town#1"_s};
    QTest::newRow("the better of two words counts") << u"ив лен"_s << QStringList{u"town#1"_s};
    // In digits, 12 starts at the second place of 31234 (town#4) and of 412 (town#7), and at the
    // fourth of 60012 (town#6). The first two tie and stay in table order.
    QTest::newRow("phone run nearer its beginning first")
        << u"12"_s << QStringList{u"town#4"_s, u"town#7"_s, u"town#6"_s};
    QTest::newRow("dialling code counts as whole number") << u"80165252345"_s << QStringList{u"town#1"_s};
    // The name's first word, ЛЕНСКИЙ, beats its second, ЛЕВ. ЛЕНИНА and ЛЕСНАЯ are both streets,
    // so town#1 and town#2 tie and keep their table order.
    QTest::newRow("a tie in table order")
        << u"ле"_s << QStringList{u"town#6"_s, u"town#7"_s, u"town#1"_s, u"town#2"_s};
}

void DirectorySearchTest::ranksBestFirst()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, ranked);

    DirectorySearch search(m_dir->path());
    const std::optional<SourceResult> result = search.find(directorySources::Town, DirectoryQuery::parse(typed));
    QVERIFY(result);
    QCOMPARE(namesOf(*result, bestFirst(result->hits)), ranked);
    // The first rows alone, as the window asks for them: the same rows in the same order.
    for (qsizetype limit = 0; limit <= ranked.size() + 1; ++limit)
        QCOMPARE(namesOf(*result, bestFirst(result->hits, size_t(limit))), ranked.mid(0, limit));
    QCOMPARE(result->total, qint64(ranked.size()));
    // A search that keeps only the rows shown finds the same first rows and counts all it found.
    for (qsizetype limit = 0; limit <= ranked.size() + 1; ++limit) {
        // The empty braces pass a stop token that can never ask for a stop; it is there only to
        // reach the limit argument.
        const std::optional<SourceResult> kept =
            search.find(directorySources::Town, DirectoryQuery::parse(typed), {}, size_t(limit));
        QVERIFY(kept);
        // The total does not depend on the limit: even with a limit of 0, which keeps no hits,
        // each matching row is counted.
        QCOMPARE(kept->total, qint64(ranked.size()));
        QCOMPARE(namesOf(*kept, kept->hits).size(), std::min(limit, ranked.size()));
        // The kept hits are ranked before the comparison, so the test does not require find to
        // return them in ranked order.
        QCOMPARE(namesOf(*kept, bestFirst(kept->hits)), ranked.mid(0, limit));
    }
}

void DirectorySearchTest::absentPhoneBookFindsNothing()
{
    // Book#2 would match "петров", so the empty answer below comes from the missing file and not
    // from the query.
    QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(PhoneBookFileName.toString())));
    DirectorySearch search(m_dir->path());
    const DirectoryQuery query = DirectoryQuery::parse(u"петров"_s);
    const std::optional<SourceResult> book = search.find(directorySources::PhoneBook, query);
    QVERIFY(book);
    // An absent phone book is an ordinary answer marked as not present, whereas a missing district
    // table throws, as missingTableIsAnError shows. The same search object goes on to answer for
    // other sources.
    QVERIFY(!book->present);
    QVERIFY(book->hits.empty());
    const std::optional<SourceResult> town = search.find(directorySources::Town, query);
    QVERIFY(town);
    QCOMPARE(namesOf(*town, town->hits), QStringList{u"town#2"_s});
}

void DirectorySearchTest::changedPhoneBookIsReadAgain()
{
    DirectorySearch search(m_dir->path());
    const DirectoryQuery query = DirectoryQuery::parse(u"сидор"_s);
    // This first search makes the object read the book as it was. Without it, the later searches
    // would be first reads and would prove nothing about noticing a change.
    QVERIFY(search.find(directorySources::PhoneBook, query)->hits.empty());

    PhoneBookStore store;
    store.open(QDir(m_dir->path()).filePath(PhoneBookFileName.toString()));
    store.append({u"СИДОРЕНКО"_s, {}, u"1-11-11"_s, {}});
    const std::optional<SourceResult> result = search.find(directorySources::PhoneBook, query);
    // The fixture wrote two records, so the appended one gets rowid 3. Its empty address and mail
    // are expected back as Null below.
    QCOMPARE(namesOf(*result, result->hits), QStringList{u"book#3"_s});
    QCOMPARE(SourceRowReader(directorySources::PhoneBook, m_dir->path()).values(*result, result->hits[0]),
             (std::vector<std::optional<QString>>{u"СИДОРЕНКО"_s, std::nullopt, u"1-11-11"_s, std::nullopt}));

    // Back to the file with the first two records: the change counter tells, whatever the clock says.
    store.removeCurrent();
    QVERIFY(search.find(directorySources::PhoneBook, query)->hits.empty());
}

void DirectorySearchTest::replacedTableIsReadAgain()
{
    DirectorySearch search(m_dir->path());
    const DirectoryQuery query = DirectoryQuery::parse(u"больница"_s);
    // Reads the old table first, where only org#3 matches; the count of 2 at the end can come only
    // from the new file.
    QCOMPARE(search.find(directorySources::Organizations, query)->hits.size(), size_t(1));

    // Unpacked anew as the program does: written under another name, then renamed over the old file.
    const QDir dir(m_dir->path());
    // The file has a temporary name, but the table inside must already be called prphones, since
    // renaming the file does not rename the table.
    writeTable(dir.filePath(u"new.db"_s), u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
               {{u"БОЛЬНИЦА"_s, u"ПРИЕМНАЯ"_s, u"3-03-03"_s}, {u"БОЛЬНИЦА"_s, u"АПТЕКА"_s, u"3-03-04"_s}});
    // QFile::rename does not overwrite an existing file, so the old one has to be removed first.
    QVERIFY(QFile::remove(dir.filePath(u"prphones.db"_s)));
    QVERIFY(QFile::rename(dir.filePath(u"new.db"_s), dir.filePath(u"prphones.db"_s)));
    QCOMPARE(search.find(directorySources::Organizations, query)->hits.size(), size_t(2));
}

void DirectorySearchTest::readsValuesOfHits()
{
    DirectorySearch search(m_dir->path());
    // Only town#7 matches: ОЛЕГ in town#6 is shorter than the typed word, and a stored word must
    // begin with the whole of it.
    const std::optional<SourceResult> result = search.find(directorySources::Town, DirectoryQuery::parse(u"олегов"_s));
    QCOMPARE(result->hits.size(), size_t(1));
    const std::vector<std::optional<QString>> expected{u"ОЛЕГОВ ЛЕВ"_s, std::nullopt, u"9"_s, std::nullopt, u"4-12"_s};
    SourceRowReader reader(directorySources::Town, m_dir->path());
    // The listed columns in their order, blank (empty or NULL) as Null.
    QCOMPARE(reader.values(*result, result->hits[0]), expected);
    // The same through a reader that read its table through first.
    SourceRowReader warmed(directorySources::Town, m_dir->path());
    // Warming may change when the table is read but not what is returned, so the same expected
    // values apply.
    warmed.warm();
    QCOMPARE(warmed.values(*result, result->hits[0]), expected);
}

void DirectorySearchTest::missingTableIsAnError()
{
    // Two kinds of failure are set up: the district file is gone, and the organizations file
    // exists but holds plain text. Both must raise the same error type.
    QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(u"pphones.db"_s)));
    QFile foreign(QDir(m_dir->path()).filePath(u"prphones.db"_s));
    QVERIFY(foreign.open(QIODevice::WriteOnly | QIODevice::Truncate));
    foreign.write("not a table");
    // Closing flushes the text to disk, so the search opens the foreign content and not an empty
    // file.
    foreign.close();

    DirectorySearch search(m_dir->path());
    const DirectoryQuery query = DirectoryQuery::parse(u"иванов"_s);
    QVERIFY_THROWS_EXCEPTION(EngineError, search.find(directorySources::District, query));
    QVERIFY_THROWS_EXCEPTION(EngineError, search.find(directorySources::Organizations, query));
    // The two errors above must not spoil the search object: it still answers for a source whose
    // file is intact.
    QVERIFY(search.find(directorySources::Town, query));
    // A reader opened (or warmed) ahead of its first row says the same; the phone book's rows need no table.
    QVERIFY_THROWS_EXCEPTION(EngineError, SourceRowReader(directorySources::District, m_dir->path()).open());
    QVERIFY_THROWS_EXCEPTION(EngineError, SourceRowReader(directorySources::Organizations, m_dir->path()).open());
    QVERIFY_THROWS_EXCEPTION(EngineError, SourceRowReader(directorySources::Organizations, m_dir->path()).warm());
    SourceRowReader(directorySources::Town, m_dir->path()).open();
    SourceRowReader(directorySources::Town, m_dir->path()).warm();
    SourceRowReader(directorySources::PhoneBook, m_dir->path()).warm();
}

void DirectorySearchTest::stoppedSearchAnswersNothing()
{
    DirectorySearch search(m_dir->path());
    std::stop_source stop;
    // The stop is requested before the search begins, so the outcome does not depend on timing.
    stop.request_stop();
    // A stopped search returns an empty optional, not a result without hits, so a caller can tell
    // "stopped" from "nothing found". Unstopped, this query would find town#1.
    QVERIFY(!search.find(directorySources::Town, DirectoryQuery::parse(u"иванов"_s), stop.get_token()));
}

// Runs the tests under a QCoreApplication, so no display is needed. The generated .moc is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DirectorySearchTest)
#include "directory_search_test.moc"
