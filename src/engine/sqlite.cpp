#include "engine/sqlite.h"

#include "engine/error.h"
#include "engine/patterns.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace abonentary::engine {

namespace {

std::string fileLabel(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sqliteMessage(sqlite3 *db, int code)
{
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

// As the windows word the reason a file does not open.
std::string openErrorText(int error)
{
    switch (error) {
    case EACCES:
        return "Permission denied";
    case EMFILE:
        return "Too many open files";
    case ENOENT:
        return "No such file or directory";
    case ENOSPC:
        return "No space left on device";
    default:
        break;
    }
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Up to `size` bytes from `offset` of a file; fewer when it is shorter or unreadable.
std::string readBytes(const std::string &path, long offset, size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    std::string bytes(size, '\0');
    size_t read = 0;
    if (std::fseek(file, offset, SEEK_SET) == 0)
        read = std::fread(bytes.data(), 1, size, file);
    std::fclose(file);
    bytes.resize(read);
    return bytes;
}

// The text encoding recorded at offset 56 of the header: 1 for UTF-8, 2 and 3 for UTF-16.
std::uint32_t headerTextEncoding(const std::string &path)
{
    const std::string bytes = readBytes(path, 56, 4);
    if (bytes.size() != 4)
        return 0;
    std::uint32_t value = 0;
    for (const char c : bytes)
        value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// The path as a "file:" URI, every byte but the unreserved ones and "/" percent-encoded.
std::string fileUri(const std::string &path)
{
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += Hex[byte >> 4];
            uri += Hex[byte & 0xF];
        }
    }
    return uri;
}

} // namespace

bool Database::hasSqliteHeader(const std::string &path)
{
    return readBytes(path, 0, 16) == std::string_view("SQLite format 3\0", 16);
}

Database::Database(std::string path, Mode mode) : m_path(std::move(path))
{
    const std::string name = label();
    struct stat info {};
    const bool exists = ::stat(m_path.c_str(), &info) == 0;
    const int statError = exists ? 0 : errno;
    if (mode != Mode::Create || exists) {
        if (statError == EACCES)
            throw Error("Нет доступа к таблице «" + name + "»: недостаточно прав на ее папку.");
        if (!exists)
            throw Error("Таблица «" + name + "» не найдена.");
        if (!S_ISREG(info.st_mode))
            throw Error("«" + name + "» не является файлом таблицы.");
        if (!hasSqliteHeader(m_path)) {
            std::FILE *probe = std::fopen(m_path.c_str(), "rb");
            if (!probe)
                throw Error("Не удается открыть таблицу «" + name + "»: " + openErrorText(errno));
            std::fclose(probe);
            throw Error("Файл «" + name + "» не является таблицей справочника (неизвестный формат).");
        }
    }

    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    std::string encoded = m_path;
    if (mode == Mode::ReadOnly) {
        // Immutable: no locks, no journal or WAL files beside the table, nothing
        // written into the folder even for a file left in WAL mode or with a journal.
        encoded = fileUri(m_path) + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(encoded.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = sqliteMessage(m_db, rc);
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        close();
        throw Error("Не удается открыть таблицу «" + name + "»: " + message, code, message);
    }
    // The files may come from elsewhere: nothing in them may run code or write
    // past what the program itself asks for.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // The program creates no triggers; one found in a file is not run.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    // The same ceiling whatever SQLite's build: the searches check their patterns against it.
    sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, LongestGlobPattern);
    exec("PRAGMA cell_size_check=ON");

    // The schema is read here, once, so that a damaged header or schema is reported as such. SQLite's
    // own message would show the schema's text decoded with a wrong encoding as random characters.
    const int schemaRc = sqlite3_exec(m_db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    if ((schemaRc & 0xff) == SQLITE_CORRUPT || (schemaRc & 0xff) == SQLITE_NOTADB) {
        const std::uint32_t encoding = headerTextEncoding(m_path);
        close();
        if (encoding != 1)
            throw Error("Файл «" + name + "» повреждён: в его заголовке испорчено поле кодировки текста.");
        throw Error("Файл «" + name + "» повреждён: описание его таблиц не читается.");
    }
}

Database::~Database()
{
    close();
}

Database::Database(Database &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path))
{
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

std::string Database::label() const
{
    return fileLabel(m_path);
}

void Database::exec(const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? std::string(error) : sqliteMessage(m_db, rc);
        sqlite3_free(error);
        throw Error("Ошибка таблицы «" + label() + "»: " + message, sqlite3_extended_errcode(m_db), message);
    }
}

std::int64_t Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}
int Database::changes() const
{
    return sqlite3_changes(m_db);
}
void Database::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}
std::string failureExplanation(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_READONLY:
        return "файл открыт только для чтения. Разрешите запись в этот файл и в его папку (или перенесите папку "
               "туда, где запись разрешена) и повторите.";
    case SQLITE_PERM:
        return "система не дала доступа к файлу. Проверьте права на этот файл и на его папку и повторите.";
    case SQLITE_FULL:
        return "на диске не хватает места. Освободите место на диске и повторите.";
    case SQLITE_CANTOPEN:
        return "не удается открыть файл или создать рядом с ним служебный файл. Проверьте, что файл на месте и "
               "что в его папку разрешена запись, и повторите.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "файл занят другой программой (возможно, другой копией Абонентария). Закройте ее или повторите "
               "позже.";
    case SQLITE_IOERR:
        return "ошибка чтения или записи на диске. Проверьте, что диск подключен и исправен, и повторите.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "файл повреждён. Восстановите его из резервной копии.";
    case SQLITE_NOMEM:
        return "не хватает памяти. Закройте другие программы и повторите.";
    default:
        return {};
    }
}

std::string resultCodeText(int sqliteCode)
{
    return sqlite3_errstr(sqliteCode);
}

bool globMatches(const char *pattern, const char *text)
{
    return sqlite3_strglob(pattern, text) == 0;
}

std::string Database::errorMessage() const
{
    return m_db ? std::string(sqlite3_errmsg(m_db)) : std::string();
}

void Database::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

Statement::Statement(Database &db, std::string_view sql) : m_db(&db)
{
    const int rc =
        sqlite3_prepare_v3(db.handle(), sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)), m_db(other.m_db) {}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_db = other.m_db;
    }
    return *this;
}

void Statement::fail(int code) const
{
    const std::string name = m_db ? m_db->label() : std::string();
    const std::string message = sqliteMessage(m_db ? m_db->handle() : nullptr, code);
    throw Error("Ошибка таблицы «" + name + "»: " + message, code, message);
}

void Statement::bindText(int index, std::string_view value)
{
    // A null pointer would bind NULL: empty text stays text.
    const char *data = value.data() ? value.data() : "";
    const int rc = sqlite3_bind_text(m_stmt, index, data, int(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindTextUnowned(int index, std::string_view value)
{
    const char *data = value.data() ? value.data() : "";
    const int rc = sqlite3_bind_text(m_stmt, index, data, int(value.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindInt64(int index, std::int64_t value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
}

int Statement::parameterIndex(const std::string &name) const
{
    return sqlite3_bind_parameter_index(m_stmt, name.c_str());
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    fail(rc);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}
void Statement::clearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}
int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

std::string Statement::columnName(int column) const
{
    const char *name = sqlite3_column_name(m_stmt, column);
    return name ? std::string(name) : std::string();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool Statement::isBlob(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_BLOB;
}

std::optional<std::string_view> Statement::text(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return std::string_view(); // an empty blob
    return std::string_view(data, size_t(sqlite3_column_bytes(m_stmt, column)));
}

std::string_view Statement::utf8(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return std::string_view(data, size_t(sqlite3_column_bytes(m_stmt, column)));
}

std::int64_t Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

} // namespace abonentary::engine
