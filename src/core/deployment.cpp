#include "core/deployment.h"

#include "core/atomic_file_writer.h"
#include "core/byte_size.h"
#include "core/deployment_entry_names.h"
#include "core/engine_error.h"
#include "core/paradox_import.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"
#include "core/table_edition.h"
#include "engine/cache_file.h"
#include "core/table_layout.h"
#include "core/table_schema.h"
#include "engine/paradox_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtGlobal>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

using namespace deployment;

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

enum class Outcome { Written, Failed, Cancelled };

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

// Converts the Paradox table unpacked in `file` into an SQLite table file beside it, which takes the
// place of the unpacked one in `file`; the bytes of the table file are set in `written`.
Outcome convertParadox(const EntryToWrite &entry, const QByteArray &directory, const ExtractionLimit &limit,
                       qint64 budget, ProgressTracker &progress, AtomicFileWriter &file, qint64 &written,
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
        rows = importParadoxTable(QFile::decodeName(file.temporaryPath()), entry.bare, tableNameOfFile(entry.bare),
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
    if (const int error = syncFile(table))
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(error));
    file.replaceWith(table);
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
        if (!engine::writeAll(fd, buffer.data(), size_t(got))) {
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

// The archive entries a file is written from, for its stamp: the search index kept for that edition
// is found again when the file is unpacked anew. None when the directory lacks a checksum or size.
std::optional<TableEdition> editionOf(zip_t *archive, const EntryToWrite &entry)
{
    constexpr zip_uint64_t Needed = ZIP_STAT_CRC | ZIP_STAT_SIZE;
    TableEdition edition;
    edition.kind = TableEdition::ArchiveEntry;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, entry.index, 0, &stat) != 0 || (stat.valid & Needed) != Needed)
        return std::nullopt;
    edition.crc = stat.crc;
    edition.size = stat.size;
    if (entry.log) {
        zip_stat_init(&stat);
        if (zip_stat_index(archive, entry.log->index, 0, &stat) != 0 || (stat.valid & Needed) != Needed)
            return std::nullopt;
        edition.logCrc = stat.crc;
        edition.logSize = stat.size;
    }
    edition.converted = entry.paradox ? 1 : 0;
    return edition;
}

// Unpacks one entry under a temporary name and renames it over the destination; rename replaces a
// link standing at the destination instead of writing through it. `budget` is what the whole
// extraction may still write; the bytes kept are taken from it. A table with its write-ahead log has
// the log unpacked beside its temporary file and applied before the rename, and none of SQLite's
// companion files is left.
Outcome writeEntry(zip_t *archive, const EntryToWrite &entry, const QByteArray &directory, const ExtractionLimit &limit,
                   qint64 &budget, ProgressTracker &progress, QString &reason)
{
    AtomicFileWriter file;
    if (!file.create(directory)) {
        reason = u"не удалось записать: "_s + systemReason(errno);
        return Outcome::Failed;
    }
    const auto removeCompanions = [](const QByteArray &table) {
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            ::unlink((table + suffix).constData());
    };
    auto fail = [&](Outcome outcome, const QString &why) {
        const QByteArray temporary = file.temporaryPath();
        file.discard();
        removeCompanions(temporary);
        reason = why;
        return outcome;
    };

    // Taken from the budget only once the entry is in place: a file that failed is gone again.
    qint64 remaining = budget;
    QString why;
    Outcome unpacked = unpackInto(archive, entry.index, entry.declared, file.fd(), limit, remaining, progress, why);
    if (unpacked != Outcome::Written)
        return fail(unpacked, why);
    if (entry.log) {
        const QByteArray logPath = file.temporaryPath() + "-wal";
        const int logFd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (logFd < 0)
            return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
        unpacked = unpackInto(archive, entry.log->index, entry.log->declared, logFd, limit, remaining, progress, why);
        const bool logClosed = ::close(logFd) == 0;
        if (unpacked != Outcome::Written)
            return fail(unpacked, u"журнал WAL таблицы: "_s + why);
        if (!logClosed)
            return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(errno));
        const QString failure = applyWriteAheadLog(file.temporaryPath());
        if (!failure.isEmpty())
            return fail(Outcome::Failed,
                        u"таблица в режиме журнала WAL, и журнал не удалось перенести в неё: "_s + failure);
        removeCompanions(file.temporaryPath());
    }
    if (const int error = file.sync())
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(error));
    if (entry.paradox) {
        // The unpacked Paradox file goes once its table is written: only the table counts then.
        qint64 written = budget - remaining;
        const Outcome converted =
            convertParadox(entry, directory, limit, budget, progress, file, written, why);
        if (converted != Outcome::Written)
            return fail(converted, why);
        remaining = budget - written;
    }

    if (const std::optional<TableEdition> edition = editionOf(archive, entry))
        stampTableEdition(file.temporaryPath(), *edition);
    const QByteArray destination = directory + '/' + QFile::encodeName(entry.bare);
    if (const int error = file.commit(destination))
        return fail(Outcome::Failed, u"не удалось записать: "_s + systemReason(error));
    budget = remaining;
    return Outcome::Written;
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
        const QString refusal = refusalReason(
            {entry.bare, pathReason, kind,
             (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE,
             archiveInTarget && entry.bare == report.archiveName, declared,
             std::min<zip_uint64_t>(compressed, zip_uint64_t(archiveSize))});
        if (!refusal.isEmpty())
            entry.skipReason = refusal;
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
    removeTemporaryLeftovers(target);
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

void removeDirectoryTables(const QString &directory)
{
    const QDir target(directory);
    for (QStringView name : RemovalList)
        QFile::remove(target.filePath(name.toString()));
}

} // namespace abonentary
