#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace abonentary {

class EngineError;

// The core's only door to SQLite: one owner for each connection and statement.
// Every failure raises EngineError with SQLite's message and the file's name.
class SqliteDatabase {
public:
    enum class Mode {
        ReadOnly,  // directory tables: never written, never created
        ReadWrite, // the phone book: written, never created
        Create,    // the data tool: created when missing
    };

    SqliteDatabase() = default;
    // Checks the file's header first: anything that is not an SQLite 3 file is
    // refused without handing it to SQLite (Create mode skips this for a new file).
    SqliteDatabase(const QString &path, Mode mode);
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase &&other) noexcept;
    SqliteDatabase &operator=(SqliteDatabase &&other) noexcept;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    void close();
    QString path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Runs statements that return no rows.
    void exec(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;
    // How long a writer waits for another process's lock before failing.
    void setBusyTimeout(int milliseconds);
    QString errorMessage() const;
    // Stops whatever statement runs on this connection, from any thread.
    void interrupt();
    // True when a file starts with the SQLite 3 header.
    static bool hasSqliteHeader(const QString &path);

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteDatabase &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    // Parameters count from 1, as SQLite counts them.
    void bindText(int index, const QString &value);
    // Text already in UTF-8, copied by SQLite.
    void bindUtf8(int index, QByteArrayView value);
    // The same without a copy: the bytes must stay until the statement is reset or bound anew.
    void bindUtf8Unowned(int index, QByteArrayView value);
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    int parameterIndex(const QString &name) const; // name with its ':'; 0 when unknown

    // One step: true while a row is there, false when done.
    bool step();
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    bool isBlob(int column) const;
    std::optional<QString> text(int column) const;
    // The column's UTF-8 bytes as SQLite holds them, valid until the next step; a
    // null view for NULL.
    QByteArrayView utf8(int column) const;
    qint64 int64(int column) const;

private:
    [[noreturn]] void fail(int code) const;
    sqlite3_stmt *m_stmt = nullptr;
    SqliteDatabase *m_db = nullptr;
};

// Another connection held the lock past the busy timeout.
bool isBusyError(const EngineError &error);

} // namespace abonentary
