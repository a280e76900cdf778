#include "core/phone_book_store.h"

#include "core/atomic_file_writer.h"
#include "core/engine_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr std::array<int, PhoneBookStore::FieldCount> FieldSizes = {30, 40, 15, 40};

QString describeFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? PhoneBookFileName.toString() : name;
}

void checkIntegrity(SqliteDatabase &db, const QString &name)
{
    QStringList problems;
    try {
        SqliteStatement check(db, u"PRAGMA quick_check"_s);
        while (check.step()) {
            const QString line = check.text(0).value_or(QString());
            if (line != "ok"_L1)
                problems << line;
        }
    } catch (const EngineError &error) {
        throw EngineError(u"Таблица «%1» повреждена или недоступна: %2"_s.arg(name, db.errorMessage()),
                          error.sqliteCode(), error.sqliteText());
    }
    if (!problems.isEmpty())
        throw EngineError(u"Таблица «%1» повреждена: %2"_s.arg(name, problems.mid(0, 3).join(u"; "_s)));
}

void checkStructure(SqliteDatabase &db, const QString &name)
{
    {
        SqliteStatement kind(db, u"SELECT type FROM sqlite_master WHERE name = 'basamy' COLLATE NOCASE"_s);
        if (!kind.step() || kind.text(0) != u"table"_s)
            throw EngineError(u"Файл «%1» не является телефонной книгой: в нём нет таблицы basamy."_s.arg(name));
    }

    struct Column {
        QString name;
        QString type;
        bool notNull;
    };
    std::vector<Column> columns;
    {
        SqliteStatement info(db, u"PRAGMA table_info(basamy)"_s);
        while (info.step())
            columns.push_back({info.text(1).value_or(QString()), info.text(2).value_or(QString()), info.int64(3) != 0});
    }

    for (int i = 0; i < PhoneBookStore::FieldCount; ++i) {
        const QString field = PhoneBookStore::fieldName(i);
        if (i >= int(columns.size()))
            throw EngineError(u"В таблице «%1» нет поля %2."_s.arg(name, field));
        const Column &column = columns[std::size_t(i)];
        if (QStringView(column.name).compare(field, Qt::CaseInsensitive) != 0)
            throw EngineError(
                u"В таблице «%1» не найдено поле %2 (на его месте поле «%3»)."_s.arg(name, field, column.name));
        if (column.type.trimmed().compare(u"TEXT"_s, Qt::CaseInsensitive) != 0)
            throw EngineError(u"Поле %2 таблицы «%1» имеет тип «%3» вместо TEXT."_s.arg(name, field, column.type));
        if (column.notNull)
            throw EngineError(u"Поле %2 таблицы «%1» не допускает пустых значений."_s.arg(name, field));
    }
    if (columns.size() > std::size_t(PhoneBookStore::FieldCount))
        throw EngineError(u"В таблице «%1» лишнее поле «%2»."_s.arg(name, columns[PhoneBookStore::FieldCount].name));

    // Records are kept and addressed in rowid order: a WITHOUT ROWID table has none.
    try {
        SqliteStatement probe(db, u"SELECT rowid FROM basamy LIMIT 0"_s);
    } catch (const EngineError &) {
        throw EngineError(u"Файл «%1» не является телефонной книгой: у таблицы basamy нет номеров строк."_s.arg(name));
    }
}

// A rollback journal keeps the file a single file at rest; the switch is refused
// while another connection keeps the file in WAL mode.
void useRollbackJournal(SqliteDatabase &db, const QString &name)
{
    SqliteStatement pragma(db, u"PRAGMA journal_mode=DELETE"_s);
    const QString mode = pragma.step() ? pragma.text(0).value_or(QString()) : QString();
    pragma.reset();
    if (mode.compare(u"delete"_s, Qt::CaseInsensitive) != 0)
        throw EngineError(u"Таблицу «%1» не удается перевести в режим журнала отката (режим «%2»)."_s.arg(name, mode));
}

} // namespace

PhoneBookStore::PhoneBookStore(QObject *parent) : RowSource(parent) {}

PhoneBookStore::~PhoneBookStore() = default;

QString PhoneBookStore::fieldName(int column)
{
    static const std::array<QString, FieldCount> names = {u"FIO"_s, u"ADR"_s, u"TEL"_s, u"MAIL"_s};
    return column >= 0 && column < FieldCount ? names[std::size_t(column)] : QString();
}

int PhoneBookStore::fieldSize(int column)
{
    return column >= 0 && column < FieldCount ? FieldSizes[std::size_t(column)] : 0;
}

QString PhoneBookStore::cutToSize(const QString &text, int size)
{
    if (text.size() <= size)
        return text;
    qsizetype end = 0;
    for (int count = 0; count < size && end < text.size(); ++count) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

void PhoneBookStore::open(const QString &path)
{
    m_db.close();
    m_rows.clear();
    m_path = path;
    // An import is undone only in the file it went to.
    if (QFileInfo(path).absoluteFilePath() != m_lastImportPath) {
        m_lastImport.clear();
        m_lastImportPath.clear();
    }
    const QString name = fileLabel();
    try {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
        db.setBusyTimeout(m_busyTimeout);
        db.exec(u"PRAGMA synchronous=EXTRA"_s);
        // Checked before anything may write: a damaged file is never touched.
        checkIntegrity(db, name);
        checkStructure(db, name);
        useRollbackJournal(db, name);
        m_db = std::move(db);
        m_rows = readRows();
    } catch (const EngineError &error) {
        m_db.close();
        m_rows.clear();
        announceReset();
        throw explainedError(error, u"Телефонная книга «%1» не открывается"_s.arg(name));
    } catch (...) {
        m_db.close();
        m_rows.clear();
        announceReset();
        throw;
    }
    announceReset(0);
}

void PhoneBookStore::close()
{
    m_db.close();
    m_rows.clear();
    announceReset();
}

void PhoneBookStore::setBusyTimeout(int milliseconds)
{
    m_busyTimeout = milliseconds;
    if (m_db.isOpen())
        m_db.setBusyTimeout(milliseconds);
}

std::optional<QString> PhoneBookStore::valueAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= FieldCount)
        return std::nullopt;
    return m_rows[std::size_t(row)].values[std::size_t(column)];
}

int PhoneBookStore::rowOfId(qint64 rowId) const
{
    const auto found =
        std::lower_bound(m_rows.begin(), m_rows.end(), rowId, [](const Row &row, qint64 id) { return row.rowId < id; });
    return found != m_rows.end() && found->rowId == rowId ? int(found - m_rows.begin()) : -1;
}

bool PhoneBookStore::locate(const QString &prefix)
{
    if (prefix.isEmpty())
        return false;
    requireOpen();
    const QString folded = prefix.toCaseFolded();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].foldedFio.startsWith(folded)) {
            setCurrentRow(int(i));
            return true;
        }
    }
    return false;
}

void PhoneBookStore::append(const PhoneBookFields &fields)
{
    requireOpen();
    qint64 rowId = 0;
    commitChange([&] {
        insertRecord(fields);
        rowId = m_db.lastInsertRowId();
    });
    showRow(rowId, rowCount() - 1);
}

void PhoneBookStore::updateCurrent(const PhoneBookFields &fields)
{
    requireOpen();
    const int place = currentRow();
    if (place < 0) {
        append(fields);
        return;
    }
    qint64 rowId = m_rows[std::size_t(place)].rowId;
    commitChange([&] {
        SqliteStatement update(m_db, u"UPDATE basamy SET FIO = ?1, ADR = ?2, TEL = ?3, MAIL = ?4 WHERE rowid = ?5"_s);
        bindFields(update, fields);
        update.bindInt64(5, rowId);
        update.step();
        if (m_db.changes() == 0) {
            insertRecord(fields);
            rowId = m_db.lastInsertRowId();
        }
    });
    showRow(rowId, place);
}

void PhoneBookStore::removeCurrent()
{
    requireOpen();
    const int place = currentRow();
    if (place < 0)
        throw EngineError(u"Таблица «%1» пуста: удалять нечего."_s.arg(fileLabel()));
    const qint64 rowId = m_rows[std::size_t(place)].rowId;
    // A record another copy of the program deleted meanwhile is simply gone.
    commitChange([&] {
        SqliteStatement remove(m_db, u"DELETE FROM basamy WHERE rowid = ?1"_s);
        remove.bindInt64(1, rowId);
        remove.step();
    });
    announceReset(place);
}

void PhoneBookStore::clearAll()
{
    requireOpen();
    commitChange([&] { m_db.exec(u"DELETE FROM basamy"_s); });
    announceReset(0);
}

void PhoneBookStore::requireOpen() const
{
    if (!m_db.isOpen())
        throw EngineError(u"Таблица «%1» закрыта."_s.arg(fileLabel()));
}

QString PhoneBookStore::fileLabel() const
{
    return describeFile(m_path);
}

std::vector<PhoneBookStore::Row> PhoneBookStore::readRows()
{
    std::vector<Row> rows;
    SqliteStatement select(m_db, u"SELECT rowid, FIO, ADR, TEL, MAIL FROM basamy ORDER BY rowid"_s);
    while (select.step()) {
        Row row;
        row.rowId = select.int64(0);
        for (int i = 0; i < FieldCount; ++i)
            row.values[std::size_t(i)] = select.text(i + 1);
        row.foldedFio = row.values[0].value_or(QString()).toCaseFolded();
        rows.push_back(std::move(row));
    }
    return rows;
}

void PhoneBookStore::commitChange(const std::function<void()> &write)
{
    const auto reported = [this](const EngineError &error) {
        return explainedError(error, u"Изменение не сохранено в телефонной книге «%1»"_s.arg(fileLabel()));
    };

    // IMMEDIATE takes the write lock at once, so waiting for another writer
    // happens here, through the busy timeout, and never ends in a deadlock.
    try {
        m_db.exec(u"BEGIN IMMEDIATE"_s);
    } catch (const EngineError &error) {
        throw reported(error);
    }
    std::vector<Row> rows;
    try {
        write();
        rows = readRows();
        m_db.exec(u"COMMIT"_s);
    } catch (const EngineError &error) {
        const EngineError failure = reported(error);
        try {
            m_db.exec(u"ROLLBACK"_s);
        } catch (const EngineError &) {
            // SQLite already rolled back on its own.
        }
        throw failure;
    }
    m_rows = std::move(rows);
}

void PhoneBookStore::showRow(qint64 rowId, int fallbackRow)
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].rowId == rowId) {
            announceReset(int(i));
            return;
        }
    }
    announceReset(fallbackRow);
}

void PhoneBookStore::insertRecord(const PhoneBookFields &fields)
{
    SqliteStatement insert(m_db, u"INSERT INTO basamy (FIO, ADR, TEL, MAIL) VALUES (?1, ?2, ?3, ?4)"_s);
    bindFields(insert, fields);
    insert.step();
}

std::array<std::optional<QString>, PhoneBookStore::FieldCount>
PhoneBookStore::storedValues(const PhoneBookFields &fields)
{
    const std::array<const QString *, FieldCount> texts = {&fields.fio, &fields.adr, &fields.tel, &fields.mail};
    std::array<std::optional<QString>, FieldCount> values;
    for (int i = 0; i < FieldCount; ++i) {
        const QString text = cutToSize(*texts[std::size_t(i)], FieldSizes[std::size_t(i)]);
        // Blank fields are stored as NULL, as in the directory tables.
        if (!text.isEmpty())
            values[std::size_t(i)] = text;
    }
    return values;
}

void PhoneBookStore::bindFields(SqliteStatement &statement, const PhoneBookFields &fields)
{
    const auto values = storedValues(fields);
    for (int i = 0; i < FieldCount; ++i) {
        if (values[std::size_t(i)])
            statement.bindText(i + 1, *values[std::size_t(i)]);
        else
            statement.bindNull(i + 1);
    }
}

QString PhoneBookStore::backUp(const QDateTime &when)
{
    requireOpen();
    const QFileInfo book(m_path);
    const QDir folder = book.absoluteDir();
    const QString stem = book.completeBaseName() + u'-' + when.toString(u"yyyy-MM-dd-HHmmss"_s);
    // SQLite writes the snapshot itself, from a read transaction: never half of a change.
    const QString temporary = folder.filePath(u".%1.%2.part"_s.arg(stem).arg(QCoreApplication::applicationPid()));
    QFile::remove(temporary);
    try {
        SqliteStatement vacuum(m_db, u"VACUUM INTO ?1"_s);
        vacuum.bindText(1, temporary);
        vacuum.step();
    } catch (const EngineError &error) {
        QFile::remove(temporary);
        throw EngineError(u"Не удается сделать резервную копию телефонной книги: %1"_s.arg(error.message()));
    }
    const auto fail = [&](const QString &why) {
        QFile::remove(temporary);
        return EngineError(u"Не удается сделать резервную копию телефонной книги: %1"_s.arg(why));
    };
    if (const int error = syncFile(QFile::encodeName(temporary)))
        throw fail(QString::fromLocal8Bit(std::strerror(error)));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name =
            attempt == 1 ? u"%1.bak.db"_s.arg(stem) : u"%1-%2.bak.db"_s.arg(stem).arg(attempt);
        const QString target = folder.filePath(name);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // QFile::rename never replaces a file: a backup made meanwhile under this name stays.
        if (!QFile::rename(temporary, target)) {
            if (QFileInfo::exists(target))
                continue;
            throw fail(u"файл «%1» не создаётся."_s.arg(name));
        }
        syncDirectory(QFile::encodeName(folder.absolutePath()));
        return target;
    }
    throw fail(u"все имена для копии за эту секунду заняты."_s);
}

PhoneBookStore::ImportResult PhoneBookStore::importRecords(const QList<PhoneBookFields> &records,
                                                           const QDateTime &when)
{
    requireOpen();
    ImportResult result;
    result.backupPath = backUp(when);
    std::vector<AddedRow> added;
    added.reserve(size_t(records.size()));
    commitChange([&] {
        added.clear();
        SqliteStatement insert(m_db, u"INSERT INTO basamy (FIO, ADR, TEL, MAIL) VALUES (?1, ?2, ?3, ?4)"_s);
        for (const PhoneBookFields &fields : records) {
            insert.reset();
            bindFields(insert, fields);
            insert.step();
            added.push_back({m_db.lastInsertRowId(), storedValues(fields)});
        }
    });
    result.added = int(added.size());
    if (!added.empty()) {
        m_lastImport = std::move(added);
        m_lastImportPath = QFileInfo(m_path).absoluteFilePath();
        showRow(m_lastImport.front().rowId, rowCount() - result.added);
    }
    return result;
}

int PhoneBookStore::undoLastImport()
{
    requireOpen();
    if (m_lastImport.empty())
        return 0;
    int removed = 0;
    commitChange([&] {
        removed = 0;
        // The values too: a record changed since, or a row number another copy of the program reused, stays.
        SqliteStatement remove(m_db, u"DELETE FROM basamy WHERE rowid = ?1 AND FIO IS ?2 AND ADR IS ?3 AND TEL IS ?4 "
                                     u"AND MAIL IS ?5"_s);
        for (const AddedRow &row : m_lastImport) {
            remove.reset();
            remove.bindInt64(1, row.rowId);
            for (int i = 0; i < FieldCount; ++i) {
                if (row.values[std::size_t(i)])
                    remove.bindText(i + 2, *row.values[std::size_t(i)]);
                else
                    remove.bindNull(i + 2);
            }
            remove.step();
            removed += m_db.changes();
        }
    });
    m_lastImport.clear();
    m_lastImportPath.clear();
    announceReset(std::min(currentRow(), rowCount() - 1));
    return removed;
}

} // namespace abonentary
