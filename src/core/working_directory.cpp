#include "core/working_directory.h"

#include "core/deployment.h"
#include "core/engine_error.h"
#include "core/paradox_phone_book.h"
#include "core/phone_book_store.h"
#include "core/sqlite_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// Copies `from` over `to` in one step: readers see the old file or the whole new one.
QString copyReplacing(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return u"Не удается прочитать «%1»: %2"_s.arg(from, in.errorString());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return u"Не удается записать «%1»: %2"_s.arg(to, out.errorString());
    QByteArray chunk;
    while (!(chunk = in.read(qint64(1) << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            return u"Не удается записать «%1»: %2"_s.arg(to, out.errorString());
    }
    if (in.error() != QFileDevice::NoError)
        return u"Не удается прочитать «%1»: %2"_s.arg(from, in.errorString());
    if (!out.commit())
        return u"Не удается записать «%1»: %2"_s.arg(to, out.errorString());
    return {};
}

} // namespace

QDateTime archiveEdition(const QString &archivePath)
{
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error));
    if (!archive)
        return {};
    QDateTime newest;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_MTIME))
            continue;
        const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(stat.mtime));
        if (!newest.isValid() || time > newest)
            newest = time;
    }
    return newest;
}

bool createEmptyPhoneBook(const QString &path)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return false;
    QTemporaryDir scratch(target.absoluteDir().filePath(u".basamy-XXXXXX"_s));
    if (!scratch.isValid())
        throw EngineError(u"Не удается создать телефонную книгу «%1»: %2"_s.arg(path, scratch.errorString()));
    const QString built = QDir(scratch.path()).filePath(PhoneBookFileName.toString());
    {
        SqliteDatabase db(built, SqliteDatabase::Mode::Create);
        db.exec(u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, TEL TEXT, MAIL TEXT)"_s);
        // At rest the phone book is one file: rollback journal, no WAL beside it.
        db.exec(u"PRAGMA journal_mode=DELETE"_s);
        db.close();
    }
    // QFile::rename never replaces a file: a phone book that appeared meanwhile stays.
    if (QFile::rename(built, path))
        return true;
    if (QFileInfo::exists(path))
        return false;
    throw EngineError(u"Не удается создать телефонную книгу «%1»."_s.arg(path));
}

WorkingDirectorySetup prepareWorkingDirectory(const QString &directory, const QString &installedArchive,
                                              ArchivePolicy policy)
{
    WorkingDirectorySetup setup;
    const QDir folder(directory);
    if (!folder.exists()) {
        if (!QDir().mkpath(directory)) {
            setup.error = u"Не удается создать рабочую папку «%1»."_s.arg(directory);
            return setup;
        }
        setup.madeDirectory = true;
    }

    const QString archive = folder.filePath(ArchiveFileName.toString());
    const QDateTime installedEdition = installedArchive.isEmpty() ? QDateTime() : archiveEdition(installedArchive);
    if (installedEdition.isValid()) {
        const bool present = QFileInfo(archive).exists();
        bool copy = !present;
        if (present && policy == ArchivePolicy::KeepNewest) {
            const QDateTime current = archiveEdition(archive);
            copy = !current.isValid() || installedEdition > current;
        }
        if (copy) {
            const QString error = copyReplacing(installedArchive, archive);
            if (!error.isEmpty())
                setup.error = error;
            else if (present)
                setup.replacedArchive = true;
            else
                setup.copiedArchive = true;
        }
    }

    const QString book = folder.filePath(PhoneBookFileName.toString());
    setup.phoneBookNotice = migrationMessage(migrateParadoxPhoneBook(book));
    try {
        setup.madePhoneBook = createEmptyPhoneBook(book);
    } catch (const EngineError &error) {
        if (setup.error.isEmpty())
            setup.error = error.message();
    }
    return setup;
}

} // namespace abonentary
