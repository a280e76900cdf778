#include "support/archives/archive_writer.h"

#include <QDir>
#include <QFile>

#include <zip.h>

namespace abonentary::test {

namespace {

zip_t *createArchive(const QString &path)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("cannot make %s", qPrintable(path));
    return archive;
}

void closeArchive(zip_t *archive, const QString &path)
{
    if (zip_close(archive) != 0)
        qFatal("cannot write %s: %s", qPrintable(path), zip_strerror(archive));
}

} // namespace

void writeArchive(const QString &path, const QList<ArchiveEntry> &entries)
{
    zip_t *archive = createArchive(path);
    for (const ArchiveEntry &entry : entries) {
        // The source reads the bytes when the archive is closed, so they must live until then: the list holds them.
        zip_source_t *source = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
            qFatal("cannot add %s: %s", qPrintable(entry.name), zip_strerror(archive));
        if (entry.time.isValid() &&
            zip_file_set_mtime(archive, zip_uint64_t(index), time_t(entry.time.toSecsSinceEpoch()), 0) != 0)
            qFatal("cannot date %s: %s", qPrintable(entry.name), zip_strerror(archive));
    }
    closeArchive(archive, path);
}

void zipFiles(const QString &archivePath, const QString &dir, const QStringList &names)
{
    zip_t *archive = createArchive(archivePath);
    for (const QString &name : names) {
        zip_source_t *source =
            zip_source_file(archive, QFile::encodeName(QDir(dir).filePath(name)).constData(), 0, -1);
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            qFatal("cannot add %s: %s", qPrintable(name), zip_strerror(archive));
    }
    closeArchive(archive, archivePath);
}

} // namespace abonentary::test
