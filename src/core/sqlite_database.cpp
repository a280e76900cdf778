#include "core/sqlite_database.h"

#include "core/engine_adapter.h"
#include "core/engine_error.h"

#include <QFile>

namespace abonentary {

namespace {

std::string encodedPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

bool SqliteDatabase::hasSqliteHeader(const QString &path)
{
    return engine::Database::hasSqliteHeader(encodedPath(path));
}

SqliteDatabase::SqliteDatabase(const QString &path, Mode mode) : m_path(path)
{
    m_db = asEngineErrors([&] { return engine::Database(encodedPath(path), mode); });
}

void SqliteDatabase::exec(const QString &sql)
{
    asEngineErrors([&] { m_db.exec(sql.toStdString()); });
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return m_db.lastInsertRowId();
}
int SqliteDatabase::changes() const
{
    return m_db.changes();
}
void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    m_db.setBusyTimeout(milliseconds);
}

QString SqliteDatabase::errorMessage() const
{
    return QString::fromStdString(m_db.errorMessage());
}

void SqliteDatabase::interrupt()
{
    m_db.interrupt();
}

SqliteStatement::SqliteStatement(SqliteDatabase &db, const QString &sql)
    : m_stmt(asEngineErrors([&] { return engine::Statement(db.lean(), sql.toStdString()); }))
{
}

void SqliteStatement::bindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    asEngineErrors([&] { m_stmt.bindText(index, std::string_view(utf8.constData(), size_t(utf8.size()))); });
}

void SqliteStatement::bindUtf8(int index, QByteArrayView value)
{
    asEngineErrors([&] { m_stmt.bindText(index, std::string_view(value.data(), size_t(value.size()))); });
}

void SqliteStatement::bindUtf8Unowned(int index, QByteArrayView value)
{
    asEngineErrors([&] { m_stmt.bindTextUnowned(index, std::string_view(value.data(), size_t(value.size()))); });
}

void SqliteStatement::bindNull(int index)
{
    asEngineErrors([&] { m_stmt.bindNull(index); });
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    asEngineErrors([&] { m_stmt.bindInt64(index, value); });
}

int SqliteStatement::parameterIndex(const QString &name) const
{
    return m_stmt.parameterIndex(name.toStdString());
}

bool SqliteStatement::step()
{
    return asEngineErrors([&] { return m_stmt.step(); });
}

void SqliteStatement::reset()
{
    m_stmt.reset();
}
void SqliteStatement::clearBindings()
{
    m_stmt.clearBindings();
}
int SqliteStatement::columnCount() const
{
    return m_stmt.columnCount();
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromStdString(m_stmt.columnName(column));
}

bool SqliteStatement::isNull(int column) const
{
    return m_stmt.isNull(column);
}

bool SqliteStatement::isBlob(int column) const
{
    return m_stmt.isBlob(column);
}

std::optional<QString> SqliteStatement::text(int column) const
{
    const std::optional<std::string_view> value = m_stmt.text(column);
    if (!value)
        return std::nullopt;
    return utf8KeepingByteOrderMarks(QByteArrayView(value->data(), qsizetype(value->size())));
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    const std::string_view value = m_stmt.utf8(column);
    return QByteArrayView(value.data(), qsizetype(value.size()));
}

qint64 SqliteStatement::int64(int column) const
{
    return m_stmt.int64(column);
}

} // namespace abonentary
