#pragma once

#include "engine/column_file.h"
#include "engine/word_index.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

// A table's word index kept on disk, one file per edition of the table.
//
// The file is the index's arrays as they lie in memory, each at an offset that
// is a multiple of eight, behind a header that names the format, the edition it
// was built from, the arrays' places and sizes (a table whose rows are numbered 1,
// 2, 3... keeps no row ids), and a checksum of itself; a table
// of checksums, one per block of the arrays, ends the file. It is written under a
// temporary name, synced and renamed, so a reader sees a whole file or none.
// Reading maps it: nothing is copied, and a later start costs a stat, a map and the
// header's checks. The search checks the rest as it reads it: each block's checksum
// the first time it reads the block, and each offset and row number it follows. A
// truncated, damaged or foreign file is refused at the open or, when the damage
// lies in a block the search reaches later, there (WordIndexDamaged): never searched.
namespace abonentary::engine::wordIndexFile {

inline constexpr std::uint32_t FormatVersion = 2;
// The header's size; the version is the 32 bits at byte 12.
inline constexpr size_t HeaderSize = 296;

// The index file of one edition of the table named `tableFileName`, in `folder`.
std::string path(const std::string &folder, std::string_view tableFileName, const Edition &edition);

// The arrays of the file, in the order of WordIndexParts.
enum class Part {
    RowIds,
    WordStart,
    WordText,
    PostingStart,
    PostingRows,
    PostingPlaces,
    Digits,
    DigitStart,
    NumberKeys,
    NumberRows,
    LongNumberRows
};
// Where a part lies in a file's bytes (offset and length) as its header says, unchecked; for the tests
// that damage one.
std::optional<std::pair<std::uint64_t, std::uint64_t>> partBounds(std::span<const char> bytes, Part part);

// Writes `index` for `edition` at `path`, in a folder that exists, replacing an older file;
// false when it could not be written (nothing is left behind then).
bool write(const std::string &path, const WordIndex &index, const Edition &edition);

// A file's arrays, for a WordIndex (or the core's index over them): they and the
// guard that checks them live as long as `guard`.
struct Mapped {
    WordIndexParts parts;
    std::shared_ptr<const WordIndexGuard> guard;
    std::uint64_t consecutiveRows = 0;
};

// The index at `path` when its header is whole, of this format and of `edition`;
// nullopt otherwise (missing, cut, damaged, another edition). Its searches check the
// blocks they read and raise WordIndexDamaged at a damaged one.
std::optional<Mapped> open(const std::string &path, const Edition &edition);

// The same checks on bytes in memory, for the fuzzer; the arrays, if any, point into `bytes`.
std::optional<Mapped> read(std::span<const char> bytes, const Edition &edition,
                           std::shared_ptr<const void> storage = {});

// Rewrites the checksums of a file in memory to match its bytes, so that a fuzzer's inputs reach the
// checks behind them; false when `bytes` is shorter than a header.
bool seal(std::span<char> bytes);

} // namespace abonentary::engine::wordIndexFile
