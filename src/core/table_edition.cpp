#include "core/table_edition.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace abonentary {

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

QString TableEdition::tag() const
{
    if (kind == ArchiveEntry) {
        QString tag = QString::asprintf("z%08x-%llx", crc, static_cast<unsigned long long>(size));
        if (logSize != 0 || logCrc != 0)
            tag += QString::asprintf("-w%08x-%llx", logCrc, static_cast<unsigned long long>(logSize));
        if (converted)
            tag += QStringLiteral("-p");
        return tag;
    }
    return QString::asprintf("f%llx-%llx-%llx-%llx-%llx", static_cast<unsigned long long>(device),
                             static_cast<unsigned long long>(inode), static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(modified), static_cast<unsigned long long>(changed));
}

void stampTableEdition(const QByteArray &path, const TableEdition &entry)
{
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return;
    char value[160];
    const int length = std::snprintf(
        value, sizeof value, "1 %u %llu %u %llu %u %lld %lld", entry.crc, static_cast<unsigned long long>(entry.size),
        entry.logCrc, static_cast<unsigned long long>(entry.logSize), entry.converted,
        static_cast<long long>(status.st_size), static_cast<long long>(nanoseconds(status.st_mtim)));
    if (length > 0 && size_t(length) < sizeof value)
        ::setxattr(path.constData(), EditionAttribute, value, size_t(length), 0);
}

std::optional<TableEdition> tableEdition(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    char value[160];
    ssize_t length = -1;
    if (::fstat(fd, &status) == 0)
        length = ::fgetxattr(fd, EditionAttribute, value, sizeof value - 1);
    else
        status.st_ino = 0;
    ::close(fd);
    if (status.st_ino == 0)
        return std::nullopt;

    if (length > 0) {
        value[length] = '\0';
        unsigned crc = 0, logCrc = 0, converted = 0;
        unsigned long long size = 0, logSize = 0;
        long long fileSize = -1, modified = 0;
        int consumed = 0;
        if (std::sscanf(value, "1 %u %llu %u %llu %u %lld %lld%n", &crc, &size, &logCrc, &logSize, &converted,
                        &fileSize, &modified, &consumed) == 7 &&
            consumed == int(length) && converted <= 1 && fileSize == static_cast<long long>(status.st_size) &&
            modified == nanoseconds(status.st_mtim)) {
            TableEdition edition;
            edition.kind = TableEdition::ArchiveEntry;
            edition.crc = crc;
            edition.size = size;
            edition.logCrc = logCrc;
            edition.logSize = logSize;
            edition.converted = converted;
            return edition;
        }
    }
    TableEdition edition;
    edition.kind = TableEdition::FileIdentity;
    edition.size = quint64(status.st_size);
    edition.device = quint64(status.st_dev);
    edition.inode = quint64(status.st_ino);
    edition.modified = nanoseconds(status.st_mtim);
    edition.changed = nanoseconds(status.st_ctim);
    return edition;
}

} // namespace abonentary
