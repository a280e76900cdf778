// The whole-directory search's forgiving rules: Latin words read as Russian
// transliterations, longer words found at one edit, asked only when the exact
// rules find nothing anywhere.

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/forgiving_query.h"
#include "core/phone_book_store.h"
#include "support/tables/table_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::writeTable;

namespace {

// Rows are named "source#rowid" in the cases below.
void writeDirectory(const QString &folder)
{
    // The rowids used in the expected lists are positions in these tables, so a new row belongs at
    // the end of its table. Inserted earlier, it would renumber the rows after it and break cases
    // that have nothing to do with it.
    const QDir dir(folder);
    // Some rows lie close together: ИВАНКОВ is ИВАНОВ with one letter added, and МАКАРОВ begins
    // both the patronymic of town#10 and the surname of town#11. Changing these names changes what
    // the one-edit and ordering cases prove.
    writeTable(dir.filePath(u"gphones.db"_s), u"gphones"_s, test::declaredColumns(engine::tables::Town),
               {
                   {u"ИВАНКОВ ОЛЕГ"_s, u"ПОЛЕВАЯ"_s, u"1"_s, std::nullopt, u"2-00-01"_s},             // town#1
                   {u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"ЛЕНИНА"_s, u"12А"_s, u"5"_s, u"5-23-45"_s},          // town#2
                   {u"ЖУК ПЕТР"_s, u"САДОВАЯ"_s, u"3"_s, std::nullopt, u"2-52-34"_s},                 // town#3
                   {u"ЩЕРБА ОЛЬГА"_s, u"ПОЛЕВАЯ"_s, u"7"_s, u"1"_s, u"7-11-00"_s},                    // town#4
                   {u"ЮРЧЕНКО ЯНА"_s, u"ЛЕСНАЯ"_s, u"12"_s, u"3"_s, u"3-12-34"_s},                    // town#5
                   {u"КОВАЛЁВ СЕРГЕЙ"_s, u"ЗАВОДСКАЯ"_s, u"2"_s, std::nullopt, u"6-00-12"_s},         // town#6
                   {u"ХАРИТОНОВ ЦЕЗАРЬ"_s, u"ЧАПАЕВА"_s, u"9"_s, std::nullopt, u"4-12"_s},            // town#7
                   {u"ДЬЯКОВ ЮРИЙ"_s, u"ЭЛЕКТРОННАЯ"_s, u"4"_s, std::nullopt, u"4-44-44"_s},          // town#8
                   {u"ТИХИЙ ЛЕВ"_s, u"ОБЪЕЗДНАЯ"_s, u"8"_s, std::nullopt, u"8-88-88"_s},              // town#9
                   {u"СИДОРЕНКО ВЕРА МАКАРОВНА"_s, u"ЛУГОВАЯ"_s, u"6"_s, std::nullopt, u"9-10-11"_s}, // town#10
                   {u"МАКАРОВА ЗОЯ"_s, u"ЛУГОВАЯ"_s, u"10"_s, std::nullopt, u"9-10-12"_s},            // town#11
               });
    // None of the expected lists names this row. ИВАНЕНКО shares its first four letters with
    // ИВАНОВ, so a rule that forgives too much would bring district#1 into the results and fail
    // the cases.
    writeTable(
        dir.filePath(u"pphones.db"_s), u"pphones"_s, test::declaredColumns(engine::tables::District),
        {
            {u"ИВАНЕНКО ПЕТР"_s, u"Д. БОРКИ"_s, u"ЦЕНТРАЛЬНАЯ"_s, u"4"_s, std::nullopt, u"4-12-34"_s}, // district#1
        });
    writeTable(dir.filePath(u"prphones.db"_s), u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
               {
                   {u"ОАО \"ЛЕСОПИЛКА\""_s, u"ДИРЕКТОР"_s, u"2-44-00"_s}, // org#1
                   {u"БОЛЬНИЦА"_s, std::nullopt, u"3-03-03"_s},           // org#2
               });
    // The phone book has its own columns and keeps names in mixed case, so the cases that expect
    // book#1 also depend on letter case being ignored. The number of book#2 is the same as that of
    // town#2, one digit away from the 5-23-46 that must find nothing.
    writeTable(dir.filePath(PhoneBookFileName.toString()), u"basamy"_s, u"FIO TEXT, ADR TEXT, TEL TEXT, MAIL TEXT"_s,
               {
                   {u"щербаков андрей"_s, u"ул. Садовая 5"_s, u"8 (029) 123-45-67"_s, std::nullopt}, // book#1
                   {u"Петров Иван"_s, std::nullopt, u"5-23-45"_s, std::nullopt},                     // book#2
               });
}

// Each source's hits best first, in source order, as "source#rowid" (exact) or
// "source#rowid/edits" (approximate).
QStringList namesOf(const SourceResult &result, bool approximate)
{
    QStringList names;
    // The ordering holds within one source. The callers append source after source, so a phone
    // book hit without edits may still stand after a town hit that needed one.
    for (const DirectoryHit &hit : bestFirst(result.hits)) {
        QString name = u"%1#%2"_s.arg(result.source->id.toString()).arg(hit.rowId);
        // The edit count is unpacked from the rank, which has that meaning for hits of
        // findApproximate. Pass false for hits of the exact search.
        if (approximate)
            name += u"/%1"_s.arg(approximateRank::editsOf(hit.rank));
        names.append(name);
    }
    return names;
}

} // namespace

class ForgivingMatchTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void transliterates_data();
    void transliterates();
    void boundsTheReadings();
    void findsApproximately_data();
    void findsApproximately();
    void stoppedSearchAnswersNothing();

private:
    // Replaced in init(), which deletes the previous folder with its tables, so no test sees files
    // of the one before.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before every test function and again before every data row, so each case
// searches freshly written tables.
void ForgivingMatchTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeDirectory(m_dir->path());
}

// Each row names one reading that has to be among those returned; the others are not listed.
// Expected readings are in capitals with Ё folded to Е, which is why kovalev and kovalyov share
// the expectation КОВАЛЕВ.
void ForgivingMatchTest::transliterates_data()
{
    QTest::addColumn<QString>("latin");
    QTest::addColumn<QString>("russian");

    QTest::newRow("plain letters") << u"ivanov"_s << u"ИВАНОВ"_s;
    QTest::newRow("zh") << u"zhuk"_s << u"ЖУК"_s;
    QTest::newRow("shch (ICAO, BGN)") << u"shcherba"_s << u"ЩЕРБА"_s;
    QTest::newRow("shh (GOST B)") << u"shherba"_s << u"ЩЕРБА"_s;
    QTest::newRow("sch") << u"scherba"_s << u"ЩЕРБА"_s;
    QTest::newRow("yu (BGN)") << u"yurchenko"_s << u"ЮРЧЕНКО"_s;
    QTest::newRow("iu (ICAO)") << u"iurchenko"_s << u"ЮРЧЕНКО"_s;
    QTest::newRow("ju (scientific)") << u"jurchenko"_s << u"ЮРЧЕНКО"_s;
    QTest::newRow("e for Ё") << u"kovalev"_s << u"КОВАЛЕВ"_s;
    QTest::newRow("yo for Ё, folded") << u"kovalyov"_s << u"КОВАЛЕВ"_s;
    QTest::newRow("kh") << u"kharitonov"_s << u"ХАРИТОНОВ"_s;
    QTest::newRow("x (GOST B)") << u"xaritonov"_s << u"ХАРИТОНОВ"_s;
    QTest::newRow("h") << u"haritonov"_s << u"ХАРИТОНОВ"_s;
    QTest::newRow("x as КС") << u"aleksandr"_s << u"АЛЕКСАНДР"_s;
    // The same letter has to give Х in xaritonov and КС here, so both readings must be kept for an
    // x rather than the first that fits.
    QTest::newRow("x as КС, written x") << u"alexandr"_s << u"АЛЕКСАНДР"_s;
    // Nothing is typed for the soft sign, so the reading ends in Р. The search cases still reach
    // ЦЕЗАРЬ from cezar, because a typed word may be the beginning of a longer one.
    QTest::newRow("ts") << u"tsezar"_s << u"ЦЕЗАР"_s;
    QTest::newRow("tc") << u"tcezar"_s << u"ЦЕЗАР"_s;
    QTest::newRow("c") << u"cezar"_s << u"ЦЕЗАР"_s;
    QTest::newRow("ch") << u"chapaeva"_s << u"ЧАПАЕВА"_s;
    QTest::newRow("ya, y as Й") << u"yana"_s << u"ЯНА"_s;
    QTest::newRow("ia, i as Й") << u"iakovlev"_s << u"ЯКОВЛЕВ"_s;
    QTest::newRow("ja, j as Й") << u"jurij"_s << u"ЮРИЙ"_s;
    QTest::newRow("y as Ы") << u"ryba"_s << u"РЫБА"_s;
    QTest::newRow("y` as Ы (GOST B)") << u"ry`ba"_s << u"РЫБА"_s;
    QTest::newRow("i as Й") << u"sergei"_s << u"СЕРГЕЙ"_s;
    QTest::newRow("e as Э") << u"elektronnaya"_s << u"ЭЛЕКТРОННАЯ"_s;
    QTest::newRow("e` as Э (GOST B)") << u"e`lektronnaya"_s << u"ЭЛЕКТРОННАЯ"_s;
    QTest::newRow("ye") << u"yegor"_s << u"ЕГОР"_s;
    QTest::newRow("' as Ь") << u"d'yakov"_s << u"ДЬЯКОВ"_s;
    QTest::newRow("` as Ь (GOST B)") << u"d`yakov"_s << u"ДЬЯКОВ"_s;
    QTest::newRow("`` as Ъ (GOST B)") << u"ob``ezdnaya"_s << u"ОБЪЕЗДНАЯ"_s;
    // The signs split as o, b, ie, e, z, d, n, a, ya: ie gives Ъ and the e after it gives Е.
    // Reading ie as two vowels alone would miss the word.
    QTest::newRow("ie as Ъ (ICAO)") << u"obieezdnaya"_s << u"ОБЪЕЗДНАЯ"_s;
    QTest::newRow("capitals") << u"IVANOV"_s << u"ИВАНОВ"_s;
}

void ForgivingMatchTest::transliterates()
{
    QFETCH(QString, latin);
    QFETCH(QString, russian);
    const QStringList readings = transliterations(latin);
    // Membership is checked, not position, so the order of the readings may change freely. A
    // failure prints the first 20 of them.
    QVERIFY2(readings.contains(russian), qPrintable(readings.mid(0, 20).join(u' ')));
    // removeDuplicates() returns how many entries it dropped, so 0 means that no reading occurs
    // twice. It works on a copy because the list is const.
    QCOMPARE(QStringList(readings).removeDuplicates(), 0);
}

void ForgivingMatchTest::boundsTheReadings()
{
    // Every i, y, e and c reads two ways or more: a long run of them would read millions of ways.
    const QStringList readings = transliterations(u"iyeciyeciyeciyeciyeciyec"_s);
    // The word has 24 letters, and two readings for each already make 2^24, about 16.7 million.
    // The upper bound proves the cap; the lower one proves that such a word still gets a good
    // share of the allowed readings instead of a handful.
    QVERIFY(readings.size() <= MaximumTransliterations);
    QVERIFY(readings.size() > MaximumTransliterations / 2);
    // Words made of digits are left to the exact rules, so a query of nothing else has nothing to
    // ask forgivingly.
    QVERIFY(ForgivingQuery::parse(u"12 34"_s).asksForNothing());
    QVERIFY(ForgivingQuery::parse(u"5-23-46"_s).asksForNothing());
    // Short Cyrillic words are neither transliterated nor edited: nothing to forgive.
    QVERIFY(ForgivingQuery::parse(u"жук щерб"_s).asksForNothing());
    // Six Cyrillic letters are enough for the one-edit rule, so here there is something to ask.
    QVERIFY(!ForgivingQuery::parse(u"иванво"_s).asksForNothing());
}

void ForgivingMatchTest::findsApproximately_data()
{
    QTest::addColumn<QString>("typed");
    // Both lists hold the hits of all sources joined in source order. When the exact list is not
    // empty, the approximate one is not compared.
    QTest::addColumn<QStringList>("exact");       // what the exact rules find
    QTest::addColumn<QStringList>("approximate"); // asked only when they find nothing

    const QStringList none;
    // Transliterations: no edit.
    QTest::newRow("ivanov, and ИВАНКОВ at one edit after it")
        << u"ivanov"_s << none << QStringList{u"town#2/0"_s, u"town#1/1"_s};
    QTest::newRow("zhuk") << u"zhuk"_s << none << QStringList{u"town#3/0"_s};
    QTest::newRow("shcherba, also the phone book's ЩЕРБАКОВ")
        << u"shcherba"_s << none << QStringList{u"town#4/0"_s, u"book#1/0"_s};
    QTest::newRow("shherba") << u"shherba"_s << none << QStringList{u"town#4/0"_s, u"book#1/0"_s};
    QTest::newRow("yurchenko") << u"yurchenko"_s << none << QStringList{u"town#5/0"_s};
    QTest::newRow("iurchenko") << u"iurchenko"_s << none << QStringList{u"town#5/0"_s};
    QTest::newRow("kovalev finds КОВАЛЁВ") << u"kovalev"_s << none << QStringList{u"town#6/0"_s};
    QTest::newRow("kovalyov") << u"kovalyov"_s << none << QStringList{u"town#6/0"_s};
    QTest::newRow("kh, ts, ch") << u"kharitonov tsezar' chapaeva"_s << none << QStringList{u"town#7/0"_s};
    QTest::newRow("x, c") << u"xaritonov cezar"_s << none << QStringList{u"town#7/0"_s};
    QTest::newRow("soft sign, Э") << u"d'yakov elektronnaya"_s << none << QStringList{u"town#8/0"_s};
    QTest::newRow("hard sign (GOST B)") << u"ob``ezdnaya"_s << none << QStringList{u"town#9/0"_s};
    QTest::newRow("hard sign (ICAO)") << u"obieezdnaya"_s << none << QStringList{u"town#9/0"_s};
    QTest::newRow("phone book, two words") << u"shcherbakov andrei"_s << none << QStringList{u"book#1/0"_s};
    QTest::newRow("transliteration beside Cyrillic") << u"zhuk петр"_s << none << QStringList{u"town#3/0"_s};
    // On the Russian layout these keys give ИВАНОВВ, which is ИВАНОВ with one В too many. The
    // layout correction costs no edit and the extra letter costs one. ИВАНКОВ would need two
    // changes and stays out.
    QTest::newRow("wrong layout with a typo") << u"bdfyjdd"_s << none << QStringList{u"town#2/1"_s};

    // One edit, for words of five letters or more.
    QTest::newRow("letter changed") << u"иваноа"_s << none << QStringList{u"town#2/1"_s};
    // Dropping one Н gives ИВАНОВ, and changing the second Н to К gives ИВАНКОВ. Both cost one
    // edit in the surname, so the rows come in table order.
    QTest::newRow("letter added, both names") << u"иваннов"_s << none << QStringList{u"town#1/1"_s, u"town#2/1"_s};
    // Five letters is the shortest word that may be edited. Adding А gives ИВАНОВ, while ИВАНКОВ
    // would need К as well.
    QTest::newRow("letter dropped") << u"ивнов"_s << none << QStringList{u"town#2/1"_s};
    // A swap of neighbours counts as one edit, so ИВАНВО becomes ИВАНОВ. An edited word may also
    // match a beginning: changing В to К gives ИВАНКО, which starts ИВАНКОВ.
    QTest::newRow("neighbours swapped, and a letter changed for ИВАНКОВ")
        << u"иванво"_s << none << QStringList{u"town#1/1"_s, u"town#2/1"_s};
    QTest::newRow("first letter changed") << u"шванов"_s << none << QStringList{u"town#2/1"_s};
    QTest::newRow("first two swapped") << u"вианов"_s << none << QStringList{u"town#2/1"_s};
    QTest::newRow("phone book at one edit") << u"щербакв"_s << none << QStringList{u"book#1/1"_s};
    // The readings include ШЕРБАКОВ, and changing Ш to Щ reaches ЩЕРБАКОВ.
    QTest::newRow("one edit in a transliteration") << u"sherbakov"_s << none << QStringList{u"book#1/1"_s};
    QTest::newRow("Ё in the typed word") << u"ковалёвв"_s << none << QStringList{u"town#6/1"_s};

    // What must not match.
    QTest::newRow("four letters, one changed") << u"щерп"_s << none << none;
    QTest::newRow("three letters, one changed") << u"жуа"_s << none << none;
    QTest::newRow("short transliteration, one changed") << u"zhug"_s << none << none;
    // ИВАНОВ is a changed letter and a swap away. One edit is the limit for a single word.
    QTest::newRow("two edits") << u"ивонво"_s << none << none;
    QTest::newRow("two edits in a transliteration") << u"ivonvo"_s << none << none;
    QTest::newRow("phone number one digit off") << u"5-23-46"_s << none << none;

    // Several words: each must match, the edits add up.
    QTest::newRow("two words, one edit") << u"иванво ленина"_s << none << QStringList{u"town#2/1"_s};
    // The limit is per word: ИВАНВО and ЛНИНА need one edit each, and the row is reported with
    // their sum, 2.
    QTest::newRow("two words, two edits") << u"иванво лнина"_s << none << QStringList{u"town#2/2"_s};
    // The house is 12А, so a number that takes no edits may still match as the beginning of a
    // value.
    QTest::newRow("house number stays exact") << u"иванво 12"_s << none << QStringList{u"town#2/1"_s};
    QTest::newRow("house number one off") << u"иванво 13"_s << none << none;
    QTest::newRow("every word must match") << u"иванво садовая"_s << none << none;

    // At as many edits, the row whose surname matched ahead of the one whose patronymic did.
    QTest::newRow("surname ahead of patronymic, transliterated")
        << u"makarov"_s << none << QStringList{u"town#11/0"_s, u"town#10/0"_s};
    // After the swap МАКАРОВ begins a word in both rows at one edit. The surname decides, putting
    // town#11 ahead of town#10 against the row order.
    QTest::newRow("surname ahead of patronymic, one edit")
        << u"макарво"_s << none << QStringList{u"town#11/1"_s, u"town#10/1"_s};
    // МАКАРОВН begins МАКАРОВНА as typed but needs its last letter changed for МАКАРОВА. Fewer
    // edits weigh more than the better place, so the patronymic wins here.
    QTest::newRow("surname at one edit after patronymic at none")
        << u"makarovn"_s << none << QStringList{u"town#10/0"_s, u"town#11/1"_s};
    // The street matches equally in both rows, so the order comes from the other word, which is a
    // surname in one row and a patronymic in the other.
    QTest::newRow("several words, the best place of theirs")
        << u"lugovaya makarov"_s << none << QStringList{u"town#11/0"_s, u"town#10/0"_s};

    // Found exactly: the forgiving rules are not asked.
    QTest::newRow("exact finds, no approximate") << u"иванов"_s << QStringList{u"town#2"_s} << none;
    // One exact hit in any source is enough to keep the forgiving rules off for all of them.
    QTest::newRow("exact in the phone book only") << u"петров"_s << QStringList{u"book#2"_s} << none;
}

void ForgivingMatchTest::findsApproximately()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, exact);
    QFETCH(QStringList, approximate);

    DirectorySearch search(m_dir->path());
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    // The exact pass runs over all sources before anything is decided. Deciding source by source
    // would add approximate town rows to a name found exactly in the phone book.
    QStringList foundExactly;
    for (const DirectorySource *source : directorySources::All) {
        const std::optional<SourceResult> result = search.find(*source, query);
        QVERIFY(result);
        foundExactly += namesOf(*result, false);
    }
    QCOMPARE(foundExactly, exact);
    if (!foundExactly.isEmpty())
        return;

    // The typed text is parsed anew, since the forgiving query draws its own readings and edits
    // from it and not from the exact query.
    const ForgivingQuery forgiving = ForgivingQuery::parse(typed);
    QStringList found;
    for (const DirectorySource *source : directorySources::All) {
        const std::optional<SourceResult> result = search.findApproximate(*source, forgiving);
        QVERIFY(result);
        // An empty answer proves something only if the table was there to be searched.
        QVERIFY(result->present);
        found += namesOf(*result, true);
    }
    QCOMPARE(found, approximate);
}

void ForgivingMatchTest::stoppedSearchAnswersNothing()
{
    DirectorySearch search(m_dir->path());
    std::stop_source stop;
    // The stop is requested before the search starts, so the outcome does not depend on timing.
    // The word would otherwise find town#2, and the missing value tells a stopped search from one
    // that found nothing.
    stop.request_stop();
    QVERIFY(!search.findApproximate(directorySources::Town, ForgivingQuery::parse(u"ivanov"_s), stop.get_token()));
}

QTEST_GUILESS_MAIN(ForgivingMatchTest)
#include "forgiving_match_test.moc"
