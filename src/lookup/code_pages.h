#pragma once

#include <optional>
#include <string>
#include <string_view>

// The single-byte Cyrillic code pages that phones, mail programs and spreadsheets
// still write: Windows-1251 (the directory's own) and KOI8-R.
namespace abonentary::lookup {

enum class CodePage { Windows1251, Koi8R };

// Every byte to its character; the one byte a code page leaves undefined (0x98 in
// Windows-1251) becomes U+FFFD.
std::u16string decodeCodePage(CodePage page, std::string_view bytes);
// True when the code page defines every byte of `bytes`.
bool isDefinedIn(CodePage page, std::string_view bytes);
// The bytes of `text`, or nothing when a character has no byte in the code page;
// `unmapped` then gets the offset of the first such UTF-16 unit.
std::optional<std::string> encodeCodePage(CodePage page, std::u16string_view text, size_t *unmapped = nullptr);

} // namespace abonentary::lookup
