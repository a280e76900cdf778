#pragma once

#include <QString>

namespace abonentary {

// The name the original of a brought-over phone book is kept under, beside it; when a file of that
// name is something else, the first free "basamy.paradox-N.db" is taken.
inline constexpr QStringView ParadoxPhoneBookName = u"basamy.paradox.db";

// What became of a phone book that is a Paradox table (as the predecessor of this program kept it).
struct PhoneBookMigration {
    enum class Outcome {
        NotParadox, // nothing done: no such file, or an SQLite phone book
        Migrated,   // the records are in an SQLite phone book of the same name; the original is kept
        Unreadable, // no record could be read: the file stays as it is
        Failed,     // the new phone book could not be written: the file stays as it is
    };
    Outcome outcome = Outcome::NotParadox;
    qint64 records = 0; // brought over
    qint64 unread = 0;  // the original promises these too, but they could not be read
    QString keptAs;     // bare name of the kept original
    QString problem;    // Russian: why records were lost, or why nothing was done
};

// When `path` is a Paradox table, brings its records over into an SQLite phone book of the same name,
// in the same order, each field as text (the fields FIO, ADR, TEL, MAIL, found by name in any letter
// case). Safe at any moment of a crash: the original is first linked (or, where the file system has no
// links, copied and synced) under ParadoxPhoneBookName and the folder synced; the new book is written
// and synced under a temporary name; only then is it renamed over `path`. So the Paradox file is whole
// under one name or both, and a run after a crash starts over, reusing the kept copy (and removing the
// scratch folder a killed run left, whatever the phone book is by now). The kept file is never written
// or removed after that. Never throws.
PhoneBookMigration migrateParadoxPhoneBook(const QString &path);

// The message that tells the user what happened; empty for NotParadox.
QString migrationMessage(const PhoneBookMigration &migration);

} // namespace abonentary
