#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace abonentary {

// Text as the whole-directory search compares it: composed (NFC), upper case
// (Unicode), Ё read as Е, stress and other marks left out. Query and stored
// text go through the same folding.
QString foldText(QStringView text);

// The words of a folded text, in order: runs of letters and digits. Every
// other character separates words.
template <typename Visit> void forEachWord(QStringView folded, Visit &&visit)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool inWord = i < folded.size() && (folded[i].isLetter() || folded[i].isDigit());
        if (inWord && start < 0)
            start = i;
        else if (!inWord && start >= 0) {
            visit(folded.mid(start, i - start));
            start = -1;
        }
    }
}

// The folded words of any text.
QStringList foldedWords(QStringView text);

// True when the text holds a Latin letter.
bool hasLatinLetters(QStringView text);

// The text as it would have come out with the keyboard switched to the Russian
// layout: each Latin letter (either case) and each key of a Russian letter
// (`[ ] ; ' , . ``) becomes that letter; everything else stays.
QString russianLayoutReading(QStringView typed);

// The decimal digits of a text, in order, as ASCII.
QByteArray digitsOf(QStringView text);

} // namespace abonentary
