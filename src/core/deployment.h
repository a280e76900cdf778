#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>

namespace abonentary {

// The archive that carries the directory tables, by its bare name in the working directory.
inline constexpr QStringView ArchiveFileName = u"basa.kvb";

// The extracted tables deleted at exit, in the order they are deleted.
inline constexpr std::array<QStringView, 5> RemovalList = {u"gphones.db", u"kod.db", u"pphones.db", u"pradres.db",
                                                           u"prphones.db"};

// No entry of the archive is unpacked beyond this many bytes.
inline constexpr qint64 MaxEntrySize = qint64(1) << 30;

// An entry of the archive that was not unpacked, and why.
struct SkippedEntry {
    QString name;   // as stored in the archive, folders included
    QString reason; // short, Russian, for the user
};

struct DeploymentReport {
    QString archiveName;         // the archive's file name, for the messages
    QString archiveError;        // set when the archive as a whole could not be used: nothing was unpacked
    QList<SkippedEntry> skipped; // entries left out or not written; the files they name keep their old content
    QStringList written;         // bare names of the files written, in archive order
    bool cancelled = false;      // the progress callback asked to stop; the rest of the archive was left out

    bool archiveFailed() const { return !archiveError.isEmpty(); }
    bool succeeded() const { return !archiveFailed() && skipped.isEmpty() && !cancelled; }
};

// Called now and then while unpacking with the bytes written so far and the bytes expected in all.
// Returning false stops the extraction: the entry in hand is discarded (its old file stays, never a
// truncated one) and the entries not yet reached are left out.
using DeploymentProgress = std::function<bool(qint64 done, qint64 total)>;

// Unpacks every file of the zip archive into `directory` under its bare name (stored folder names are
// dropped), replacing files of the same name without asking. Each file is written under a temporary name
// and renamed into place, so a failure leaves the old file, never a truncated one. Never unpacked: the
// personal phone book "basamy.db" and its companion files, links, names that are empty, "." or "..",
// encrypted or damaged entries, entries beyond MaxEntrySize, and the archive itself. Of several entries
// with the same bare name the first is used and the others are reported. Folder entries are passed over
// silently: dropping folders is the point. Never throws.
DeploymentReport extractArchive(const QString &archivePath, const QString &directory,
                                const DeploymentProgress &progress = {});

// The same with another size limit, so the limit can be exercised without writing a gigabyte.
DeploymentReport extractArchiveWithLimit(const QString &archivePath, const QString &directory, qint64 maxEntrySize,
                                         const DeploymentProgress &progress = {});

// The whole report as one Russian text for a message box; empty when everything was unpacked.
QString formatDeploymentReport(const DeploymentReport &report);

// Deletes the tables of RemovalList from `directory`, in that order; each deletion is attempted whatever
// became of the one before, failures are ignored, and nothing else is touched (a link is removed, not
// its target).
void removeDirectoryTables(const QString &directory);

} // namespace abonentary
