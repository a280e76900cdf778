#pragma once

#include "engine/sqlite.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace abonentary {

class EngineError;

// The core's door to SQLite: the engine library's connection and statement in
// Qt's types. Every failure raises EngineError with SQLite's message and the file's name.
class SqliteDatabase {
public:
    using Mode = engine::Database::Mode;

    SqliteDatabase() = default;
    // Checks the file's header first: anything that is not an SQLite 3 file is
    // refused without handing it to SQLite (Create mode skips this for a new file).
    SqliteDatabase(const QString &path, Mode mode);

    bool isOpen() const { return m_db.isOpen(); }
    void close() { m_db.close(); }
    QString path() const { return m_path; }
    engine::Database &lean() { return m_db; }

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
    engine::Database m_db;
    QString m_path;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteDatabase &db, const QString &sql);
    explicit SqliteStatement(engine::Statement statement) : m_stmt(std::move(statement)) {}

    bool isValid() const { return m_stmt.isValid(); }
    engine::Statement &lean() { return m_stmt; }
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
    engine::Statement m_stmt;
};

} // namespace abonentary
