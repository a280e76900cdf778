#include "core/forgiving_query.h"

#include "core/directory_query.h"
#include "core/directory_text.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace abonentary {

namespace {

// How Russian letters are spelt in Latin ones: GOST 7.79 system B (which is ISO 9's
// ASCII system), ICAO passports (2013), BGN/PCGN, the scientific scheme where it is
// ASCII, and everyday spelling. Each line is a letter (or two, for x) and its
// spellings; a Latin word reads as every way of cutting it into them. Ё is Е here, as
// the search folds it.
// ISO 9's letters with marks lose them in ASCII (ž, č, š written z, c, s), which would
// make every such letter ambiguous: those, and a soft sign left out (ICAO), are left
// to the one-edit rule.
constexpr std::u16string_view SpellingTable = uR"(
А a
Б b
В v w
Г g
Д d
Е e ye je yo jo
Ж zh
З z
И i
Й i y j
К k c
Л l
М m
Н n
О o
П p
Р r
С s
Т t
У u
Ф f
Х kh h x
Ц ts tc tz cz c
Ч ch
Ш sh
Щ shch shh sch
Ъ '' `` ' ie
Ы y y`
Ь ' `
Э e e`
Ю yu iu ju
Я ya ia ja
КС x
)";

struct Spelling {
    std::string latin;
    std::u16string russian;
};

const std::vector<Spelling> &spellings()
{
    static const std::vector<Spelling> all = [] {
        std::vector<Spelling> read;
        for (const QStringView line : QStringView(SpellingTable).split(u'\n', Qt::SkipEmptyParts)) {
            const QList<QStringView> parts = line.split(u' ', Qt::SkipEmptyParts);
            for (qsizetype i = 1; i < parts.size(); ++i)
                read.push_back({parts[i].toString().toStdString(), parts[0].toString().toStdU16String()});
        }
        return read;
    }();
    return all;
}

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == u'`';
}

bool isLatin(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The words of a folded text as runs of letters and digits, as the exact rules cut
// them, except that an apostrophe after a Latin letter stays in its word: it
// spells a soft or hard sign ("d'yakov").
QStringList wordsKeepingApostrophes(const QString &folded)
{
    QStringList words;
    QString word;
    for (QChar c : folded) {
        if (c.isLetter() || c.isDigit() ||
            (isApostrophe(c) && !word.isEmpty() && (isLatin(word.back()) || isApostrophe(word.back())))) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, {}));
        }
    }
    if (!word.isEmpty())
        words.append(word);
    words.removeDuplicates();
    return words;
}

bool isLatinWord(QStringView word)
{
    bool letters = false;
    for (QChar c : word) {
        if (isLatin(c))
            letters = true;
        else if (!isApostrophe(c))
            return false;
    }
    return letters;
}

bool mayBeEdited(QStringView word)
{
    if (word.size() < ForgivingQuery::MinimumEditLength || word.size() > ForgivingQuery::MaximumWordLength)
        return false;
    for (QChar c : word) {
        if (!c.isLetter())
            return false;
    }
    return true;
}

ForgivingQuery::Word wordOf(const QString &typed)
{
    ForgivingQuery::Word word;
    auto add = [&word](const QString &text) {
        if (word.prefixes.contains(text))
            return;
        word.prefixes.append(text);
        if (mayBeEdited(text))
            word.editable.append(text);
    };
    // With an apostrophe the exact rules took the word as two; as typed it is only a transliteration.
    if (!typed.contains(u'\'') && !typed.contains(u'`'))
        add(typed);
    if (typed.size() <= ForgivingQuery::MaximumWordLength && isLatinWord(typed)) {
        for (const QString &reading : transliterations(typed))
            add(reading);
    }
    return word;
}

// True when a reading can find more than the exact rules did.
bool forgives(const QList<ForgivingQuery::Word> &words)
{
    for (const ForgivingQuery::Word &word : words) {
        if (word.prefixes.size() > 1 || !word.editable.isEmpty())
            return true;
    }
    return false;
}

} // namespace

QStringList transliterations(QStringView latin)
{
    std::string lower;
    for (QChar c : latin)
        lower.push_back(char(c.toLower().unicode()));
    // The readings of each beginning of the word, extended spelling by spelling.
    std::vector<std::vector<std::u16string>> upTo(lower.size() + 1);
    upTo[0].emplace_back();
    for (size_t at = 0; at < lower.size(); ++at) {
        if (upTo[at].empty())
            continue;
        const std::string_view rest = std::string_view(lower).substr(at);
        for (const Spelling &spelling : spellings()) {
            if (!rest.starts_with(spelling.latin))
                continue;
            std::vector<std::u16string> &next = upTo[at + spelling.latin.size()];
            for (const std::u16string &reading : upTo[at]) {
                if (next.size() >= size_t(MaximumTransliterations))
                    break;
                next.push_back(reading + spelling.russian);
            }
        }
        upTo[at] = {};
    }
    QStringList readings;
    for (const std::u16string &reading : upTo.back())
        readings.append(QString::fromUtf16(reading.data(), qsizetype(reading.size())));
    readings.removeDuplicates();
    return readings;
}

ForgivingQuery ForgivingQuery::parse(QStringView typed)
{
    ForgivingQuery query;
    if (DirectoryQuery::parse(typed).kind() != DirectoryQuery::Kind::Text)
        return query;

    QList<Word> asTyped;
    for (const QString &word : wordsKeepingApostrophes(foldText(typed)))
        asTyped.append(wordOf(word));
    if (forgives(asTyped))
        query.m_readings.append(asTyped);

    if (hasLatinLetters(typed)) {
        QStringList words = foldedWords(russianLayoutReading(typed));
        words.removeDuplicates();
        QList<Word> inRussian;
        for (const QString &word : words)
            inRussian.append({{word}, mayBeEdited(word) ? QStringList{word} : QStringList{}});
        if (forgives(inRussian))
            query.m_readings.append(inRussian);
    }
    return query;
}

} // namespace abonentary
