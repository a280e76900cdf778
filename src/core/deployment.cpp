#include "core/deployment.h"

#include "core/byte_size.h"
#include "core/engine_error.h"
#include "core/paradox_import.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "core/table_layout.h"
#include "core/table_schema.h"
#include "engine/paradox_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QtGlobal>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// The files SQLite keeps beside the phone book while it is open, after its name.
constexpr std::array<QStringView, 3> PhoneBookCompanions = {u"-journal", u"-wal", u"-shm"};

constexpr qint64 ProgressStep = qint64(1) << 20;
constexpr size_t ChunkSize = size_t(64) << 10;

struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

QString bareName(const QString &name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

bool isControl(uint c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Why an entry's path may not be written, or empty when its bare name is a plain file name in a plain
// folder path. The folder part is dropped, but a path that tries to leave the folder is a hostile
// archive, and the user should hear of it.
QString pathProblem(const QString &name, const QByteArray &raw, bool folder)
{
    if (name.contains(u'\\'))
        return u"обратная косая черта в пути"_s;
    const QStringList parts = name.split(u'/');
    if (name.startsWith(u'/') || parts.front().endsWith(u':'))
        return u"абсолютный путь"_s;
    if (parts.contains(u".."_s))
        return u"путь выходит за пределы папки (..)"_s;
    // The raw bytes too: a name guessed to be CP437 shows its control bytes as pictures.
    const bool rawControl = std::any_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7f; });
    const QList<uint> characters = name.toUcs4();
    if (rawControl || std::any_of(characters.begin(), characters.end(), isControl))
        return u"управляющие символы в имени"_s;
    if (folder)
        return {};
    const QString bare = parts.back();
    if (bare.startsWith(u'.'))
        return bare.size() > 1 && bare != u".."_s ? u"скрытый файл (имя начинается с точки)"_s
                                                  : u"недопустимое имя файла"_s;
    if (bare.isEmpty() || bare.endsWith(u' ') || bare.toUtf8().size() > 255)
        return u"недопустимое имя файла"_s;
    for (char32_t c : bare.toUcs4()) {
        // Reserved by common file systems, a name that did not decode, or an invisible format mark
        // (such as a right-to-left override that makes a name read as another).
        if (QStringView(u":*?\"<>|").contains(QChar(c)) || c == 0xfffd || QChar::category(c) == QChar::Other_Format)
            return u"недопустимое имя файла"_s;
    }
    return {};
}

// A name as the report shows it: control characters and invisible marks made visible, very long names
// shortened.
QString displayName(const QString &name)
{
    constexpr qsizetype Longest = 120;
    QString shown;
    for (char32_t c : name.toUcs4()) {
        if (isControl(c))
            shown += u"\\x%1"_s.arg(uint(c), 2, 16, QChar(u'0'));
        else if (QChar::category(c) == QChar::Other_Format)
            shown += u"\\u%1"_s.arg(uint(c), 4, 16, QChar(u'0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown.size() > Longest ? shown.left(Longest) + u'…' : shown;
}

bool isPhoneBook(QStringView bare)
{
    // Case-blind, so that a case-insensitive file system cannot be used to reach the phone book.
    return bare.compare(PhoneBookFileName, Qt::CaseInsensitive) == 0;
}

// The phone book or a file SQLite keeps beside it: none of them is ever written.
bool isPhoneBookFile(const QString &bare)
{
    if (isPhoneBook(bare))
        return true;
    if (!bare.startsWith(PhoneBookFileName, Qt::CaseInsensitive))
        return false;
    const QStringView suffix = QStringView(bare).mid(PhoneBookFileName.size());
    return std::any_of(PhoneBookCompanions.begin(), PhoneBookCompanions.end(),
                       [&](QStringView name) { return suffix.compare(name, Qt::CaseInsensitive) == 0; });
}

enum class EntryKind { File, Folder, Link, Special };

EntryKind entryKind(zip_t *archive, zip_uint64_t index, const QString &name, zip_uint64_t size)
{
    const bool folderName = name.endsWith(u'/') || name.endsWith(u'\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0)
        return folderName && size == 0 ? EntryKind::Folder : EntryKind::File;

    bool folder = false;
    if (system == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
            return EntryKind::Link;
        folder = type == S_IFDIR;
        if (type != 0 && type != S_IFREG && !folder)
            return EntryKind::Special;
    } else {
        constexpr zip_uint32_t DosDirectory = 0x10, DosReparsePoint = 0x400;
        if (attributes & DosReparsePoint)
            return EntryKind::Link;
        folder = attributes & DosDirectory;
    }
    if ((folder || folderName) && size == 0)
        return EntryKind::Folder;
    return folder ? EntryKind::Special : EntryKind::File;
}

// The limit of the whole extraction and what sets it, for the reasons given to the user.
struct ExtractionLimit {
    qint64 bytes = 0;
    bool bySpace = false; // the free space, not the ceiling, is the bound
    qint64 reserve = 0;   // what is kept free when the space is the bound
};

ExtractionLimit extractionLimit(const QString &directory, const ExtractionLimits &limits)
{
    const std::optional<qint64> available = limits.freeSpace ? limits.freeSpace(directory) : std::nullopt;
    if (available) {
        const qint64 reserve = freeSpaceReserve(*available, limits.reserve);
        const qint64 usable = std::max<qint64>(0, *available - reserve);
        if (usable < limits.ceiling)
            return {usable, true, reserve};
    }
    return {limits.ceiling, false, 0};
}

QString tooLargeReason(const ExtractionLimit &limit)
{
    if (limit.bySpace)
        return u"не хватает места на диске: распаковать можно не больше %1, чтобы на диске осталось %2 "
               u"(этот запас задаёт переменная %3)"_s.arg(formatByteSize(limit.bytes), formatByteSize(limit.reserve),
                                                          QString::fromLatin1(ExtractionReserveVariable));
    return u"вместе с другими файлами архива больше предела распаковки %1 (его задаёт переменная %2)"_s.arg(
        formatByteSize(limit.bytes), QString::fromLatin1(ExtractionCeilingVariable));
}

QString systemReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return u"не хватает места на диске"_s;
    case EACCES:
    case EPERM:
        return u"нет прав на запись"_s;
    case EROFS:
        return u"диск открыт только для чтения"_s;
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
        return u"на этом месте папка"_s;
    case ENAMETOOLONG:
        return u"слишком длинное имя"_s;
    case EIO:
        return u"ошибка ввода-вывода"_s;
    default:
        return u"системная ошибка %1"_s.arg(error);
    }
}

QString readReason(int zipError)
{
    switch (zipError) {
    case ZIP_ER_CRC:
        return u"повреждён: не сходится контрольная сумма"_s;
    case ZIP_ER_INCONS:
        return u"повреждён: размер не совпадает с указанным в архиве"_s;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return u"повреждён: испорчены сжатые данные"_s;
    case ZIP_ER_EOF:
        return u"повреждён: архив обрывается"_s;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
        return u"зашифрован, а пароль не задан"_s;
    case ZIP_ER_COMPNOTSUPP:
        return u"сжат неизвестным способом"_s;
    default:
        return u"не читается из архива"_s;
    }
}

QString archiveOpenError(int zipError, const QString &archiveName)
{
    switch (zipError) {
    case ZIP_ER_NOZIP:
        return u"Файл «%1» не является zip-архивом."_s.arg(archiveName);
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
        return u"Архив справочников «%1» повреждён."_s.arg(archiveName);
    default:
        return u"Не удалось прочитать архив справочников «%1»."_s.arg(archiveName);
    }
}

// Sums the bytes written and calls the caller's progress at every step and at the end of each entry.
class ProgressTracker {
public:
    ProgressTracker(const DeploymentProgress &callback, qint64 total) : m_callback(callback), m_total(total) {}

    bool advance(qint64 bytes)
    {
        m_done += bytes;
        return m_done - m_reported >= ProgressStep ? report() : true;
    }

    bool report()
    {
        m_reported = m_done;
        // Declared sizes can lie, so the count is kept within the announced total.
        return !m_callback || m_callback(std::min(m_done, m_total), m_total);
    }

    void finish()
    {
        if (m_callback)
            m_callback(m_total, m_total);
    }

private:
    const DeploymentProgress &m_callback;
    qint64 m_total;
    qint64 m_done = 0;
    qint64 m_reported = 0;
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

constexpr char TemporaryPrefix[] = ".abonentary-";

// Temporary files an extraction killed midway left behind, with the companions SQLite may have made
// beside one. Archive entries never have such names.
void removeLeftovers(const QDir &directory)
{
    const QString prefix = QString::fromLatin1(TemporaryPrefix);
    const QStringList names = directory.entryList(
        {prefix + u"*.tmp"_s, prefix + u"*.tmp-wal"_s, prefix + u"*.tmp-shm"_s, prefix + u"*.tmp-journal"_s},
        QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names)
        ::unlink(QFile::encodeName(directory.filePath(name)).constData());
}

// A new file beside the destination; O_EXCL and O_NOFOLLOW make sure it is ours and no link.
int createTemporary(const QByteArray &directory, QByteArray &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = directory + '/' + TemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
               ".tmp";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The renames are durable only once the folder itself is synced; 0 or the error number.
int syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

enum class Outcome { Written, Failed, Cancelled };

// The write-ahead log of an entry's table, unpacked beside it and applied to it.
struct CompanionLog {
    zip_uint64_t index;
    qint64 declared;
};

struct EntryToWrite {
    zip_uint64_t index;
    QString name;
    QString bare;
    qint64 declared;    // the unpacked size the archive states, -1 when it states none
    QString skipReason; // empty when the entry is to be written
    std::optional<CompanionLog> log;
    bool applied = false; // a log or its index, taken into its table's entry: not written on its own
    bool paradox = false; // a Paradox table of the predecessor: converted into an SQLite table as it is written
};

// Whether the entry begins like a Paradox data table; its index and memo files do not.
bool startsLikeParadox(zip_t *archive, zip_uint64_t index)
{
    EntryHandle entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return false;
    char head[engine::paradox::SniffSize];
    zip_int64_t got = 0;
    while (got < zip_int64_t(sizeof head)) {
        const zip_int64_t more = zip_fread(entry.get(), head + got, sizeof head - size_t(got));
        if (more <= 0)
            return false;
        got += more;
    }
    return engine::paradox::looksLikeTable(std::string_view(head, sizeof head));
}

// A Paradox table named like a directory table in another letter case ("GPHONES.DB", as DOS stored
// it) lands under the name the searches open.
QString paradoxTarget(const QString &bare)
{
    if (!bare.endsWith(u".db"_s, Qt::CaseInsensitive))
        return bare;
    const TableLayout *known = findDirectoryTable(QStringView(bare).chopped(3));
    return known ? known->tableFileName() : bare;
}

// Converts the Paradox table unpacked at `raw` into an SQLite table file beside it, which takes the
// place of `raw` in `temporary`; the bytes of the table file are set in `written`.
Outcome convertParadox(const EntryToWrite &entry, const QByteArray &directory, const ExtractionLimit &limit,
                       qint64 budget, ProgressTracker &progress, QByteArray &temporary, qint64 &written,
                       QString &reason)
{
    QByteArray table;
    const int fd = createTemporary(directory, table);
    if (fd < 0) {
        reason = u"не удалось записать: "_s + systemReason(errno);
        return Outcome::Failed;
    }
    // SQLite makes the file itself; the name was only reserved.
    ::close(fd);
    ::unlink(table.constData());
    auto fail = [&](Outcome outcome, const QString &why) {
        ::unlink(table.constData());
        reason = why;
        return outcome;
    };
    qint64 reported = 0;
    qint64 rows = 0;
    try {
        rows = importParadoxTable(QFile::decodeName(temporary), entry.bare, tableNameOfFile(entry.bare),
                                  QFile::decodeName(table), std::max<qint64>(1, budget - written),
                                  [&](qint64 read) {
                                      const bool go = progress.advance(read - reported);
                                      reported = read;
                                      return go;
                                  });
    } catch (const EngineError &error) {
        if ((error.sqliteCode() & 0xFF) == 13) // SQLITE_FULL: the limit, or the disk itself
            return fail(Outcome::Failed, tooLargeReason(limit));
        QString message = error.message();
        if (message.startsWith(entry.bare + u": "_s))
            message.remove(0, entry.bare.size() + 2);
        return fail(Outcome::Failed, u"таблица Paradox не преобразована: "_s + message);
    }
    if (rows < 0)
        return fail(Outcome::Cancelled, {});
    const int synced = ::open(table.constData(), O_RDONLY | O_CLOEXEC);
    if (synced < 0 || ::fsync(synced) != 0) {
        const int error = errno;
        if (synced >= 0)
            ::close(synced);
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(error));
    }
    ::close(synced);
    ::unlink(temporary.constData());
    temporary = table;
    written = QFileInfo(QFile::decodeName(table)).size();
    return Outcome::Written;
}

// Unpacks an entry into `fd`, taking the bytes written from `budget`.
Outcome unpackInto(zip_t *archive, zip_uint64_t index, qint64 declared, int fd, const ExtractionLimit &limit,
                   qint64 &budget, ProgressTracker &progress, QString &reason)
{
    EntryHandle source(zip_fopen_index(archive, index, 0));
    if (!source) {
        reason = readReason(zip_error_code_zip(zip_get_error(archive)));
        return Outcome::Failed;
    }
    std::vector<char> buffer(ChunkSize);
    qint64 written = 0;
    for (;;) {
        // The checksum and the true size are only checked when the read reaches the end.
        const zip_int64_t got = zip_fread(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            reason = readReason(zip_error_code_zip(zip_file_get_error(source.get())));
            return Outcome::Failed;
        }
        if (got == 0)
            break;
        written += got;
        if (written > budget) {
            reason = tooLargeReason(limit);
            return Outcome::Failed;
        }
        // libzip checks the stated size of stored entries only; a deflated stream may run on past it.
        if (declared >= 0 && written > declared) {
            reason = readReason(ZIP_ER_INCONS);
            return Outcome::Failed;
        }
        if (!writeAll(fd, buffer.data(), got)) {
            reason = u"не удалось записать: "_s + systemReason(errno);
            return Outcome::Failed;
        }
        if (!progress.advance(got))
            return Outcome::Cancelled;
    }
    if (declared >= 0 && written != declared) {
        reason = readReason(ZIP_ER_INCONS);
        return Outcome::Failed;
    }
    budget -= written;
    return Outcome::Written;
}

// Copies the write-ahead log beside the table at `path` into the table and leaves it a single file in
// rollback-journal mode, which the read-only opening of the tables reads whole. Empty, or what failed.
QString applyWriteAheadLog(const QByteArray &path)
{
    try {
        SqliteDatabase table(QFile::decodeName(path), SqliteDatabase::Mode::ReadWrite);
        SqliteStatement mode(table, u"PRAGMA journal_mode=DELETE"_s);
        const QString result = mode.step() ? mode.text(0).value_or(QString()) : QString();
        if (result.compare(u"delete"_s, Qt::CaseInsensitive) != 0)
            return u"режим журнала «%1»"_s.arg(result);
    } catch (const EngineError &error) {
        return error.message();
    }
    return {};
}

// Unpacks one entry under a temporary name and renames it over the destination; rename replaces a
// link standing at the destination instead of writing through it. `budget` is what the whole
// extraction may still write; the bytes kept are taken from it. A table with its write-ahead log has
// the log unpacked beside its temporary file and applied before the rename, and none of SQLite's
// companion files is left.
Outcome writeEntry(zip_t *archive, const EntryToWrite &entry, const QByteArray &directory, const ExtractionLimit &limit,
                   qint64 &budget, ProgressTracker &progress, QString &reason)
{
    QByteArray temporary;
    int fd = createTemporary(directory, temporary);
    if (fd < 0) {
        reason = u"не удалось записать: "_s + systemReason(errno);
        return Outcome::Failed;
    }
    const auto removeCompanions = [&] {
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            ::unlink((temporary + suffix).constData());
    };
    auto fail = [&](Outcome outcome, const QString &why) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        removeCompanions();
        reason = why;
        return outcome;
    };

    // Taken from the budget only once the entry is in place: a file that failed is gone again.
    qint64 remaining = budget;
    QString why;
    Outcome unpacked = unpackInto(archive, entry.index, entry.declared, fd, limit, remaining, progress, why);
    if (unpacked != Outcome::Written)
        return fail(unpacked, why);
    if (entry.log) {
        const QByteArray logPath = temporary + "-wal";
        const int logFd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (logFd < 0)
            return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
        unpacked = unpackInto(archive, entry.log->index, entry.log->declared, logFd, limit, remaining, progress, why);
        const bool logClosed = ::close(logFd) == 0;
        if (unpacked != Outcome::Written)
            return fail(unpacked, u"журнал WAL таблицы: "_s + why);
        if (!logClosed)
            return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
        const QString failure = applyWriteAheadLog(temporary);
        if (!failure.isEmpty())
            return fail(Outcome::Failed,
                        u"таблица в режиме журнала WAL, и журнал не удалось перенести в неё: "_s + failure);
        removeCompanions();
    }
    if (::fsync(fd) != 0)
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
    if (entry.paradox) {
        // The unpacked Paradox file goes once its table is written: only the table counts then.
        qint64 written = budget - remaining;
        const Outcome converted =
            convertParadox(entry, directory, limit, budget, progress, temporary, written, why);
        if (converted != Outcome::Written)
            return fail(converted, why);
        remaining = budget - written;
    }

    const QByteArray destination = directory + '/' + QFile::encodeName(entry.bare);
    if (::rename(temporary.constData(), destination.constData()) != 0)
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
    budget = remaining;
    return Outcome::Written;
}

// The companion files SQLite keeps beside a table, after the table's name.
constexpr std::array<QStringView, 3> TableCompanions = {u"-wal", u"-shm", u"-journal"};

// The suffix of a companion file's name, or empty for any other name.
QStringView companionSuffix(const QString &bare)
{
    for (QStringView suffix : TableCompanions) {
        if (bare.size() > suffix.size() && bare.endsWith(suffix, Qt::CaseInsensitive))
            return suffix;
    }
    return {};
}

// Decides what becomes of the companion entries once every other entry is decided: a table's
// write-ahead log goes into its table's entry, to be applied there, and with it the log's index, which
// SQLite rebuilds; nothing else of them is written. A rollback journal is refused: rolling one back
// would follow the file names it holds.
void attachCompanions(std::vector<EntryToWrite> &entries, const std::vector<size_t> &companions,
                      const ExtractionLimit &limit, qint64 &total)
{
    // The entry the table is written from: the first of its name, which is the one not refused as a repeat.
    const auto tableOf = [&](const QString &table) -> EntryToWrite * {
        for (EntryToWrite &entry : entries) {
            if (entry.bare == table)
                return &entry;
        }
        return nullptr;
    };
    // The logs first, so that an index is known to go with its log whatever the order of the archive.
    for (const bool logs : {true, false}) {
        for (const size_t at : companions) {
            EntryToWrite &companion = entries[at];
            const QStringView suffix = companionSuffix(companion.bare);
            if ((suffix == u"-wal") != logs)
                continue;
            const QString tableName = companion.bare.chopped(suffix.size());
            EntryToWrite *table = tableOf(tableName);
            if (table && !table->skipReason.isEmpty()) {
                companion.skipReason = u"служебный файл SQLite таблицы «%1», которая не распакована"_s.arg(tableName);
                continue;
            }
            if (suffix == u"-journal") {
                companion.skipReason = table ? u"журнал отката SQLite не распаковывается: таблица «%1» берётся без "
                                               u"незавершённых в нём изменений"_s.arg(tableName)
                                             : u"журнал отката SQLite без своей таблицы в архиве"_s;
            } else if (suffix == u"-shm") {
                if (table && table->log)
                    companion.applied = true;
                else
                    companion.skipReason =
                        u"служебный файл SQLite (индекс журнала WAL) не нужен и не распаковывается"_s;
            } else if (!table) {
                companion.skipReason = u"журнал WAL SQLite без своей таблицы в архиве"_s;
            } else if (table->log) {
                companion.skipReason = u"журнал WAL таблицы «%1» уже взят из архива раньше"_s.arg(tableName);
            } else if (companion.declared < 0 || companion.declared > limit.bytes - total) {
                companion.skipReason = u"журнал WAL таблицы «%1»: "_s.arg(tableName) + tooLargeReason(limit);
            } else {
                table->log = CompanionLog{companion.index, companion.declared};
                companion.applied = true;
                total += companion.declared;
            }
        }
    }
}

} // namespace

qint64 extractionCeiling()
{
    return parseByteSize(qgetenv(ExtractionCeilingVariable)).value_or(DefaultExtractionCeiling);
}

std::optional<qint64> fileSystemFreeSpace(const QString &directory)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(directory).constData(), &fs) != 0)
        return std::nullopt;
    using Bytes = unsigned long long;
    return qint64(std::min<Bytes>(Bytes(fs.f_bavail) * fs.f_frsize, Bytes(std::numeric_limits<qint64>::max())));
}

ExtractionLimits extractionLimitsFromEnvironment()
{
    ExtractionLimits limits;
    limits.ceiling = extractionCeiling();
    limits.reserve = parseByteSize(qgetenv(ExtractionReserveVariable));
    return limits;
}

qint64 freeSpaceReserve(qint64 available, std::optional<qint64> reserve)
{
    if (reserve)
        return *reserve;
    return std::min(FreeSpaceReserve, std::max<qint64>(0, available) / FreeSpaceReserveShare);
}

DeploymentReport extractArchive(const QString &archivePath, const QString &directory,
                                const DeploymentProgress &progress)
{
    return extractArchiveWithLimits(archivePath, directory, extractionLimitsFromEnvironment(), progress);
}

DeploymentReport extractArchiveWithLimits(const QString &archivePath, const QString &directory,
                                          const ExtractionLimits &limits, const DeploymentProgress &progress)
{
    DeploymentReport report;
    const QFileInfo archiveInfo(archivePath);
    report.archiveName = archiveInfo.fileName();

    const QDir target(directory);
    if (!QFileInfo(directory).isDir()) {
        report.archiveError =
            u"Не найдена папка «%1» для распаковки справочников.\nСправочники не распакованы."_s.arg(directory);
        return report;
    }
    if (!archiveInfo.exists()) {
        report.archiveError =
            u"Не найден архив справочников «%1».\nСправочники не распакованы."_s.arg(report.archiveName);
        return report;
    }

    int openError = 0;
    ArchiveHandle archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &openError));
    if (!archive) {
        report.archiveError = archiveOpenError(openError, report.archiveName) + u"\nСправочники не распакованы."_s;
        return report;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0) {
        report.archiveError = u"Архив справочников «%1» пуст.\nСправочники не распакованы."_s.arg(report.archiveName);
        return report;
    }

    // An entry named like the archive would replace the archive itself when it lies in the target folder.
    const bool archiveInTarget = archiveInfo.absoluteDir().canonicalPath() == target.canonicalPath();
    const QByteArray targetPath = QFile::encodeName(target.absolutePath());
    const ExtractionLimit limit = extractionLimit(target.absolutePath(), limits);
    // A lying central directory may claim more compressed bytes than the file holds.
    const qint64 archiveSize = archiveInfo.size();

    // First decide for every entry, so that the progress knows the total before anything is written.
    std::vector<EntryToWrite> entries;
    std::vector<size_t> companions; // of SQLite's files beside a table, decided once the tables are
    QSet<QString> taken;
    qint64 total = 0;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        const char *guessedName = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        const char *rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (!guessedName || !rawName)
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_stat_index(archive.get(), index, 0, &stat);
        const zip_uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        const zip_uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;

        EntryToWrite entry{index, QString::fromUtf8(guessedName), {}, -1, {}, std::nullopt, false};
        entry.bare = bareName(entry.name);
        if ((stat.valid & ZIP_STAT_SIZE) && declared <= zip_uint64_t(limit.bytes))
            entry.declared = qint64(declared);

        const EntryKind kind = entryKind(archive.get(), index, entry.name, declared);
        const QString pathReason = pathProblem(entry.name, rawName, kind == EntryKind::Folder);
        if (kind == EntryKind::Folder && pathReason.isEmpty())
            continue;
        if (!pathReason.isEmpty())
            entry.skipReason = pathReason;
        else if (isPhoneBook(entry.bare))
            entry.skipReason = u"личный телефонный справочник не перезаписывается"_s;
        else if (isPhoneBookFile(entry.bare))
            entry.skipReason = u"служебный файл личного телефонного справочника не перезаписывается"_s;
        else if (archiveInTarget && entry.bare == report.archiveName)
            entry.skipReason = u"совпадает с именем самого архива"_s;
        else if (kind == EntryKind::Link)
            entry.skipReason = u"ссылка, а не файл"_s;
        else if (kind == EntryKind::Special)
            entry.skipReason = u"не обычный файл"_s;
        else if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            entry.skipReason = u"зашифрован, а пароль не задан"_s;
        else if (declared > zip_uint64_t(CompressionCheckFloor) &&
                 declared / std::max<zip_uint64_t>(1, std::min<zip_uint64_t>(compressed, zip_uint64_t(archiveSize))) >
                     zip_uint64_t(MaxCompressionRatio))
            entry.skipReason =
                u"сжат подозрительно сильно (больше чем в %1 раз): похоже на «zip-бомбу»"_s.arg(MaxCompressionRatio);
        else if (!companionSuffix(entry.bare).isEmpty())
            companions.push_back(entries.size());
        else if (declared > zip_uint64_t(limit.bytes - total))
            entry.skipReason = tooLargeReason(limit);
        else {
            entry.paradox = startsLikeParadox(archive.get(), index);
            if (entry.paradox)
                entry.bare = paradoxTarget(entry.bare);
            if (taken.contains(entry.bare)) {
                entry.skipReason = u"файл «%1» уже взят из архива раньше"_s.arg(entry.bare);
            } else {
                taken.insert(entry.bare);
                // A table is read twice: unpacked, then converted.
                total += qint64(declared) * (entry.paradox ? 2 : 1);
            }
        }
        entries.push_back(std::move(entry));
    }
    attachCompanions(entries, companions, limit, total);

    ProgressTracker tracker(progress, total);
    if (!tracker.report()) {
        report.cancelled = true;
        return report;
    }
    removeLeftovers(target);
    qint64 budget = limit.bytes;
    // Whatever was renamed into place is made durable, even when the rest was cancelled.
    auto syncWritten = [&] {
        if (report.written.isEmpty())
            return;
        if (const int error = syncDirectory(targetPath))
            report.folderError = u"Не удалось сохранить на диске папку «%1»: %2. Распакованные файлы могут "
                                 u"пропасть при сбое питания."_s.arg(QDir::toNativeSeparators(target.absolutePath()),
                                                                     systemReason(error));
    };
    for (const EntryToWrite &entry : entries) {
        if (entry.applied)
            continue;
        if (!entry.skipReason.isEmpty()) {
            report.skipped.append({entry.name, entry.skipReason});
            continue;
        }
        QString reason;
        const Outcome outcome = writeEntry(archive.get(), entry, targetPath, limit, budget, tracker, reason);
        if (outcome == Outcome::Cancelled) {
            report.cancelled = true;
            syncWritten();
            return report;
        }
        if (outcome == Outcome::Failed)
            report.skipped.append({entry.name, reason});
        else
            report.written.append(entry.bare);
        if (!tracker.report()) {
            report.cancelled = true;
            syncWritten();
            return report;
        }
    }
    syncWritten();
    tracker.finish();
    return report;
}

QString formatDeploymentReport(const DeploymentReport &report)
{
    if (report.archiveFailed())
        return report.archiveError;
    QStringList lines;
    if (!report.skipped.isEmpty()) {
        lines.append(u"Не все файлы архива «%1» распакованы:"_s.arg(report.archiveName));
        const qsizetype named = std::min<qsizetype>(report.skipped.size(), ReportedEntryCount);
        for (qsizetype i = 0; i < named; ++i)
            lines.append(u"%1 — %2"_s.arg(displayName(report.skipped[i].name), report.skipped[i].reason));
        if (report.skipped.size() > named)
            lines.append(u"…и ещё %1 (всего не распаковано: %2)."_s.arg(report.skipped.size() - named)
                             .arg(report.skipped.size()));
    }
    if (report.cancelled)
        lines.append(u"Распаковка прервана: остальные файлы архива не распакованы."_s);
    if (!report.folderError.isEmpty())
        lines.append(report.folderError);
    return lines.join(u'\n');
}

void removeDirectoryTables(const QString &directory)
{
    const QDir target(directory);
    for (QStringView name : RemovalList)
        QFile::remove(target.filePath(name.toString()));
}

} // namespace abonentary
