#pragma once

#include "core/row_source.h"
#include "core/sqlite_database.h"
#include "engine/schema.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace abonentary {

// The personal phone book, by its bare name in the working directory.
inline constexpr QStringView PhoneBookFileName = engine::tables::PhoneBook.fileName;

// The four texts of one record as the record editor hands them over.
struct PhoneBookFields {
    QString fio;
    QString adr;
    QString tel;
    QString mail;
};

// The personal phone book "basamy.db": the one table the user writes.
//
// The file is opened read-write and never created. Opening runs a quick
// integrity check and checks the table `basamy` with its four TEXT columns FIO,
// ADR, TEL, MAIL in this order; a damaged or foreign file is refused and never
// written to. Every change is one transaction in rollback-journal mode with full
// synchronisation, so a process killed at any moment leaves the old or the new
// state. Another copy of the program holding the write lock is waited for up to
// the busy timeout, then the change fails with an EngineError and nothing changes.
//
// All records are read into memory (a phone book is small), in rowid order,
// which is the table's order; they are read anew inside every change, so the
// rows shown are exactly those committed. Another copy's changes show after the
// next change or opening.
//
// An empty text is stored as NULL; NULL reads back as Null (std::nullopt).
// Every failure raises EngineError; an operation on a closed store raises one
// saying the table is closed.
class PhoneBookStore : public RowSource {
    Q_OBJECT
public:
    static constexpr int FieldCount = 4;
    static constexpr int DefaultBusyTimeout = 5000; // milliseconds

    explicit PhoneBookStore(QObject *parent = nullptr);
    ~PhoneBookStore() override;

    // "FIO", "ADR", "TEL", "MAIL" for columns 0 to 3.
    static QString fieldName(int column);
    // The field's size in characters: 30, 40, 15, 40.
    static int fieldSize(int column);
    // The first `size` characters of `text` (code points: a surrogate pair is never split).
    static QString cutToSize(const QString &text, int size);

    // Closes first if open. On failure the store stays closed and the error names
    // the file or the field.
    void open(const QString &path);
    void close();
    // The file last opened (or tried), as given.
    QString path() const { return m_path; }

    // Applies to the open file at once and to later openings.
    void setBusyTimeout(int milliseconds);

    bool isActive() const override { return m_db.isOpen(); }
    int rowCount() const override { return int(m_rows.size()); }
    int columnCount() const override { return FieldCount; }
    QString columnName(int column) const override { return fieldName(column); }
    std::optional<QString> valueAt(int row, int column) const override;
    int recordCount() const { return rowCount(); }
    // The table's own number of a record, which stays while others come and go; -1 when there is no such row.
    qint64 rowIdAt(int row) const { return row >= 0 && row < rowCount() ? m_rows[size_t(row)].rowId : -1; }
    // The row of the record with that number, found by halving (the rows are in rowid order); -1 when there is none.
    int rowOfId(qint64 rowId) const;

    // Makes current the first record, in table order, whose FIO begins with
    // `prefix`, letter case ignored (Cyrillic too). Without such a record, or for
    // an empty prefix, the current record stays and the answer is false.
    bool locate(const QString &prefix);
    // Adds a record at the end; it becomes the current record.
    void append(const PhoneBookFields &fields);
    // Overwrites the current record, which keeps its place. On an empty table it
    // appends instead. If another copy of the program deleted the record meanwhile,
    // the texts are appended as a new record rather than lost.
    void updateCurrent(const PhoneBookFields &fields);
    // Deletes the current record; the one after it (or the new last one) becomes
    // current. On an empty table: EngineError, nothing changes.
    void removeCurrent();
    // Deletes every record; the file and the table stay.
    void clearAll();

    // Copies the phone book to a dated file beside it ("basamy-2026-12-16-153000.bak.db";
    // "-2" and on where that name is taken): a consistent snapshot written under a
    // temporary name, synced and then renamed, never a torn copy. Answers its path.
    QString backUp(const QDateTime &when);

    struct ImportResult {
        int added = 0;
        QString backupPath;
    };
    // Backs the phone book up, then adds `records` at the end in one transaction: all
    // of them or, on any failure, none. Texts are cut to the fields' sizes as the
    // record editor cuts them. The first record added becomes current. The rows added
    // are kept until the next import, so that it can be undone.
    ImportResult importRecords(const QList<PhoneBookFields> &records, const QDateTime &when);
    // The records of the last import that undoLastImport would remove; 0 when there is none.
    int undoableImportCount() const { return int(m_lastImport.size()); }
    // Removes, in one transaction, the records the last import added that are still as
    // it stored them (a record changed since stays). Answers how many went.
    int undoLastImport();

private:
    struct Row {
        qint64 rowId = 0;
        std::array<std::optional<QString>, FieldCount> values;
        QString foldedFio;
    };

    void requireOpen() const;
    QString fileLabel() const;
    std::vector<Row> readRows();
    // One durable transaction: `write` and reading the rows back, then commit.
    // The rows become the store's only once the commit succeeded.
    void commitChange(const std::function<void()> &write);
    void showRow(qint64 rowId, int fallbackRow);
    void insertRecord(const PhoneBookFields &fields);
    static void bindFields(SqliteStatement &statement, const PhoneBookFields &fields);

    struct AddedRow {
        qint64 rowId = 0;
        std::array<std::optional<QString>, FieldCount> values;
    };
    static std::array<std::optional<QString>, FieldCount> storedValues(const PhoneBookFields &fields);

    SqliteDatabase m_db;
    QString m_path;
    // Where the last import went and what it added.
    QString m_lastImportPath;
    std::vector<AddedRow> m_lastImport;
    int m_busyTimeout = DefaultBusyTimeout;
    std::vector<Row> m_rows;
};

} // namespace abonentary
