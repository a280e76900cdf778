#pragma once

#include <cstdint>
#include <cstring>

namespace abonentary::pack {

// The first of the bytes that matter to CSV outside quotes (comma, quote, CR, LF)
// in [begin, end), or end; eight bytes at a time, as fields are mostly plain text.
inline const char *findCsvSpecial(const char *begin, const char *end)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasByte = [](std::uint64_t word, unsigned char byte) {
        const std::uint64_t x = word ^ (ones * byte);
        return (x - ones) & ~x & highs;
    };
    const char *p = begin;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (hasByte(word, ',') | hasByte(word, '"') | hasByte(word, '\n') | hasByte(word, '\r'))
            break;
    }
    for (; p < end; ++p) {
        const char c = *p;
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return p;
    }
    return end;
}

} // namespace abonentary::pack
