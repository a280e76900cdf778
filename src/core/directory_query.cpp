/*
 * Turns typed text into a phone query, a text query or nothing, and fills the engine's form of it
 * alongside the Qt one. Letters decide the branch; both branches set the kind before copying it,
 * so the two forms agree.
 */
#include "core/directory_query.h"

#include "core/directory_text.h"

namespace abonentary {

namespace {

QStringList distinctWords(QStringView text)
{
    QStringList words = foldedWords(text);
    // Keeps the first of equal words, in typed order.
    words.removeDuplicates();
    return words;
}

bool hasLetters(QStringView text)
{
    for (QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

} // namespace

DirectoryQuery DirectoryQuery::parse(QStringView typed)
{
    DirectoryQuery query;
    if (!hasLetters(typed)) {
        query.m_digits = digitsOf(typed);
        if (query.m_digits.size() >= MinimumPhoneDigits)
            query.m_kind = Kind::Phone;
        else
            query.m_digits.clear();
        // The cast goes by number, so both Kind enums must keep matching values.
        query.m_words.kind = engine::WordQuery::Kind(int(query.m_kind));
        query.m_words.digits = query.m_digits.toStdString();
        return query;
    }

    const QStringList asTyped = distinctWords(typed);
    if (!asTyped.isEmpty())
        query.m_readings.append(asTyped);
    if (hasLatinLetters(typed)) {
        const QStringList inRussian = distinctWords(russianLayoutReading(typed));
        // Lists are compared in order; an equal reading would only repeat the search.
        if (!inRussian.isEmpty() && inRussian != asTyped)
            query.m_readings.append(inRussian);
    }
    // Letters that yield no words leave the kind at Nothing.
    if (!query.m_readings.isEmpty())
        query.m_kind = Kind::Text;
    query.m_words.kind = engine::WordQuery::Kind(int(query.m_kind));
    for (const QStringList &reading : std::as_const(query.m_readings)) {
        std::vector<std::u16string> &words = query.m_words.readings.emplace_back();
        for (const QString &word : reading)
            words.push_back(word.toStdU16String());
    }
    return query;
}

} // namespace abonentary
