#include "core/sqlite_connection.h"

#include "core/engine_error.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

QString fileLabel(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString sqliteMessage(sqlite3 *db, int code)
{
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(code));
}

// The text encoding recorded at offset 56 of the header: 1 for UTF-8, 2 and 3 for UTF-16.
quint32 headerTextEncoding(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(56))
        return 0;
    const QByteArray bytes = file.read(4);
    if (bytes.size() != 4)
        return 0;
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16 | quint32(quint8(bytes[2])) << 8 |
           quint32(quint8(bytes[3]));
}

} // namespace

bool SqliteDatabase::hasSqliteHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray header("SQLite format 3\0", 16);
    return file.read(16) == header;
}

SqliteDatabase::SqliteDatabase(const QString &path, Mode mode) : m_path(path)
{
    const QString name = fileLabel(path);
    const QFileInfo info(path);
    if (mode != Mode::Create || info.exists()) {
        if (!info.exists())
            throw EngineError(u"Таблица «%1» не найдена."_s.arg(name));
        if (!info.isFile())
            throw EngineError(u"«%1» не является файлом таблицы."_s.arg(name));
        if (!hasSqliteHeader(path)) {
            QFile probe(path);
            if (!probe.open(QIODevice::ReadOnly))
                throw EngineError(u"Не удается открыть таблицу «%1»: %2"_s.arg(name, probe.errorString()));
            throw EngineError(u"Файл «%1» не является таблицей справочника (неизвестный формат)."_s.arg(name));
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
    QByteArray encoded = QFile::encodeName(path);
    if (mode == Mode::ReadOnly) {
        // Immutable: no locks, no journal or WAL files beside the table, nothing
        // written into the folder even for a file left in WAL mode or with a journal.
        const QByteArray scheme = encoded.startsWith('/') ? "file://" : "file:";
        encoded = scheme + encoded.toPercentEncoding("/") + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(encoded.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = sqliteMessage(m_db, rc);
        close();
        throw EngineError(u"Не удается открыть таблицу «%1»: %2"_s.arg(name, message));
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
    exec(u"PRAGMA cell_size_check=ON"_s);

    // The schema is read here, once, so that a damaged header or schema is reported as such. SQLite's
    // own message would show the schema's text decoded with a wrong encoding as random characters.
    const int schemaRc = sqlite3_exec(m_db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    if ((schemaRc & 0xff) == SQLITE_CORRUPT || (schemaRc & 0xff) == SQLITE_NOTADB) {
        const quint32 encoding = headerTextEncoding(path);
        close();
        if (encoding != 1)
            throw EngineError(u"Файл «%1» повреждён: в его заголовке испорчено поле кодировки текста."_s.arg(name));
        throw EngineError(u"Файл «%1» повреждён: описание его таблиц не читается."_s.arg(name));
    }
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path))
{
}

SqliteDatabase &SqliteDatabase::operator=(SqliteDatabase &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void SqliteDatabase::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteDatabase::exec(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : sqliteMessage(m_db, rc);
        sqlite3_free(error);
        throw EngineError(u"Ошибка таблицы «%1»: %2"_s.arg(fileLabel(m_path), message), sqlite3_extended_errcode(m_db));
    }
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}
int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}
void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}
bool isBusyError(const EngineError &error)
{
    return (error.sqliteCode() & 0xff) == SQLITE_BUSY;
}

QString SqliteDatabase::errorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

SqliteStatement::SqliteStatement(SqliteDatabase &db, const QString &sql) : m_db(&db)
{
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db.handle(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_db(other.m_db)
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_db = other.m_db;
    }
    return *this;
}

void SqliteStatement::fail(int code) const
{
    const QString name = m_db ? fileLabel(m_db->path()) : QString();
    throw EngineError(u"Ошибка таблицы «%1»: %2"_s.arg(name, sqliteMessage(m_db ? m_db->handle() : nullptr, code)),
                      code);
}

void SqliteStatement::bindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindUtf8(int index, QByteArrayView value)
{
    // A null pointer would bind NULL: empty text stays text.
    const char *data = value.data() ? value.data() : "";
    const int rc = sqlite3_bind_text(m_stmt, index, data, int(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindUtf8Unowned(int index, QByteArrayView value)
{
    const char *data = value.data() ? value.data() : "";
    const int rc = sqlite3_bind_text(m_stmt, index, data, int(value.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
}

int SqliteStatement::parameterIndex(const QString &name) const
{
    return sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    fail(rc);
}

void SqliteDatabase::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
}
void SqliteStatement::clearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}
int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool SqliteStatement::isBlob(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_BLOB;
}

std::optional<QString> SqliteStatement::text(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QString::fromUtf8(data, size);
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

} // namespace abonentary
