#pragma once

#include <string>
#include <string_view>

namespace abonentary {

// How a criterion becomes a LIKE parameter. Typed text is taken unchanged:
// neither trimmed nor escaped, so "%" and "_" typed by the user act as wildcards.
enum class PatternForm {
    Prefix,   // text + "%"
    Contains, // "%" + text + "%"
    Phone,    // buildPhonePattern(text) + "%"
    Exact,    // the text alone
};

namespace engine {

// The longest GLOB pattern, in bytes of UTF-8, a search hands to SQLite: SQLite's
// own ceiling as its usual builds have it (SQLITE_MAX_LIKE_PATTERN_LENGTH), which no
// connection can raise. Every connection is set to it, and a longer pattern is
// refused with a message of ours before it reaches SQLite.
inline constexpr int LongestGlobPattern = 50000;

std::u16string makePattern(PatternForm form, std::u16string_view text);

// The dashed form of the first one to five digits of a phone text: "5-23-45" for
// "523456", empty when the text does not begin with a digit from 1 to 9. The
// caller appends "%" to make the phone pattern.
std::u16string buildPhonePattern(std::u16string_view text);

// A LIKE pattern ("%" any run, "_" one character, case significant) as the equal
// GLOB pattern, which SQLite matches with case significant and can serve from an index.
std::u16string likeToGlob(std::u16string_view like);

// True for a pattern that matches every value, a blank one included: "%", "%%", ...
bool matchesEverything(std::u16string_view like);

} // namespace engine
} // namespace abonentary
