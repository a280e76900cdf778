#include "engine/text.h"

#include "engine/unicode_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace abonentary::engine {

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

bool startsWithBom(std::string_view bytes)
{
    return bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF';
}

void appendUtf16(std::u16string &out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
        return;
    }
    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

char32_t foldCodePoint(char32_t c)
{
    const auto folds = tables::CaseFolds;
    const auto found = std::lower_bound(folds.begin(), folds.end(), c,
                                        [](const tables::CaseFold &f, char32_t v) { return f.codePoint < v; });
    return found != folds.end() && found->codePoint == c ? found->folded : c;
}

// One UTF-16 unit folded as Qt folds it for comparing: a low surrogate after a high
// one folds the pair's code point, and the result is cut to 16 bits.
char16_t foldUnit(char16_t unit, char16_t &last)
{
    char32_t c = unit;
    if (isLowSurrogate(c) && isHighSurrogate(last))
        c = 0x10000 + ((char32_t(last) - 0xD800) << 10) + (c - 0xDC00);
    last = unit;
    return char16_t(foldCodePoint(c));
}

bool inRanges(std::span<const tables::UnitRange> ranges, char16_t unit)
{
    const auto found = std::upper_bound(ranges.begin(), ranges.end(), char32_t(unit),
                                        [](char32_t v, const tables::UnitRange &r) { return v < r.first; });
    return found != ranges.begin() && std::prev(found)->last >= unit;
}

} // namespace

int decodeUtf8Sequence(const unsigned char *p, const unsigned char *end, char32_t &codePoint)
{
    const unsigned char c = *p;
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (c < 0x80) {
        codePoint = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
        least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
        least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    codePoint = value;
    return length;
}

char32_t readSqliteCharacter(const unsigned char *&s, const unsigned char *end)
{
    char32_t c = *s++;
    if (c < 0xC0)
        return c;
    // The payload bits of a lead byte 0xC0..0xFF, as SQLite takes them.
    static constexpr unsigned char LeadBits[64] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    c = LeadBits[c - 0xC0];
    // 32 bits that wrap, as SQLite's do, for a lead byte followed by a long run of continuation bytes.
    while (s < end && isContinuation(*s))
        c = char32_t(std::uint32_t(c << 6) + (0x3F & *s++));
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
        c = 0xFFFD;
    return c;
}

std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    if (startsWithBom(bytes))
        bytes.remove_prefix(3);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p != end) {
        char32_t c = 0;
        const int length = decodeUtf8Sequence(p, end, c);
        if (length == 0) {
            text += u'\uFFFD';
            ++p;
            continue;
        }
        appendUtf16(text, c);
        p += length;
    }
    return text;
}

std::string toUtf8(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            bytes += '?';
            continue;
        }
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xC0 | c >> 6);
            bytes += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += char(0xE0 | c >> 12);
            bytes += char(0x80 | (c >> 6 & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        } else {
            bytes += char(0xF0 | c >> 18);
            bytes += char(0x80 | (c >> 12 & 0x3F));
            bytes += char(0x80 | (c >> 6 & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

char *writePlainField(char *out, std::string_view bytes)
{
    if (startsWithBom(bytes))
        bytes.remove_prefix(3);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    // Runs of bytes that stay as they are go out in one piece.
    const auto *run = p;
    auto flushRun = [&] {
        if (p != run)
            out = static_cast<char *>(std::memcpy(out, run, size_t(p - run))) + (p - run);
    };
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c >= '\t' && c <= '\r') {
                flushRun();
                *out++ = ' ';
                run = ++p;
            } else {
                ++p;
            }
            continue;
        }
        // Two-byte sequences (Cyrillic) checked inline: they are most of the text.
        if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isContinuation(p[1])) {
            p += 2;
            continue;
        }
        char32_t codePoint = 0;
        const int length = decodeUtf8Sequence(p, end, codePoint);
        if (length == 0) {
            flushRun();
            *out++ = '\xEF';
            *out++ = '\xBF';
            *out++ = '\xBD';
            run = ++p;
            continue;
        }
        p += length;
    }
    flushRun();
    return out;
}

void appendPlainField(std::string &out, std::string_view bytes)
{
    const size_t used = out.size();
    out.resize(used + PlainFieldMaxGrowth * bytes.size());
    out.resize(size_t(writePlainField(out.data() + used, bytes) - out.data()));
}

std::u16string toUpper(std::u16string_view text)
{
    // As Qt converts: trailing high surrogates are left out of it, text before the
    // first character that changes is kept as it is, and from there on a lone
    // surrogate becomes U+FFFD.
    size_t end = text.size();
    while (end > 0 && isHighSurrogate(text[end - 1]))
        --end;
    const auto uppers = tables::UpperCases;
    auto upperOf = [&](char32_t c) -> const tables::UpperCase * {
        if (c < 0x80)
            return nullptr;
        const auto found = std::lower_bound(uppers.begin(), uppers.end(), c,
                                            [](const tables::UpperCase &u, char32_t v) { return u.codePoint < v; });
        return found != uppers.end() && found->codePoint == c ? &*found : nullptr;
    };
    // The code point at `i` and its length in units; U+FFFD for a lone surrogate.
    auto codePointAt = [&](size_t i, size_t &units) -> char32_t {
        const char32_t c = text[i];
        units = 1;
        if (isHighSurrogate(c) && i + 1 < end && isLowSurrogate(text[i + 1])) {
            units = 2;
            return 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
        }
        return isHighSurrogate(c) || isLowSurrogate(c) ? 0xFFFD : c;
    };

    size_t first = 0;
    for (size_t units = 1; first < end; first += units) {
        const char32_t c = codePointAt(first, units);
        if ((c >= u'a' && c <= u'z') || upperOf(c))
            break;
    }
    std::u16string result(text.substr(0, first));
    if (first == end) {
        result.append(text.substr(end));
        return result;
    }
    result.reserve(text.size() + 8);
    for (size_t i = first, units = 1; i < end; i += units) {
        const char32_t c = codePointAt(i, units);
        if (c >= u'a' && c <= u'z') {
            result += char16_t(c - (u'a' - u'A'));
        } else if (const tables::UpperCase *upper = upperOf(c)) {
            result.append(upper->text, upper->length);
        } else {
            appendUtf16(result, c);
        }
    }
    result.append(text.substr(end));
    return result;
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    char16_t lastA = 0;
    char16_t lastB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldUnit(a[i], lastA) != foldUnit(b[i], lastB))
            return false;
    }
    return true;
}

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool isSpace(char16_t unit)
{
    return inRanges(tables::SpaceUnits, unit);
}

bool isLetterOrNumber(char16_t unit)
{
    return inRanges(tables::LetterOrNumberUnits, unit);
}

} // namespace abonentary::engine
