#include "zip_writer.h"

#include "pack_error.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

ZipWriter::ZipWriter(const QString &path) : m_path(path)
{
    int error = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!m_archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const QString message = QString::fromLocal8Bit(zip_error_strerror(&details));
        zip_error_fini(&details);
        throw PackError(u"%1: не удается создать архив: %2"_s.arg(QFileInfo(path).fileName(), message));
    }
}

ZipWriter::~ZipWriter()
{
    if (m_archive)
        zip_discard(m_archive);
}

void ZipWriter::fail(const QString &what) const
{
    throw PackError(
        u"%1: %2: %3"_s.arg(QFileInfo(m_path).fileName(), what, QString::fromLocal8Bit(zip_strerror(m_archive))));
}

void ZipWriter::addFile(const QString &sourcePath, const QString &nameInArchive)
{
    zip_source_t *source = zip_source_file(m_archive, QFile::encodeName(sourcePath).constData(), 0, -1);
    if (!source)
        fail(u"не удается добавить %1"_s.arg(nameInArchive));
    const zip_int64_t index = zip_file_add(m_archive, nameInArchive.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail(u"не удается добавить %1"_s.arg(nameInArchive));
    }
    if (zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0)
        fail(u"не удается задать сжатие %1"_s.arg(nameInArchive));
}

void ZipWriter::finish()
{
    if (zip_close(m_archive) != 0)
        fail(u"ошибка записи архива"_s);
    m_archive = nullptr;
}

} // namespace abonentary::pack
