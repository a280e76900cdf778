#pragma once

#include "core/phone_book_store.h"

#include <QByteArray>
#include <QList>

namespace abonentary {

class RowSource;

enum class CsvEncoding { Utf8, Windows1251 };

// The records of the phone book in table order, NULL as empty text.
QList<PhoneBookFields> phoneBookRecords(const RowSource &book);

// vCard 3.0 in UTF-8, one card a record: FN and N (surname; given name; the rest) from
// FIO, ADR (the whole address as its street), TEL, EMAIL; empty fields have no
// property. Text is escaped (\\ \, \; \n) and lines are folded at 75 octets, never
// inside a character; lines end in CRLF.
QByteArray writeVCards(const QList<PhoneBookFields> &records);

// RFC 4180: the header FIO,ADR,TEL,MAIL, then a row a record, CRLF line ends; a value
// with a comma, quote or line break is quoted. UTF-8 begins with a byte-order mark,
// which spreadsheet programs need to read it as UTF-8. Windows-1251 raises EngineError
// naming the record when a character has no byte in it; nothing is written then.
QByteArray writeContactsCsv(const QList<PhoneBookFields> &records, CsvEncoding encoding);

// Writes `bytes` to `path` through a temporary file in the same folder, synced and
// renamed over it, so the file is the old one or the whole new one. EngineError on failure.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace abonentary
