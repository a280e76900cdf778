#include "engine/cache_file.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace abonentary::engine {

void Hash64::update(const char *data, size_t size)
{
    m_total += size;
    if (m_buffered > 0) {
        const size_t take = std::min(size, sizeof m_buffer - m_buffered);
        std::memcpy(m_buffer + m_buffered, data, take);
        m_buffered += take;
        data += take;
        size -= take;
        if (m_buffered < sizeof m_buffer)
            return;
        stripe(m_buffer);
        m_buffered = 0;
    }
    // The lanes in locals, so that they stay in registers through the long run.
    std::uint64_t a = m_lane[0], b = m_lane[1], c = m_lane[2], d = m_lane[3];
    for (; size >= 32; data += 32, size -= 32) {
        a = round(a, load(data));
        b = round(b, load(data + 8));
        c = round(c, load(data + 16));
        d = round(d, load(data + 24));
    }
    m_lane[0] = a;
    m_lane[1] = b;
    m_lane[2] = c;
    m_lane[3] = d;
    std::memcpy(m_buffer, data, size);
    m_buffered = size;
}

std::uint64_t Hash64::finish() const
{
    std::uint64_t h = m_total >= 32 ? rotl(m_lane[0], 1) + rotl(m_lane[1], 7) + rotl(m_lane[2], 12) + rotl(m_lane[3], 18)
                              : Seed + P5;
    if (m_total >= 32) {
        for (std::uint64_t lane : m_lane)
            h = (h ^ round(0, lane)) * P1 + P4;
    }
    h += m_total;
    size_t i = 0;
    for (; i + 8 <= m_buffered; i += 8)
        h = rotl(h ^ round(0, load(m_buffer + i)), 27) * P1 + P4;
    for (; i < m_buffered; ++i)
        h = rotl(h ^ (std::uint64_t(std::uint8_t(m_buffer[i])) * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    return h ^ (h >> 32);
}

void Hash64::stripe(const char *p)
{
    for (int lane = 0; lane < 4; ++lane)
        m_lane[lane] = round(m_lane[lane], load(p + 8 * lane));
}

std::uint64_t hashOf(const char *data, size_t size)
{
    Hash64 hash;
    hash.update(data, size);
    return hash.finish();
}

bool writeAll(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO; // nothing written and no reason given
            return false;
        }
        data += written;
        size -= size_t(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

MappedFile::~MappedFile()
{
    ::munmap(const_cast<char *>(m_data), m_size);
}

std::shared_ptr<const MappedFile> MappedFile::open(const std::string &path, size_t minimumSize, bool populate)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < off_t(std::max<size_t>(minimumSize, 1))) {
        ::close(fd);
        return nullptr;
    }
    const size_t size = size_t(status.st_size);
    void *address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
    if (status.st_mtim.tv_sec < std::time(nullptr) - 24 * 3600)
        ::futimens(fd, nullptr);
    ::close(fd);
    if (address == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const char *>(address), size));
}

} // namespace abonentary::engine
