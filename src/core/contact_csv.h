#pragma once

#include "core/contact_record.h"
#include "core/contact_text.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace abonentary {

// A CSV file as rows of texts, before any column means anything.
struct CsvTable {
    QStringList header;
    QList<QStringList> rows;
    QList<qint64> lines; // the line each row begins on
    QChar delimiter;
    ContactCharset charset = ContactCharset::Utf8;
};

// Reads RFC 4180 text: the delimiter is the comma, semicolon or tab that the header
// line holds most of (outside quotes); the text is UTF-8 when it carries a BOM or
// is valid UTF-8, otherwise Windows-1251 (a UTF-16 file with a BOM is read as
// well). The first non-empty line is the header; wholly empty lines are skipped;
// line breaks inside values come out as LF.
//
// Raises EngineError naming the line for a quote that is never closed, text after a
// closing quote, a quote inside an unquoted value, a row with another number of
// values than the header, a file with a BOM that is not UTF-8, bytes that are no
// text in either character set, a binary file, more than MaxContactRecords rows or
// a line longer than MaxContactLineBytes.
CsvTable readCsvTable(const QByteArray &bytes);

// What a column of a CSV file holds.
enum class ContactColumn {
    Ignore,
    Name,       // the whole name
    Surname,    // parts of a name, used where the row has no whole name
    GivenName,
    MiddleName,
    Address,
    Phone,
    Mail,
};

// The column's meaning as the window names it ("Ф.И.О.", "Фамилия", "не переносить").
QString contactColumnLabel(ContactColumn column);

// What each header names, by the names this program writes (FIO, ADR, TEL, MAIL) and
// those of common exports: Google and Outlook contacts, Russian spreadsheets
// ("Имя", "Телефон", "Адрес", "E-mail"). Ignore where a header names nothing known.
QList<ContactColumn> guessContactColumns(const QStringList &header);
// True when the columns fill at least one field of the phone book.
bool mapsAnyField(const QList<ContactColumn> &columns);

// The records of `table` by `columns` (one per header column). The first non-empty
// value of a field's columns fills it (a Google "Phone 1 - Value" may hold several,
// joined by " ::: "), the others are left out and listed. The name is the whole name,
// or else surname, given name and middle name joined. The notes name the columns
// that are not imported.
ContactFile contactsFromCsv(const CsvTable &table, const QList<ContactColumn> &columns);

} // namespace abonentary
