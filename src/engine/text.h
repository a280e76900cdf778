#pragma once

#include <string>
#include <string_view>

// Text as the windows hold it (QString: UTF-16) and convert it, without Qt: the
// same decoding, encoding, upper-casing and comparisons, so that a lookup of the
// command-line tool sees the very text a window would.
namespace abonentary::engine {

// The length of the well-formed UTF-8 sequence at `p` and its code point; 0 when the
// byte there begins none (overlong forms, surrogates and values past U+10FFFF included).
int decodeUtf8Sequence(const unsigned char *p, const unsigned char *end, char32_t &codePoint);

// One character as SQLite reads UTF-8 (GLOB, LIKE and its other text functions),
// from `s` on, which it moves past: a byte from 0xC0 up takes every continuation byte
// after it however many there are (overlong forms and 5- and 6-byte forms too); a
// value so read below 0x80, a surrogate, U+FFFE and U+FFFF become U+FFFD; any other
// byte, a continuation byte alone included, reads as itself. `end` stands for the
// zero byte SQLite stops at.
char32_t readSqliteCharacter(const unsigned char *&s, const unsigned char *end);

// As QString::fromUtf8: a leading byte-order mark is dropped, and every byte that
// does not begin a valid sequence becomes U+FFFD.
std::u16string fromUtf8(std::string_view bytes);
// As QString::toUtf8: a lone surrogate becomes "?".
std::string toUtf8(std::u16string_view text);
// Appends `bytes` as fromUtf8 and then toUtf8 would make them, valid UTF-8 copied as
// it is, with tabs, line breaks and the other controls from '\t' to '\r' as spaces:
// one field on one line of tab-separated output.
void appendPlainField(std::string &out, std::string_view bytes);
// The same written at `out`, which has room for PlainFieldMaxGrowth bytes a byte of
// `bytes` (each invalid byte grows to the three of U+FFFD); answers the end.
inline constexpr size_t PlainFieldMaxGrowth = 3;
char *writePlainField(char *out, std::string_view bytes);

// As QString::toUpper: full case mapping, "ß" becomes "SS".
std::u16string toUpper(std::u16string_view text);
// As QString::compare(..., Qt::CaseInsensitive) == 0.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);
bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix);
bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix);

// As QChar::isSpace and QChar::isLetterOrNumber of one UTF-16 code unit.
bool isSpace(char16_t unit);
bool isLetterOrNumber(char16_t unit);

} // namespace abonentary::engine
