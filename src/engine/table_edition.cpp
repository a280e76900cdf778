#include "engine/table_edition.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace abonentary::engine {

namespace {

std::int64_t nanoseconds(const struct timespec &time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

std::string Edition::tag() const
{
    char text[160];
    if (kind == ArchiveEntry) {
        int length = std::snprintf(text, sizeof text, "z%08x-%llx", crc, static_cast<unsigned long long>(size));
        if (logSize != 0 || logCrc != 0)
            length += std::snprintf(text + length, sizeof text - size_t(length), "-w%08x-%llx", logCrc,
                                    static_cast<unsigned long long>(logSize));
        std::string tag(text, size_t(length));
        if (converted)
            tag += "-p";
        return tag;
    }
    std::snprintf(text, sizeof text, "f%llx-%llx-%llx-%llx-%llx", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode), static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(modified), static_cast<unsigned long long>(changed));
    return text;
}

void stampEdition(const std::string &path, const Edition &entry)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return;
    char value[160];
    const int length = std::snprintf(
        value, sizeof value, "1 %u %llu %u %llu %u %lld %lld", entry.crc, static_cast<unsigned long long>(entry.size),
        entry.logCrc, static_cast<unsigned long long>(entry.logSize), entry.converted,
        static_cast<long long>(status.st_size), static_cast<long long>(nanoseconds(status.st_mtim)));
    if (length > 0 && size_t(length) < sizeof value)
        ::setxattr(path.c_str(), EditionAttribute, value, size_t(length), 0);
}

std::optional<Edition> tableEdition(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        // The stamp as stampEdition writes it: the entry, then the file's size and modification time then.
        value[length] = '\0';
        unsigned crc = 0, logCrc = 0, converted = 0;
        unsigned long long size = 0, logSize = 0;
        long long fileSize = -1, modified = 0;
        int consumed = 0;
        if (std::sscanf(value, "1 %u %llu %u %llu %u %lld %lld%n", &crc, &size, &logCrc, &logSize, &converted,
                        &fileSize, &modified, &consumed) == 7 &&
            consumed == int(length) && converted <= 1 && fileSize == static_cast<long long>(status.st_size) &&
            modified == nanoseconds(status.st_mtim)) {
            Edition edition;
            edition.kind = Edition::ArchiveEntry;
            edition.crc = crc;
            edition.size = size;
            edition.logCrc = logCrc;
            edition.logSize = logSize;
            edition.converted = converted;
            return edition;
        }
    }
    Edition edition;
    edition.kind = Edition::FileIdentity;
    edition.size = std::uint64_t(status.st_size);
    edition.device = std::uint64_t(status.st_dev);
    edition.inode = std::uint64_t(status.st_ino);
    edition.modified = nanoseconds(status.st_mtim);
    edition.changed = nanoseconds(status.st_ctim);
    return edition;
}

std::optional<Edition> stampedEdition(const std::string &path)
{
    std::optional<Edition> edition = tableEdition(path);
    if (edition && edition->kind != Edition::ArchiveEntry)
        return std::nullopt;
    return edition;
}

} // namespace abonentary::engine
