#pragma once

#include "core/phone_book_store.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace abonentary {

// A value of a card or a row that has no field of its own in the phone book: the
// second phone, another address. The import lists it, so nothing is left out unseen.
struct LeftOutValue {
    int column = 0; // the phone book column it would have gone to (1 ADR, 2 TEL, 3 MAIL)
    QString value;
    bool operator==(const LeftOutValue &) const = default;
};

// One contact read from a vCard or CSV file, as it would go into the phone book.
struct ContactRecord {
    PhoneBookFields fields;
    QList<LeftOutValue> leftOut;
    qint64 line = 0; // where the card or row begins in the file, from 1
};

// What a file holds for the phone book, and what of it does not come over.
struct ContactFile {
    QList<ContactRecord> records;
    QStringList notes; // properties or columns not imported, said once for the whole file
};

// Bounds that keep a hostile or mistaken file from exhausting memory or the user's
// patience; a file beyond them is refused with the line where it crossed them.
inline constexpr qint64 MaxContactFileBytes = 64 * 1024 * 1024;
inline constexpr qint64 MaxContactLineBytes = 1024 * 1024;
inline constexpr int MaxContactRecords = 50000;

// The field's name as the record editor labels it: "Ф.И.О.", "Адрес", "Телефон", "e-mail".
QString contactFieldLabel(int column);

// The value of column 0 to 3.
QString &contactField(PhoneBookFields &fields, int column);
const QString &contactField(const PhoneBookFields &fields, int column);

// Every line break (CRLF, CR) as LF, the one form the phone book keeps.
QString normalizedLineBreaks(QString text);

// An error of a contact file at a line: "Строка N: ...".
[[noreturn]] void failAtLine(qint64 line, const QString &what);

} // namespace abonentary
