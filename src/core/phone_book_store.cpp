#include "core/phone_book_store.h"

#include "core/engine_error.h"

#include <QFileInfo>
#include <QStringList>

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

void PhoneBookStore::bindFields(SqliteStatement &statement, const PhoneBookFields &fields)
{
    const std::array<const QString *, FieldCount> texts = {&fields.fio, &fields.adr, &fields.tel, &fields.mail};
    for (int i = 0; i < FieldCount; ++i) {
        const QString text = cutToSize(*texts[std::size_t(i)], FieldSizes[std::size_t(i)]);
        // Blank fields are stored as NULL, as in the directory tables.
        if (text.isEmpty())
            statement.bindNull(i + 1);
        else
            statement.bindText(i + 1, text);
    }
}

} // namespace abonentary
