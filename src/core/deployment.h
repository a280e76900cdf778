#pragma once

#include "core/deployment_report.h"
#include "engine/schema.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace abonentary {

// The archive that carries the directory tables, by its bare name in the working directory.
inline constexpr QStringView ArchiveFileName = u"basa.kvb";

// The extracted tables deleted at exit, in the order they are deleted.
inline constexpr std::array<QStringView, 5> RemovalList = {
    engine::tables::Town.fileName, engine::tables::Codes.fileName, engine::tables::District.fileName,
    engine::tables::Addresses.fileName, engine::tables::Organizations.fileName};

// The whole extraction writes at most this many bytes unless the environment variable
// ExtractionCeilingVariable sets another ceiling (bytes, or with a K, M, G or T suffix).
inline constexpr qint64 DefaultExtractionCeiling = qint64(64) << 30;
inline constexpr char ExtractionCeilingVariable[] = "ABONENTARY_EXTRACT_LIMIT";
// Space left free on the working directory's file system, so that unpacking never fills it up: the
// smaller of FreeSpaceReserve and one FreeSpaceReserveShare-th of the free space, so that a nearly full
// disk still takes a small directory. ExtractionReserveVariable sets another reserve (the same syntax).
inline constexpr qint64 FreeSpaceReserve = qint64(256) << 20;
inline constexpr qint64 FreeSpaceReserveShare = 10;
inline constexpr char ExtractionReserveVariable[] = "ABONENTARY_EXTRACT_RESERVE";
// An entry larger than CompressionCheckFloor unpacked that claims to shrink more than this is a
// bomb: real tables compress by a factor of ten at most.
inline constexpr qint64 MaxCompressionRatio = 100;
inline constexpr qint64 CompressionCheckFloor = qint64(1) << 20;

// The ceiling in force: ExtractionCeilingVariable when it holds a valid size, else the default.
qint64 extractionCeiling();

// The free bytes of the file system that holds `directory`, or nothing when they cannot be learnt.
using FreeSpaceQuery = std::function<std::optional<qint64>(const QString &directory)>;
std::optional<qint64> fileSystemFreeSpace(const QString &directory);

// What bounds the whole extraction.
struct ExtractionLimits {
    qint64 ceiling = DefaultExtractionCeiling;
    std::optional<qint64> reserve; // the user's reserve; none: the automatic one
    FreeSpaceQuery freeSpace = fileSystemFreeSpace;
};

// The limits the environment sets: extractionCeiling() and ExtractionReserveVariable when it holds a
// valid size.
ExtractionLimits extractionLimitsFromEnvironment();

// The bytes kept free on a file system with `available` free bytes.
qint64 freeSpaceReserve(qint64 available, std::optional<qint64> reserve);

// Called now and then while unpacking with the bytes written so far and the bytes expected in all.
// Returning false stops the extraction: the entry in hand is discarded (its old file stays, never a
// truncated one) and the entries not yet reached are left out.
using DeploymentProgress = std::function<bool(qint64 done, qint64 total)>;

// Unpacks every file of the zip archive into `directory` under its bare name (a plain folder prefix is
// dropped), replacing files of the same name without asking. Each file is written under a temporary name
// and renamed into place, so a failure leaves the old file, never a truncated one; the folder is synced
// once at the end. Never unpacked, and named in the report: the personal phone book "basamy.db" and its
// companion files; paths with a ".." part, absolute paths and paths with backslashes; bare names that
// start with a dot, hold control characters or are no plain file name; links and special files;
// encrypted or damaged entries; entries that claim a compression ratio beyond MaxCompressionRatio; the
// archive itself; and whatever would take the whole extraction beyond its limit (the free space of the
// directory's file system less its reserve, and the ceiling; see ExtractionLimits), counted as written. Of several
// entries with the same bare name the first is used and the others are reported. SQLite's companion files
// of a table are never written as such: a table's write-ahead log ("-wal") is applied to the table under
// its temporary name, so that the table reads whole where it is opened read-only, and the log's index
// ("-shm") goes with it; a rollback journal ("-journal"), an index without its log and a companion without
// its table are refused. Plain folder entries are passed over silently: dropping folders is the point.
// An entry that is a Paradox table (known by its header, whatever its name) is converted as it is written
// into the SQLite table of that name, with the columns and indexes of the directory table it names (letter
// case ignored, and then written under the directory table's own file name); the conversion counts against
// the limit and the progress like the unpacking, and a Paradox table that cannot be read whole is reported
// and not written. Its companion files (.px, .mb, .val, .xNN, .yNN) are unpacked as they are, unread.
// Never throws.
DeploymentReport extractArchive(const QString &archivePath, const QString &directory,
                                const DeploymentProgress &progress = {});

// The same with other limits in place of the environment's, so that they can be exercised without
// writing gigabytes or filling a disk.
DeploymentReport extractArchiveWithLimits(const QString &archivePath, const QString &directory,
                                          const ExtractionLimits &limits, const DeploymentProgress &progress = {});

// Deletes the tables of RemovalList from `directory`, in that order; each deletion is attempted whatever
// became of the one before, failures are ignored, and nothing else is touched (a link is removed, not
// its target).
void removeDirectoryTables(const QString &directory);

} // namespace abonentary
