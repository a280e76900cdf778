#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace abonentary::engine {

// Which content a directory table file holds, as the search caches know it.
//
// A table unpacked from the archive carries a stamp (an extended attribute set
// before it is renamed into place) with its archive entry's CRC-32 and size: the
// tables are deleted at exit and unpacked again at the next start, and the stamp
// names the same edition every time, so its cached index is found again. The stamp
// also holds the file's size and modification time when it was written; a file
// changed since no longer matches it. A table without a valid stamp (a folder the
// user filled, a file system without extended attributes) is known by its own
// identity: device, inode, size, and the modification and change times in
// nanoseconds. Any write moves the change time, and a file put in its place by a
// rename has another inode; unlike a checksum of the content it costs one stat,
// and unlike the modification time alone a copy with its old time kept cannot pass
// as the file. The layout is fixed: the cache files' headers store it as it is.
struct Edition {
    static constexpr std::uint32_t ArchiveEntry = 1;
    static constexpr std::uint32_t FileIdentity = 2;
    std::uint32_t kind = 0;
    std::uint32_t crc = 0;       // ArchiveEntry: the entry's CRC-32
    std::uint32_t logCrc = 0;    // ArchiveEntry: the CRC-32 of the write-ahead log applied to it, 0 when none
    std::uint32_t converted = 0; // ArchiveEntry: 1 when a Paradox table was converted into the file
    std::uint64_t size = 0;      // ArchiveEntry: the entry's unpacked size; FileIdentity: the file's size
    std::uint64_t logSize = 0;
    std::uint64_t device = 0; // FileIdentity from here on
    std::uint64_t inode = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const Edition &) const = default;
    // A short name for the cache files of this edition, the same for every process.
    std::string tag() const;
};
static_assert(sizeof(Edition) == 64);

// The extended attribute that carries the stamp.
inline constexpr char EditionAttribute[] = "user.abonentary.edition";

// Stamps the file at `path` (a table just unpacked, not yet renamed into place) with
// the archive entry it came from. Best effort: a file system without extended
// attributes leaves the file unstamped, and its caches are keyed on the file itself.
void stampEdition(const std::string &path, const Edition &entry);

// The edition of the table at `path`: its stamp when the file still matches it, else
// its identity. Nullopt when the file cannot be looked at.
std::optional<Edition> tableEdition(const std::string &path);

// The edition a stamped table holds; nullopt for a table without a valid stamp
// (one the user put there, or changed since).
std::optional<Edition> stampedEdition(const std::string &path);

} // namespace abonentary::engine
