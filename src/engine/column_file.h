#pragma once

#include "engine/sqlite.h"
#include "engine/table_edition.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The columns of a directory table kept on disk for the searches that SQLite can
// only answer by reading every row (a criterion that begins with "%"): each column
// of one edition of a table in a file of its own in the user's cache folder, beside
// the search indexes, so that a later search maps the files and reads no table.
// Qt-free: the command-line lookup uses them.
namespace abonentary::engine {

// The user's folder of search caches ("search" in the cache folder named after the
// program), where the window and both tools look; empty when there is none.
std::string searchCacheFolder();

// One column of one table edition, mapped from its file.
//
// Each distinct value is kept once, its bytes as SQLite hands them over (NULL apart,
// as value 0); each row keeps the number of its value in as few bits as the count of
// values needs. The file is the arrays behind a header naming the format, the
// edition, the column, the rows and the arrays' places, with a checksum of the rest
// of the file and one of the header. It is written under a temporary name, synced
// and renamed; opening checks the header, every array's bounds, the value starts'
// order and the checksum, so a truncated, damaged or foreign file is refused.
class ColumnFile {
public:
    // The file of a column of `tableFileName` in `folder`.
    static std::string path(const std::string &folder, std::string_view tableFileName, const Edition &edition,
                            std::string_view column);

    // Reads `columns` (SQL text) of every row of the checked table in row id order
    // and writes each to its path; false when a file could not be written (none of
    // those is left behind). Raises Error for SQLite's errors.
    static bool build(Database &db, const std::string &tableSql, const std::vector<std::string> &columnSql,
                      const std::vector<std::string> &columnNames, const std::vector<std::string> &paths,
                      const Edition &edition);

    // The column at `path` when its file is whole and of this edition and column; nullptr otherwise.
    static std::shared_ptr<const ColumnFile> open(const std::string &path, const Edition &edition,
                                                  std::string_view column);
    // The same checks on bytes in memory; the column points into `bytes`, kept by `storage`.
    static std::shared_ptr<const ColumnFile> read(std::span<const char> bytes, const Edition &edition,
                                                  std::string_view column, std::shared_ptr<const void> storage = {});

    // Rewrites the checksums of a file in memory to match its bytes, so that a fuzzer's
    // inputs reach the checks behind them; false when `bytes` is shorter than a header.
    static bool seal(std::span<char> bytes);

    // Removes the files of the column beyond the newest `keep`, and the temporary
    // files of a writer that died.
    static void prune(const std::string &folder, std::string_view tableFileName, std::string_view column, int keep);

    std::uint64_t rowCount() const { return m_rowCount; }
    // Tells the files of one table pass apart from others: the rows' ids folded.
    std::uint64_t rowIdsHash() const { return m_rowIdsHash; }
    // The value number of a row, 0 <= row < rowCount(); below 1 << codeBits().
    std::uint32_t codeAt(std::uint64_t row) const
    {
        const std::uint64_t bit = row * m_bits;
        std::uint64_t word;
        std::memcpy(&word, m_codes + (bit >> 3), sizeof word);
        return std::uint32_t((word >> (bit & 7)) & m_codeMask);
    }
    int codeBits() const { return int(m_bits); }
    // The bytes of a value as SQLite's utf8() gave them: a view without data for NULL.
    std::string_view value(std::uint32_t code) const;

    // Per value number (1 << codeBits() of them), whether SQLite's GLOB matches the
    // value with `glob` (a GLOB pattern in UTF-8): a set bit per value.
    std::vector<std::uint64_t> match(std::string_view glob) const;

private:
    ColumnFile() = default;

    std::shared_ptr<const void> m_storage;
    const std::uint32_t *m_valueStart = nullptr; // valueCount + 1
    const char *m_values = nullptr;
    const std::uint8_t *m_kinds = nullptr; // per value
    const unsigned char *m_codes = nullptr;
    std::uint64_t m_valueCount = 0;
    std::uint64_t m_rowCount = 0;
    std::uint64_t m_rowIdsHash = 0;
    std::uint64_t m_bits = 1;
    std::uint64_t m_codeMask = 1;
    bool m_blobsMatch = true;
};

} // namespace abonentary::engine
