// Writes the character tables of the engine library from Qt itself, so that the
// lean lookup upper-cases, folds and classifies characters exactly as the windows do.
//   unicode_table_generator OUTPUT.cpp
#include "engine/unicode_tables.h"

#include <QChar>
#include <QFile>
#include <QString>

#include <cstdio>

using abonentary::engine::tables::MaxUpperUnits;

namespace {

QByteArray hex(uint value)
{
    return "0x" + QByteArray::number(value, 16).toUpper();
}

// Runs of UTF-16 code units that have the property, as "{first, last}," lines.
QByteArray ranges(bool (*has)(char32_t))
{
    QByteArray out;
    char32_t unit = 0;
    while (unit <= 0xFFFF) {
        if (!has(unit)) {
            ++unit;
            continue;
        }
        const char32_t first = unit;
        while (unit <= 0xFFFF && has(unit))
            ++unit;
        out += "    {" + hex(first) + ", " + hex(unit - 1) + "},\n";
    }
    return out;
}

// Unlike QString::fromUcs4, reads no byte-order mark into U+FEFF or U+FFFE.
QString oneCodePoint(char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(c)));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: unicode_table_generator OUTPUT.cpp\n");
        return 2;
    }
    QByteArray out = "// Generated from Qt's QString::toUpper, QChar::toCaseFolded, QChar::isSpace and\n"
                     "// QChar::isLetterOrNumber by unicode_table_generator. Do not edit.\n"
                     "#include \"engine/unicode_tables.h\"\n\n"
                     "namespace abonentary::engine::tables {\n\n";

    QByteArray upper;
    QByteArray folded;
    int upperCount = 0;
    int foldedCount = 0;
    for (char32_t c = 0; c <= QChar::LastValidCodePoint; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString text = oneCodePoint(c);
        const QString upperText = text.toUpper();
        if (upperText != text) {
            if (upperText.size() > MaxUpperUnits) {
                std::fprintf(stderr, "U+%X upper-cases to %d units\n", uint(c), int(upperText.size()));
                return 1;
            }
            upper += "    {" + hex(c) + ", " + QByteArray::number(upperText.size()) + ", {";
            for (qsizetype i = 0; i < upperText.size(); ++i)
                upper += (i ? ", " : "") + hex(upperText[i].unicode());
            upper += "}},\n";
            ++upperCount;
        }
        const char32_t fold = QChar::toCaseFolded(c);
        if (fold != c) {
            folded += "    {" + hex(c) + ", " + hex(fold) + "},\n";
            ++foldedCount;
        }
    }
    out += "const UpperCase Upper[] = {\n" + upper + "};\n";
    out += "const std::span<const UpperCase> UpperCases(Upper, " + QByteArray::number(upperCount) + ");\n\n";
    out += "const CaseFold Fold[] = {\n" + folded + "};\n";
    out += "const std::span<const CaseFold> CaseFolds(Fold, " + QByteArray::number(foldedCount) + ");\n\n";
    const QByteArray spaces = ranges([](char32_t c) { return QChar::isSpace(c); });
    const QByteArray letters = ranges([](char32_t c) { return QChar::isLetterOrNumber(c); });
    out += "const UnitRange Space[] = {\n" + spaces + "};\n";
    out += "const std::span<const UnitRange> SpaceUnits(Space);\n\n";
    out += "const UnitRange LetterOrNumber[] = {\n" + letters + "};\n";
    out += "const std::span<const UnitRange> LetterOrNumberUnits(LetterOrNumber);\n\n";
    out += "} // namespace abonentary::engine::tables\n";

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
