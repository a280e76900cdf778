#pragma once

#include "core/contact_csv.h"
#include "core/contact_record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace abonentary {

class RowSource;

enum class ContactFormat { VCard, Csv };

// A contact file as read: its records, and for a CSV file the table and the columns
// as guessed, so the window can map them otherwise and read the records again.
struct ContactSource {
    ContactFormat format = ContactFormat::VCard;
    ContactFile file;
    std::optional<CsvTable> csv;
    QList<ContactColumn> columns;
};

// The bytes of a contact file, refused (EngineError) when missing, unreadable or over MaxContactFileBytes.
QByteArray readContactFileBytes(const QString &path);

// Reads vCard or CSV, told apart by the content (a file that begins with BEGIN:VCARD
// is vCard). A CSV file whose header names no field of the phone book raises
// EngineError unless `allowUnmappedCsv`: the window then asks for the columns.
ContactSource readContacts(const QByteArray &bytes, bool allowUnmappedCsv = false);
// The same from a file.
ContactSource readContactFile(const QString &path, bool allowUnmappedCsv = false);

// One record the import adds, with what the user should look at before it does.
struct PlannedRecord {
    ContactRecord record;
    // What an existing record (or an earlier one of the same file) shares with it:
    // the same name (letter case, Ё and Е, and spacing aside) or the same phone digits,
    // both as the book will keep them.
    QStringList duplicates;
    // Columns whose text is longer than the field holds: the phone book keeps its first 30, 40, 15 or 40 characters.
    QList<int> tooLong;
    bool isFlagged() const { return !duplicates.isEmpty() || !tooLong.isEmpty(); }
};

// Every record of the file, in file order, each to be added; nothing is left out.
struct ImportPlan {
    QList<PlannedRecord> records;
    QStringList notes;
    int flaggedCount() const;
    int leftOutCount() const;
    QList<PhoneBookFields> fields() const;
};

ImportPlan planImport(const ContactFile &file, const RowSource &book);

// The reasons a record is flagged, and the values left out, each a line in Russian:
// "то же Ф.И.О., что у записи книги «…»", "Ф.И.О.: 35 знаков, в книге поместятся 30: «…»",
// "не вошёл телефон: …".
QStringList describePlannedRecord(const PlannedRecord &planned);

// A name as the duplicate check compares it, and a phone's digits.
QString nameKey(const QString &name);
QString phoneDigits(const QString &phone);

} // namespace abonentary
