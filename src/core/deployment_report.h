#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace abonentary {

// A failure report names this many entries and counts the rest.
inline constexpr int ReportedEntryCount = 20;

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
    QString folderError;         // set when the renamed files could not be made durable (the folder's fsync)

    bool archiveFailed() const { return !archiveError.isEmpty(); }
    bool succeeded() const { return !archiveFailed() && skipped.isEmpty() && !cancelled && folderError.isEmpty(); }
};

// The whole report as one Russian text for a message box; empty when everything was unpacked. At most
// ReportedEntryCount entries are named, the rest counted.
QString formatDeploymentReport(const DeploymentReport &report);

// The reasons the extraction gives the user, in its own words.
namespace deployment {

// The limit of the whole extraction and what sets it, for the reasons given to the user.
struct ExtractionLimit {
    qint64 bytes = 0;
    bool bySpace = false; // the free space, not the ceiling, is the bound
    qint64 reserve = 0;   // what is kept free when the space is the bound
};

// Why an entry does not fit within the limit.
QString tooLargeReason(const ExtractionLimit &limit);
// A system error number as the reason a file was not written.
QString systemReason(int error);
// A libzip error met while reading an entry.
QString readReason(int zipError);
// A libzip error met while opening the archive, as the first line of the report.
QString archiveOpenError(int zipError, const QString &archiveName);

} // namespace deployment

} // namespace abonentary
