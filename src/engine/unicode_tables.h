#pragma once

#include <span>

// The character tables, written at build time from Qt (unicode_table_generator).
namespace abonentary::engine::tables {

inline constexpr int MaxUpperUnits = 3;

// A code point whose QString::toUpper() differs from itself, and the UTF-16 text it becomes.
struct UpperCase {
    char32_t codePoint;
    char16_t length;
    char16_t text[MaxUpperUnits];
};

// A code point whose QChar::toCaseFolded() differs from itself.
struct CaseFold {
    char32_t codePoint;
    char32_t folded;
};

// A run of UTF-16 code units with one property, both ends included.
struct UnitRange {
    char32_t first;
    char32_t last;
};

// Each sorted by code point.
extern const std::span<const UpperCase> UpperCases;
extern const std::span<const CaseFold> CaseFolds;
extern const std::span<const UnitRange> SpaceUnits;
extern const std::span<const UnitRange> LetterOrNumberUnits;

} // namespace abonentary::engine::tables
