#pragma once

#include "core/source_index.h"
#include "core/table_edition.h"
#include "engine/word_index_file.h"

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

// A table's search index kept on disk, one file per edition of the table
// (engine::wordIndexFile, which says how), for the core's SourceIndex.
namespace searchIndexFile {

using engine::wordIndexFile::FormatVersion;
using engine::wordIndexFile::HeaderSize;
using engine::wordIndexFile::Part;
using engine::wordIndexFile::partBounds;
using engine::wordIndexFile::seal;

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

// Removes the older index files of `tableFileName` beyond the newest `keep`, and
// temporary files left by a writer that died.
void prune(const QString &folder, QStringView tableFileName, int keep);

} // namespace searchIndexFile

} // namespace abonentary
