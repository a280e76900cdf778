#include "core/file_signature.h"

#include <QFile>

#include <sys/stat.h>

namespace abonentary {

std::optional<FileSignature> fileSignature(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    FileSignature signature;
    signature.size = qint64(status.st_size);
    signature.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    signature.device = quint64(status.st_dev);
    signature.inode = quint64(status.st_ino);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        signature.header = file.read(100);
    return signature;
}

} // namespace abonentary
