#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace abonentary::engine {

// The one door to SQLite: one owner for each connection and statement. Every
// failure raises Error with SQLite's message and the file's name.
class Database {
public:
    enum class Mode {
        ReadOnly,  // directory tables: never written, never created
        ReadWrite, // the phone book: written, never created
        Create,    // the data tool: created when missing
    };

    Database() = default;
    // `path` in the file system's encoding (UTF-8). Checks the file's header first:
    // anything that is not an SQLite 3 file is refused without handing it to SQLite
    // (Create mode skips this for a new file).
    Database(std::string path, Mode mode);
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    void close();
    const std::string &path() const { return m_path; }
    // The file's name without its folder, as messages name it.
    std::string label() const;
    sqlite3 *handle() const { return m_db; }

    // Runs statements that return no rows.
    void exec(const std::string &sql);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    // How long a writer waits for another process's lock before failing.
    void setBusyTimeout(int milliseconds);
    std::string errorMessage() const;
    // Stops whatever statement runs on this connection, from any thread.
    void interrupt();
    // True when a file starts with the SQLite 3 header.
    static bool hasSqliteHeader(const std::string &path);

private:
    sqlite3 *m_db = nullptr;
    std::string m_path;
};

class Statement {
public:
    Statement() = default;
    Statement(Database &db, std::string_view sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    // Parameters count from 1, as SQLite counts them. Text in UTF-8, copied by SQLite.
    void bindText(int index, std::string_view value);
    // The same without a copy: the bytes must stay until the statement is reset or bound anew.
    void bindTextUnowned(int index, std::string_view value);
    void bindNull(int index);
    void bindInt64(int index, std::int64_t value);
    int parameterIndex(const std::string &name) const; // name with its ':'; 0 when unknown

    // One step: true while a row is there, false when done.
    bool step();
    void reset();
    void clearBindings();

    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    bool isBlob(int column) const;
    // The column's UTF-8 bytes as SQLite holds them, valid until the next step; none for NULL
    // (an empty blob: an empty view without data).
    std::optional<std::string_view> text(int column) const;
    // The same for reading rows fast: a view without data for NULL.
    std::string_view utf8(int column) const;
    std::int64_t int64(int column) const;

private:
    [[noreturn]] void fail(int code) const;
    sqlite3_stmt *m_stmt = nullptr;
    Database *m_db = nullptr;
};

// What a failure with SQLite's result code means for the user and what to do about it, in Russian (UTF-8),
// a sentence to follow "<what failed>: "; empty for codes that need no such word (a mistake in a query).
std::string failureExplanation(int sqliteCode);
// SQLite's own short English text for a result code.
std::string resultCodeText(int sqliteCode);
// True when SQLite's GLOB matches `text` with `pattern` (both zero-terminated UTF-8), as
// `text GLOB pattern` does in SQL for a text value.
bool globMatches(const char *pattern, const char *text);

} // namespace abonentary::engine
