#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <sys/types.h>

// What the cache files of the searches (the word indexes, the columns) share: their
// checksum, their writes and their mapping.
namespace abonentary::engine {

// XXH64 (seed 0), fed in pieces: eight bytes a step in four lanes, fast enough that
// checking a block costs less than reading it from the page cache.
class Hash64 {
public:
    void update(const char *data, size_t size);
    std::uint64_t finish() const;

private:
    static constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full,
                                   P3 = 0x165667B19E3779F9ull, P4 = 0x85EBCA77C2B2AE63ull,
                                   P5 = 0x27D4EB2F165667C5ull, Seed = 0;
    static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static std::uint64_t round(std::uint64_t acc, std::uint64_t v) { return rotl(acc + v * P2, 31) * P1; }
    static std::uint64_t load(const char *p)
    {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    void stripe(const char *p);

    std::uint64_t m_lane[4] = {Seed + P1 + P2, Seed + P2, Seed, Seed - P1};
    char m_buffer[32];
    size_t m_buffered = 0;
    std::uint64_t m_total = 0;
};

// XXH64 of a whole buffer.
std::uint64_t hashOf(const char *data, size_t size);

// Writes all of `data` to `fd` at `offset`, or where the file stands when it is negative,
// going on after an interrupted write; false with errno set on an error.
bool writeAll(int fd, const char *data, size_t size, off_t offset = -1);

// A whole file mapped read-only and shared, unmapped with the last reference.
class MappedFile {
public:
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // The file at `path` when it is a regular file of `minimumSize` bytes or more;
    // nullptr otherwise. `populate`: its pages are read in at once. A file not used
    // for a day gets its modification time set to now: the caches keep the files
    // used lately when they prune older ones.
    static std::shared_ptr<const MappedFile> open(const std::string &path, size_t minimumSize, bool populate);

    const char *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    MappedFile(const char *data, size_t size) : m_data(data), m_size(size) {}
    const char *m_data;
    size_t m_size;
};

} // namespace abonentary::engine
