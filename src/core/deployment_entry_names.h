#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <zip.h>

#include <optional>
#include <vector>

// Which entries of the directories' archive are written, under which names, and why the others are
// refused: the extraction asks here before it writes anything.
namespace abonentary::deployment {

struct ExtractionLimit;

// The write-ahead log of an entry's table, unpacked beside it and applied to it.
struct CompanionLog {
    zip_uint64_t index;
    qint64 declared;
};

struct EntryToWrite {
    zip_uint64_t index;
    QString name;
    QString bare;
    qint64 declared;    // the unpacked size the archive states, -1 when it states none
    QString skipReason; // empty when the entry is to be written
    std::optional<CompanionLog> log;
    bool applied = false; // a log or its index, taken into its table's entry: not written on its own
    bool paradox = false; // a Paradox table of the predecessor: converted into an SQLite table as it is written
};

enum class EntryKind { File, Folder, Link, Special };

// What the archive tells of an entry, for the refusals that depend on no other entry.
struct EntryFacts {
    QString bare;
    QString pathProblem;     // pathProblem() of its name
    EntryKind kind;
    bool encrypted;
    bool namesArchive;       // the archive lies in the target folder under the entry's bare name
    zip_uint64_t declared;   // the unpacked size stated, 0 when none
    zip_uint64_t compressed; // the packed size stated, at most the archive's size; 0 when none
};

// The name without its folders.
QString bareName(const QString &name);

bool isControlCharacter(uint c);

// Why an entry's path may not be written, or empty when its bare name is a plain file name in a plain
// folder path. The folder part is dropped, but a path that tries to leave the folder is a hostile
// archive, and the user should hear of it.
QString pathProblem(const QString &name, const QByteArray &raw, bool folder);

bool isPhoneBook(QStringView bare);
// The phone book or a file SQLite keeps beside it: none of them is ever written.
bool isPhoneBookFile(const QString &bare);

EntryKind entryKind(zip_t *archive, zip_uint64_t index, const QString &name, zip_uint64_t size);

// Why the entry is never written, whatever the other entries and the room left; empty when it may be.
QString refusalReason(const EntryFacts &facts);

// A Paradox table named like a directory table in another letter case ("GPHONES.DB", as DOS stored
// it) lands under the name the searches open.
QString paradoxTarget(const QString &bare);

// The suffix of a companion file's name, or empty for any other name.
QStringView companionSuffix(const QString &bare);

// Decides what becomes of the companion entries once every other entry is decided: a table's
// write-ahead log goes into its table's entry, to be applied there, and with it the log's index, which
// SQLite rebuilds; nothing else of them is written. A rollback journal is refused: rolling one back
// would follow the file names it holds.
void attachCompanions(std::vector<EntryToWrite> &entries, const std::vector<size_t> &companions,
                      const ExtractionLimit &limit, qint64 &total);

} // namespace abonentary::deployment
