#include "core/paradox_phone_book.h"

#include "core/atomic_file_writer.h"
#include "core/engine_error.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "engine/paradox_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

namespace px = engine::paradox;

using Fields = std::array<std::optional<std::string>, PhoneBookStore::FieldCount>;

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0;
    bool operator==(const Identity &) const = default;
};

std::optional<Identity> identity(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Identity{info.st_dev, info.st_ino, info.st_size,
                    qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool isParadox(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(qint64(px::SniffSize));
    return px::looksLikeTable(std::string_view(head.constData(), size_t(head.size())));
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    for (;;) {
        const QByteArray x = first.read(qint64(1) << 20), y = second.read(qint64(1) << 20);
        if (x != y)
            return false;
        if (x.isEmpty())
            return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A copy of `from` at `to`, synced, that never replaces a file at `to`: made under a temporary name and
// linked into place. For file systems without hard links it falls back to a plain rename, which the
// caller has checked `to` is free for.
void copyWhole(const QString &from, const QString &to)
{
    const QByteArray temporary = QFile::encodeName(to) + ".part";
    ::unlink(temporary.constData());
    {
        QFile in(from), out(QFile::decodeName(temporary));
        if (!in.open(QIODevice::ReadOnly))
            throw EngineError(u"не удается прочитать: %1"_s.arg(in.errorString()));
        if (!out.open(QIODevice::NewOnly))
            throw EngineError(u"не удается записать копию: %1"_s.arg(out.errorString()));
        QByteArray chunk;
        while (!(chunk = in.read(qint64(1) << 20)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                throw EngineError(u"не удается записать копию: %1"_s.arg(out.errorString()));
        }
        if (in.error() != QFileDevice::NoError)
            throw EngineError(u"не удается прочитать: %1"_s.arg(in.errorString()));
        if (!out.flush() || ::fsync(out.handle()) != 0)
            throw EngineError(u"не удается записать копию: %1"_s.arg(systemError(errno)));
    }
    const QByteArray target = QFile::encodeName(to);
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw EngineError(u"не удается записать копию: %1"_s.arg(systemError(error)));
    }
}

// Keeps the original under ParadoxPhoneBookName (or the first free numbered name), reusing a copy an
// interrupted run left; answers the bare name.
QString keepOriginal(const QString &path)
{
    const QFileInfo book(path);
    const QDir folder = book.absoluteDir();
    const QByteArray original = QFile::encodeName(path);
    const std::optional<Identity> source = identity(original);
    for (int number = 1; number < 1000; ++number) {
        const QString name = number == 1 ? ParadoxPhoneBookName.toString()
                                         : u"basamy.paradox-%1.db"_s.arg(number);
        const QString kept = folder.filePath(name);
        const QByteArray keptPath = QFile::encodeName(kept);
        if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink()) {
            const std::optional<Identity> there = identity(keptPath);
            if (there && source && there->device == source->device && there->inode == source->inode)
                return name;
            if (there && sameBytes(path, kept))
                return name;
            continue;
        }
        if (::link(original.constData(), keptPath.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            copyWhole(path, kept);
        }
        int error = syncFile(keptPath);
        if (error == 0)
            error = syncDirectory(QFile::encodeName(folder.absolutePath()));
        if (error != 0)
            throw EngineError(u"не удается записать на диск копию «%1»: %2"_s.arg(name, systemError(error)));
        return name;
    }
    throw EngineError(u"в папке нет свободного имени для копии"_s);
}

// Scratch folders of a run that was killed while building the new book: they hold nothing but that book.
void removeLeftovers(const QDir &folder)
{
    const QStringList ours = {PhoneBookFileName.toString(), PhoneBookFileName.toString() + u"-journal"_s};
    for (const QString &name : folder.entryList({u".basamy-??????"_s}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        QDir scratch(folder.filePath(name));
        const QStringList inside = scratch.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!std::all_of(inside.begin(), inside.end(), [&](const QString &file) { return ours.contains(file); }))
            continue;
        for (const QString &file : inside)
            scratch.remove(file);
        folder.rmdir(name);
    }
}

// The new phone book, built and synced in a scratch folder beside `path`, then renamed over it when
// `path` is still the file that was read.
void writePhoneBook(const QString &path, const std::vector<Fields> &records, const Identity &read)
{
    const QFileInfo target(path);
    QTemporaryDir scratch(target.absoluteDir().filePath(u".basamy-XXXXXX"_s));
    if (!scratch.isValid())
        throw EngineError(u"не удается создать временную папку: %1"_s.arg(scratch.errorString()));
    const QString built = QDir(scratch.path()).filePath(PhoneBookFileName.toString());
    {
        SqliteDatabase db(built, SqliteDatabase::Mode::Create);
        QStringList columns;
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column)
            columns.append(PhoneBookStore::fieldName(column) + u" TEXT"_s);
        db.exec(u"CREATE TABLE basamy (%1)"_s.arg(columns.join(u", "_s)));
        db.exec(u"PRAGMA journal_mode=DELETE"_s);
        db.exec(u"PRAGMA synchronous=FULL"_s);
        db.exec(u"BEGIN"_s);
        SqliteStatement insert(db, u"INSERT INTO basamy (FIO, ADR, TEL, MAIL) VALUES (?, ?, ?, ?)"_s);
        for (const Fields &record : records) {
            for (int i = 0; i < PhoneBookStore::FieldCount; ++i) {
                const auto &value = record[size_t(i)];
                if (value && !value->empty())
                    insert.bindUtf8Unowned(i + 1, QByteArrayView(value->data(), qsizetype(value->size())));
                else
                    insert.bindNull(i + 1);
            }
            insert.step();
            insert.reset();
        }
        insert = SqliteStatement();
        db.exec(u"COMMIT"_s);
        db.close();
    }
    const QByteArray builtPath = QFile::encodeName(built);
    if (const int error = syncFile(builtPath))
        throw EngineError(u"не удается записать на диск новую книгу: %1"_s.arg(systemError(error)));
    const QByteArray targetPath = QFile::encodeName(path);
    if (identity(targetPath) != read)
        throw EngineError(u"файл изменился, пока его читали"_s);
    if (::rename(builtPath.constData(), targetPath.constData()) != 0)
        throw EngineError(u"не удается заменить файл: %1"_s.arg(systemError(errno)));
    if (const int error = syncDirectory(QFile::encodeName(target.absolutePath())))
        throw EngineError(u"не удается записать папку на диск: %1"_s.arg(systemError(error)));
}

} // namespace

PhoneBookMigration migrateParadoxPhoneBook(const QString &path)
{
    PhoneBookMigration migration;
    // Every start, as a run killed after its rename leaves an empty scratch folder beside an SQLite book.
    removeLeftovers(QFileInfo(path).absoluteDir());
    const QByteArray encoded = QFile::encodeName(path);
    const std::optional<Identity> before = identity(encoded);
    if (!before || !isParadox(encoded))
        return migration;

    const std::string label = QFileInfo(path).fileName().toStdString();
    std::vector<Fields> records;
    try {
        px::Table table = px::Table::open(encoded.toStdString(), label, px::Table::Damage::Salvage);
        std::array<int, PhoneBookStore::FieldCount> source{};
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column) {
            source[size_t(column)] = table.fieldIndex(PhoneBookStore::fieldName(column).toStdString());
            if (source[size_t(column)] < 0) {
                migration.outcome = PhoneBookMigration::Outcome::Unreadable;
                migration.problem = u"%1: в таблице Paradox нет поля «%2»."_s.arg(
                    QString::fromStdString(label), PhoneBookStore::fieldName(column));
                return migration;
            }
        }
        px::Record record;
        while (table.next(record)) {
            Fields fields;
            for (int column = 0; column < PhoneBookStore::FieldCount; ++column) {
                if (const auto value = record.value(size_t(source[size_t(column)])))
                    fields[size_t(column)] = std::string(*value);
            }
            records.push_back(std::move(fields));
        }
        migration.unread = qint64(table.unread());
        if (!table.damage().empty())
            migration.problem = QString::fromStdString(table.damage());
    } catch (const engine::Error &error) {
        migration.outcome = PhoneBookMigration::Outcome::Unreadable;
        migration.problem = QString::fromUtf8(error.what());
        return migration;
    }
    if (records.empty() && (migration.unread > 0 || !migration.problem.isEmpty())) {
        migration.outcome = PhoneBookMigration::Outcome::Unreadable;
        migration.problem = u"%1: ни одна запись таблицы Paradox не читается: %2"_s.arg(QString::fromStdString(label),
                                                                                       migration.problem);
        return migration;
    }

    try {
        migration.keptAs = keepOriginal(path);
        writePhoneBook(path, records, *before);
    } catch (const EngineError &error) {
        migration.outcome = PhoneBookMigration::Outcome::Failed;
        migration.problem = error.message();
        return migration;
    }
    migration.outcome = PhoneBookMigration::Outcome::Migrated;
    migration.records = qint64(records.size());
    return migration;
}

QString migrationMessage(const PhoneBookMigration &migration)
{
    using Outcome = PhoneBookMigration::Outcome;
    const QString book = PhoneBookFileName.toString();
    switch (migration.outcome) {
    case Outcome::NotParadox:
        return {};
    case Outcome::Migrated: {
        QString text = u"Личная телефонная книга «%1» была таблицей Paradox прежней программы. Записей перенесено "
                       u"в новый формат: %2."_s.arg(book).arg(migration.records);
        if (migration.unread > 0 || !migration.problem.isEmpty())
            text += u"\nНе удалось прочитать записей: %1 (%2)."_s.arg(migration.unread).arg(migration.problem);
        text += u"\nПрежний файл сохранён без изменений под именем «%1» в той же папке."_s.arg(migration.keptAs);
        return text;
    }
    case Outcome::Unreadable:
        return {};
    case Outcome::Failed:
        return u"Личная телефонная книга «%1» — таблица Paradox прежней программы, но перенести её не удалось: %2\n"
               u"Файл оставлен как есть."_s.arg(book, migration.problem);
    }
    return {};
}

} // namespace abonentary
