#pragma once

// Phone book files for the tests of the phone book window and the record editor.

#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

namespace abonentary::test {

inline const QString BookFile = PhoneBookFileName.toString();

// FIO, ADR, TEL, MAIL; NullMark (or a null QString) stands for NULL.
using BookRecord = QStringList;

// An empty phone book as the installation brings it, in `dir`.
inline void copyEmptyBook(const QString &dir)
{
    copySampleFiles(dir, {BookFile});
}

// Appends records straight into the file, the way another copy of the program would.
inline void appendToBook(const QString &path, const QList<BookRecord> &records)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    SqliteStatement insert(db, QStringLiteral("INSERT INTO basamy (FIO, ADR, TEL, MAIL) VALUES (?1, ?2, ?3, ?4)"));
    for (const BookRecord &record : records) {
        insert.reset();
        for (int i = 0; i < 4; ++i) {
            const QString value = record.value(i);
            if (value.isNull() || value == NullMark)
                insert.bindNull(i + 1);
            else
                insert.bindText(i + 1, value);
        }
        insert.step();
    }
}

// The records of the file in table order, NULL as NullMark.
inline QList<BookRecord> bookRecords(const QString &path)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    SqliteStatement select(db, QStringLiteral("SELECT FIO, ADR, TEL, MAIL FROM basamy ORDER BY rowid"));
    QList<BookRecord> records;
    while (select.step()) {
        BookRecord record;
        for (int i = 0; i < 4; ++i)
            record << select.text(i).value_or(NullMark);
        records << record;
    }
    return records;
}

inline QString integrityOf(const QString &path)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    SqliteStatement check(db, QStringLiteral("PRAGMA integrity_check"));
    QStringList lines;
    while (check.step())
        lines << check.text(0).value_or(QString());
    return lines.join(u'\n');
}

} // namespace abonentary::test
