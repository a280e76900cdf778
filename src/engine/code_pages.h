#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The single-byte Cyrillic code pages that phones, mail programs, spreadsheets and old tables
// still come in: Windows-1251 (the directory's own), KOI8-R and DOS 866.
namespace abonentary::engine {

enum class CodePage { Windows1251, Koi8R, Dos866 };

// The characters of bytes 0x80 to 0xFF; U+FFFD where the code page names none.
const std::array<char16_t, 128> &upperHalf(CodePage page);

// Every byte to its character; the one byte a code page leaves undefined (0x98 in
// Windows-1251) becomes U+FFFD.
std::u16string decodeCodePage(CodePage page, std::string_view bytes);
// True when the code page defines every byte of `bytes`.
bool isDefinedIn(CodePage page, std::string_view bytes);
// The bytes of `text`, or nothing when a character has no byte in the code page;
// `unmapped` then gets the offset of the first such UTF-16 unit.
std::optional<std::string> encodeCodePage(CodePage page, std::u16string_view text, size_t *unmapped = nullptr);

} // namespace abonentary::engine
