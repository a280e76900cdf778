#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace abonentary {

// Which content a directory table file holds, as the search index cache knows it.
//
// A table unpacked from the archive carries a stamp (an extended attribute set
// before it is renamed into place) with its archive entry's CRC-32 and size: the
// tables are deleted at exit and unpacked again at the next start, and the stamp
// names the same edition every time, so its index is found again. The stamp also
// holds the file's size and modification time when it was written; a file changed
// since no longer matches it. A table without a valid stamp (a folder the user
// filled, a file system without extended attributes) is known by its own identity:
// device, inode, size, and the modification and change times in nanoseconds. Any
// write moves the change time, and a file put in its place by a rename has another
// inode; unlike a checksum of the content it costs one stat, and unlike the
// modification time alone a copy with its old time kept cannot pass as the file.
// The layout is fixed: it is stored as it is in the index file's header.
struct TableEdition {
    enum Kind : quint32 { ArchiveEntry = 1, FileIdentity = 2 };
    quint32 kind = 0;
    quint32 crc = 0;       // ArchiveEntry: the entry's CRC-32
    quint32 logCrc = 0;    // ArchiveEntry: the CRC-32 of the write-ahead log applied to it, 0 when none
    quint32 converted = 0; // ArchiveEntry: 1 when a Paradox table was converted into the file
    quint64 size = 0;      // ArchiveEntry: the entry's unpacked size; FileIdentity: the file's size
    quint64 logSize = 0;
    quint64 device = 0; // FileIdentity from here on
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;

    bool operator==(const TableEdition &) const = default;
    // A short name for the index file of this edition, the same for every process.
    QString tag() const;
};
static_assert(sizeof(TableEdition) == 64);

// The extended attribute that carries the stamp.
inline constexpr char EditionAttribute[] = "user.abonentary.edition";

// Stamps the file at `path` (a table just unpacked, not yet renamed into place) with
// the archive entry it came from. Best effort: a file system without extended
// attributes leaves the file unstamped, and its index is keyed on the file itself.
void stampTableEdition(const QByteArray &path, const TableEdition &entry);

// The edition of the table at `path`: its stamp when the file still matches it, else
// its identity. Nullopt when the file cannot be looked at.
std::optional<TableEdition> tableEdition(const QString &path);

} // namespace abonentary
