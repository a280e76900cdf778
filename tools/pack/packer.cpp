#include "packer.h"

#include "pack_error.h"
#include "sample_generator.h"
#include "table_writer.h"
#include "zip_writer.h"

#include "core/deployment.h"
#include "core/engine_error.h"
#include "core/paradox_import.h"
#include "core/table_layout.h"
#include "core/working_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

// A scratch folder next to the target, so that the final rename stays on one file system.
QTemporaryDir scratchBeside(const QString &target)
{
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        throw PackError(u"%1: папка «%2» не существует."_s.arg(info.fileName(), folder.path()));
    QTemporaryDir scratch(folder.filePath(u".%1-XXXXXX"_s.arg(info.fileName())));
    if (!scratch.isValid())
        throw PackError(u"%1: не удается создать временную папку в «%2»: %3"_s.arg(info.fileName(), folder.path(),
                                                                                   scratch.errorString()));
    return scratch;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Flushes a file or a folder to the disk, so that a rename is not undone by a power cut.
void syncPath(const QString &path, bool folder, const QString &label)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString reason = systemError();
        if (fd >= 0)
            ::close(fd);
        throw PackError(u"%1: не удается записать на диск: %2"_s.arg(label, reason));
    }
    ::close(fd);
}

// Only a regular file is replaced: a device, a pipe, a folder or a link at the name stays as it is.
void checkReplaceable(const QString &output)
{
    struct stat existing;
    if (::lstat(QFile::encodeName(output).constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw PackError(u"%1: это не обычный файл; архив записывается только на место обычного файла."_s.arg(output));
}

// Packs the five tables built in work into an archive there, then puts it in place of output.
void packTables(const QDir &work, const QString &output, const QDateTime &entryTime)
{
    const QString archive = work.filePath(u"archive.kvb"_s);
    {
        ZipWriter zip(archive, entryTime);
        for (const TableLayout &layout : directoryTables())
            zip.addFile(work.filePath(layout.tableFileName()), layout.tableFileName());
        zip.finish();
    }
    // rename() replaces an existing archive in one step: readers see the old or the new one, and the
    // syncs before and after make that hold across a power cut.
    syncPath(archive, false, output);
    checkReplaceable(output);
    if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(output).constData()) != 0)
        throw PackError(u"%1: не удается записать архив: %2"_s.arg(output, systemError()));
    syncPath(QFileInfo(output).absolutePath(), true, output);
}

} // namespace

namespace {

// The predecessor's Paradox table of a directory table in `folder`, its name in any letter case
// ("GPHONES.DB" as DOS wrote it); empty when there is none. Whatever file has that name is read as one,
// so that an empty or foreign file is reported as such.
QString paradoxTableIn(const QDir &folder, const TableLayout &layout)
{
    for (const QString &name : folder.entryList(QDir::Files)) {
        if (name.compare(layout.tableFileName(), Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

} // namespace

void packDirectory(const QString &csvDir, const QString &output, const QDateTime &entryTime)
{
    const QDir source(csvDir);
    if (!source.exists())
        throw PackError(u"Папка «%1» не существует."_s.arg(csvDir));
    checkReplaceable(output);
    // Each table comes from its CSV file or from the predecessor's Paradox table of the same name.
    QStringList paradox;
    for (const TableLayout &layout : directoryTables()) {
        const bool csv = QFileInfo(source.filePath(layout.csvFileName())).isFile();
        const QString table = paradoxTableIn(source, layout);
        if (csv && !table.isEmpty())
            throw PackError(u"%1 и %2: в папке «%3» таблица задана дважды, оставьте один из файлов."_s.arg(
                layout.csvFileName(), table, csvDir));
        if (!csv && table.isEmpty())
            throw PackError(u"%1: файл не найден в папке «%2» (нет и таблицы Paradox %3)."_s.arg(
                layout.csvFileName(), csvDir, layout.tableFileName()));
        paradox.append(table);
    }

    QTemporaryDir scratch = scratchBeside(output);
    const QDir work(scratch.path());
    for (qsizetype i = 0; i < directoryTables().size(); ++i) {
        const TableLayout &layout = directoryTables()[i];
        const QString built = work.filePath(layout.tableFileName());
        if (paradox[i].isEmpty()) {
            buildTableFromCsv(layout, source.filePath(layout.csvFileName()), built);
            continue;
        }
        try {
            importParadoxTable(source.filePath(paradox[i]), paradox[i], layout.name, built);
        } catch (const EngineError &error) {
            throw PackError(error.message());
        }
    }
    packTables(work, output, entryTime);
}

void packSample(const QString &dir, qint64 townRows, const QDateTime &entryTime)
{
    if (!QDir().mkpath(dir))
        throw PackError(u"Не удается создать папку «%1»."_s.arg(dir));
    const QDir source(dir);
    const QString output = source.filePath(ArchiveFileName.toString());
    checkReplaceable(output);

    QTemporaryDir scratch = scratchBeside(output);
    const QDir work(scratch.path());
    const TableLayout &town = directoryTable(u"gphones"_s);
    writeSampleCsv(dir, townRows, work.filePath(town.tableFileName()));
    for (const TableLayout &layout : directoryTables()) {
        if (layout.name != town.name)
            buildTableFromCsv(layout, source.filePath(layout.csvFileName()), work.filePath(layout.tableFileName()));
    }
    packTables(work, output, entryTime);
}

void createPhoneBook(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw PackError(u"%1: файл уже существует; телефонная книга не перезаписывается."_s.arg(path));
    if (!info.absoluteDir().exists())
        throw PackError(u"%1: папка «%2» не существует."_s.arg(info.fileName(), info.absolutePath()));
    try {
        // The program makes the same empty phone book on its first run.
        if (!createEmptyPhoneBook(path))
            throw PackError(u"%1: файл уже существует; телефонная книга не перезаписывается."_s.arg(path));
    } catch (const EngineError &error) {
        throw PackError(error.message());
    }
}

} // namespace abonentary::pack
