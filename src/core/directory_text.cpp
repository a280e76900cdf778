#include "core/directory_text.h"

namespace abonentary {

namespace {

constexpr char16_t CapitalYo = u'Ё';
constexpr char16_t CapitalYe = u'Е';

// The keys of the US layout and the Russian letters they carry, unshifted.
constexpr struct {
    char key;
    char16_t letter;
} RussianKeys[] = {
    {'q', u'й'}, {'w', u'ц'},  {'e', u'у'}, {'r', u'к'}, {'t', u'е'}, {'y', u'н'}, {'u', u'г'},
    {'i', u'ш'}, {'o', u'щ'},  {'p', u'з'}, {'[', u'х'}, {']', u'ъ'}, {'a', u'ф'}, {'s', u'ы'},
    {'d', u'в'}, {'f', u'а'},  {'g', u'п'}, {'h', u'р'}, {'j', u'о'}, {'k', u'л'}, {'l', u'д'},
    {';', u'ж'}, {'\'', u'э'}, {'z', u'я'}, {'x', u'ч'}, {'c', u'с'}, {'v', u'м'}, {'b', u'и'},
    {'n', u'т'}, {'m', u'ь'},  {',', u'б'}, {'.', u'ю'}, {'`', u'ё'},
};

char16_t russianLetterOnKey(char16_t key)
{
    if (key >= u'A' && key <= u'Z')
        key = char16_t(key - u'A' + u'a');
    for (const auto &entry : RussianKeys) {
        if (char16_t(entry.key) == key)
            return entry.letter;
    }
    return 0;
}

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
        if (const char16_t letter = russianLetterOnKey(c.unicode()))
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
