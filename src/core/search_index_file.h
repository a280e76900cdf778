#pragma once

#include "core/source_index.h"
#include "core/table_edition.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace abonentary {

// The program's name as the window sets it: the user's cache folder is named after it.
inline constexpr QStringView ApplicationName = u"abonentary";

// The folder of the search indexes: "search" in the user's cache folder
// (QStandardPaths::CacheLocation), the window's and abonentary-find's alike.
QString searchIndexFolder();

// The index file of one edition of the table named `tableFileName`, in `folder`.
QString searchIndexPath(const QString &folder, QStringView tableFileName, const TableEdition &edition);

// A table's search index kept on disk, one file per edition of the table.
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
// lies in a block the search reaches later, there (SourceIndexDamaged): never searched.
namespace searchIndexFile {

inline constexpr quint32 FormatVersion = 2;
// The header's size; the version is the 32 bits at byte 12.
inline constexpr size_t HeaderSize = 296;

// The arrays of the file, in the order of SourceIndexParts.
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
std::optional<std::pair<quint64, quint64>> partBounds(std::span<const char> bytes, Part part);

// Writes `index` for `edition` at `path`, replacing an older file; false when it
// could not be written (nothing is left behind then).
bool write(const QString &path, const SourceIndex &index, const TableEdition &edition);

// The index at `path` when its header is whole, of this format and of `edition`;
// nullptr otherwise (missing, cut, damaged, another edition). Its searches check the
// blocks they read and raise SourceIndexDamaged at a damaged one.
std::shared_ptr<const SourceIndex> open(const QString &path, const TableEdition &edition);

// The same checks on bytes in memory, for the fuzzer; the index, if any, points into `bytes`.
std::shared_ptr<const SourceIndex> read(std::span<const char> bytes, const TableEdition &edition,
                                        std::shared_ptr<const void> storage = {});

// Rewrites the checksums of a file in memory to match its bytes, so that a fuzzer's inputs reach the
// checks behind them; false when `bytes` is shorter than a header.
bool seal(std::span<char> bytes);

// Removes the older index files of `tableFileName` beyond the newest `keep`, and
// temporary files left by a writer that died.
void prune(const QString &folder, QStringView tableFileName, int keep);

} // namespace searchIndexFile

} // namespace abonentary
