#include "core/directory_text.h"

#include "engine/word_index.h"

namespace abonentary {

namespace {

constexpr char16_t CapitalYo = u'Ё';
constexpr char16_t CapitalYe = u'Е';

bool isLatinLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

QString foldText(QStringView text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toString().toUpper();
    // A decomposed letter (И and a combining breve) compares as the composed one;
    // a mark left over (a stress mark) is not part of the spelling.
    const QString upper = text.toString().normalized(QString::NormalizationForm_C).toUpper();
    QString folded;
    folded.reserve(upper.size());
    for (QChar c : upper) {
        if (c == CapitalYo)
            folded.append(QChar(CapitalYe));
        else if (c.unicode() < 0x0300 || !c.isMark()) // marks start at U+0300
            folded.append(c);
    }
    return folded;
}

QStringList foldedWords(QStringView text)
{
    QStringList words;
    const QString folded = foldText(text);
    forEachWord(folded, [&](QStringView word) { words.append(word.toString()); });
    return words;
}

bool hasLatinLetters(QStringView text)
{
    for (QChar c : text) {
        if (isLatinLetter(c))
            return true;
    }
    return false;
}

QString russianLayoutReading(QStringView typed)
{
    QString reading = typed.toString();
    for (QChar &c : reading) {
        if (const char16_t letter = engine::russianLetterOnKey(c.unicode()))
            c = QChar(letter);
    }
    return reading;
}

QByteArray digitsOf(QStringView text)
{
    QByteArray digits;
    for (QChar c : text) {
        if (c.isDigit()) {
            const int value = c.digitValue();
            if (value >= 0 && value <= 9)
                digits.append(char('0' + value));
        }
    }
    return digits;
}

} // namespace abonentary
