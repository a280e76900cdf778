#include "core/atomic_file_writer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace abonentary {

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::create(const QByteArray &directory)
{
    discard();
    m_fd = createTemporary(directory, m_path);
    if (m_fd < 0)
        m_path.clear();
    return m_fd >= 0;
}

int AtomicFileWriter::sync()
{
    if (::fsync(m_fd) != 0)
        return errno;
    const int closed = ::close(m_fd);
    m_fd = -1;
    return closed == 0 ? 0 : errno;
}

void AtomicFileWriter::replaceWith(const QByteArray &path)
{
    ::unlink(m_path.constData());
    m_path = path;
}

int AtomicFileWriter::commit(const QByteArray &destination)
{
    if (::rename(m_path.constData(), destination.constData()) != 0)
        return errno;
    m_path.clear();
    return 0;
}

void AtomicFileWriter::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_path.isEmpty())
        ::unlink(m_path.constData());
    m_path.clear();
}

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

void removeTemporaryLeftovers(const QDir &directory)
{
    const QString prefix = QString::fromLatin1(TemporaryPrefix);
    const QStringList names = directory.entryList(
        {prefix + u"*.tmp"_s, prefix + u"*.tmp-wal"_s, prefix + u"*.tmp-shm"_s, prefix + u"*.tmp-journal"_s},
        QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names)
        ::unlink(QFile::encodeName(directory.filePath(name)).constData());
}

int syncFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace abonentary
