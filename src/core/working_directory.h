#pragma once

#include <QDateTime>
#include <QString>

namespace abonentary {

// The edition of a directory archive: the newest modification time stored with its entries, which is
// when its publisher packed it. Invalid when the file is missing, is no zip archive or has no entries.
QDateTime archiveEdition(const QString &archivePath);

// Makes an empty personal phone book at `path`: the table basamy (FIO, ADR, TEL, MAIL), rollback
// journal. It is built under a temporary name beside `path` and moved into place only if no file of
// that name exists by then, so an existing phone book is never replaced. Returns false, writing
// nothing, when `path` exists already; raises EngineError when the file cannot be made.
bool createEmptyPhoneBook(const QString &path);

// What preparing a working directory did.
struct WorkingDirectorySetup {
    bool madeDirectory = false;   // the folder did not exist and was made
    bool copiedArchive = false;   // the installed archive was copied in: none was there
    bool replacedArchive = false; // the installed archive replaced an older edition
    bool madePhoneBook = false;   // an empty phone book was made: none was there
    QString error;                // Russian, for the user; empty when all went well
    QString phoneBookNotice;      // Russian, for the user: a Paradox phone book was brought over (or failed to be)

    bool failed() const { return !error.isEmpty(); }
};

enum class ArchivePolicy {
    CopyWhenMissing, // a folder the user chose: the archive in it is theirs
    KeepNewest,      // the program's own folder: a newer installed edition replaces the copy
};

// Lays out `directory` for a run: makes the folder, brings in `installedArchive` (when given and
// readable) as "basa.kvb" following `policy`, and makes an empty phone book where there is none.
// A phone book that is a Paradox table of the predecessor is brought over (migrateParadoxPhoneBook);
// any other existing phone book is never touched. The archive is copied under a temporary name and renamed,
// so "basa.kvb" is always a whole edition. A copy that cannot be read as an archive counts as older
// than any installed edition. Never throws.
WorkingDirectorySetup prepareWorkingDirectory(const QString &directory, const QString &installedArchive,
                                              ArchivePolicy policy);

} // namespace abonentary
