#include "engine/column_file.h"

#include "engine/cache_file.h"
#include "engine/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace abonentary::engine {

namespace {

constexpr char Magic[8] = {'A', 'B', 'N', 'T', 'C', 'O', 'L', '\n'};
constexpr std::uint32_t ByteOrderMark = 0x01020304;
constexpr std::uint32_t FormatVersion = 1;
constexpr size_t ColumnNameSize = 64;
constexpr char Suffix[] = ".column";

// The arrays of a file, in this order.
enum Section { ValueStart, Values, Kinds, Codes, SectionCount };

// Per value.
constexpr std::uint8_t Blob = 1;
// Not well-formed UTF-8, or holding a zero byte: SQLite may read it as other
// characters than its bytes spell, so it is matched by SQLite's own GLOB alone.
constexpr std::uint8_t Raw = 2;

// Every one of the file.
constexpr std::uint64_t BlobsMatch = 1;

struct Header {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t version;
    std::uint64_t fileSize;
    Edition edition;
    char column[ColumnNameSize]; // lower case, zero-padded
    std::uint64_t rowCount;
    std::uint64_t valueCount;
    std::uint64_t bits;
    std::uint64_t rowIdsHash;
    std::uint64_t flags;
    std::uint64_t offsets[SectionCount];
    std::uint64_t sizes[SectionCount]; // in bytes
    std::uint64_t bodyHash;
    std::uint64_t headerHash; // of the bytes above
};
static_assert(sizeof(Header) % 8 == 0);

constexpr std::uint64_t align8(std::uint64_t offset)
{
    return (offset + 7) & ~std::uint64_t(7);
}

std::uint64_t headerHashOf(const Header &header)
{
    return hashOf(reinterpret_cast<const char *>(&header), offsetof(Header, headerHash));
}

std::uint64_t bitsFor(std::uint64_t valueCount)
{
    std::uint64_t bits = 1;
    while (bits < 32 && (std::uint64_t(1) << bits) < valueCount)
        ++bits;
    return bits;
}

// Bytes for `rows` codes of `bits` bits, and a word to spare for reading a code whole.
std::uint64_t codeBytes(std::uint64_t rows, std::uint64_t bits)
{
    return (rows * bits + 7) / 8 + 8;
}

std::int64_t nanoseconds(const struct timespec &time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

// True when SQLite reads the bytes as the very characters they spell, and they hold no zero byte.
bool readAsSpelled(std::string_view bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = s + bytes.size();
    while (s < end) {
        if (*s < 0x80) {
            if (*s++ == 0)
                return false;
            continue;
        }
        char32_t c = 0;
        const int length = decodeUtf8Sequence(s, end, c);
        if (length == 0 || (c & 0xFFFFFFFE) == 0xFFFE)
            return false;
        s += length;
    }
    return true;
}

// One column's distinct values as the rows bring them.
class ColumnBuilder {
public:
    ColumnBuilder()
    {
        m_values.push_back('\0'); // value 0: NULL
        m_valueStart = {0, 1};
        m_kinds.push_back(0);
        m_buckets.assign(1024, 0);
    }

    // False when the values outgrow offsets of 32 bits.
    bool add(std::string_view value, bool isNull, bool isBlob)
    {
        std::uint32_t code = 0;
        if (!isNull) {
            const std::uint8_t kind = std::uint8_t((isBlob ? Blob : 0) | (readAsSpelled(value) ? 0 : Raw));
            if (m_haveLast && kind == m_lastKind && value == m_last) {
                code = m_lastCode;
            } else {
                code = number(value, kind);
                if (code == 0)
                    return false;
                m_last.assign(value);
                m_lastKind = kind;
                m_lastCode = code;
                m_haveLast = true;
            }
        }
        m_codes.push_back(code);
        return true;
    }

    // The file's bytes.
    std::vector<char> file(const Edition &edition, std::string_view column, std::uint64_t rowIdsHash,
                           bool blobsMatch) const
    {
        Header header{};
        std::memcpy(header.magic, Magic, sizeof Magic);
        header.byteOrder = ByteOrderMark;
        header.version = FormatVersion;
        header.edition = edition;
        const std::string name = lowerAscii(column);
        std::memcpy(header.column, name.data(), std::min(name.size(), ColumnNameSize - 1));
        header.rowCount = m_codes.size();
        header.valueCount = m_kinds.size();
        header.bits = bitsFor(header.valueCount);
        header.rowIdsHash = rowIdsHash;
        header.flags = blobsMatch ? BlobsMatch : 0;
        header.sizes[ValueStart] = m_valueStart.size() * sizeof(std::uint32_t);
        header.sizes[Values] = m_values.size();
        header.sizes[Kinds] = m_kinds.size();
        header.sizes[Codes] = codeBytes(header.rowCount, header.bits);
        std::uint64_t offset = sizeof(Header);
        for (int i = 0; i < SectionCount; ++i) {
            header.offsets[i] = offset;
            offset = align8(offset + header.sizes[i]);
        }
        header.fileSize = offset;

        std::vector<char> bytes(offset, '\0');
        std::memcpy(bytes.data() + header.offsets[ValueStart], m_valueStart.data(), header.sizes[ValueStart]);
        std::memcpy(bytes.data() + header.offsets[Values], m_values.data(), header.sizes[Values]);
        std::memcpy(bytes.data() + header.offsets[Kinds], m_kinds.data(), header.sizes[Kinds]);
        unsigned char *codes = reinterpret_cast<unsigned char *>(bytes.data() + header.offsets[Codes]);
        for (size_t row = 0; row < m_codes.size(); ++row) {
            const std::uint64_t bit = row * header.bits;
            std::uint64_t word;
            std::memcpy(&word, codes + (bit >> 3), sizeof word);
            word |= std::uint64_t(m_codes[row]) << (bit & 7);
            std::memcpy(codes + (bit >> 3), &word, sizeof word);
        }
        header.bodyHash = hashOf(bytes.data() + sizeof(Header), bytes.size() - sizeof(Header));
        header.headerHash = headerHashOf(header);
        std::memcpy(bytes.data(), &header, sizeof header);
        return bytes;
    }

private:
    std::uint32_t number(std::string_view value, std::uint8_t kind)
    {
        const std::uint32_t hash = std::uint32_t(std::hash<std::string_view>()(value)) ^ kind;
        size_t mask = m_buckets.size() - 1;
        size_t at = hash & mask;
        while (const std::uint64_t bucket = m_buckets[at]) {
            const auto code = std::uint32_t(bucket);
            if (std::uint32_t(bucket >> 32) == hash && m_kinds[code] == kind &&
                std::string_view(m_values.data() + m_valueStart[code],
                                 m_valueStart[code + 1] - m_valueStart[code] - 1) == value)
                return code;
            at = (at + 1) & mask;
        }
        if (m_values.size() + value.size() + 1 >= 0xFFFFFFF0u || m_kinds.size() >= 0xFFFFFFF0u)
            return 0;
        const auto code = std::uint32_t(m_kinds.size());
        m_values.append(value);
        m_values.push_back('\0');
        m_valueStart.push_back(std::uint32_t(m_values.size()));
        m_kinds.push_back(kind);
        m_buckets[at] = (std::uint64_t(hash) << 32) | code;
        if (m_kinds.size() * 2 > m_buckets.size()) {
            std::vector<std::uint64_t> larger(m_buckets.size() * 2, 0);
            mask = larger.size() - 1;
            for (const std::uint64_t stored : m_buckets) {
                if (stored == 0)
                    continue;
                size_t slot = size_t(stored >> 32) & mask;
                while (larger[slot] != 0)
                    slot = (slot + 1) & mask;
                larger[slot] = stored;
            }
            m_buckets.swap(larger);
        }
        return code;
    }

    std::string m_values;
    std::vector<std::uint32_t> m_valueStart;
    std::vector<std::uint8_t> m_kinds;
    std::vector<std::uint32_t> m_codes;   // per row
    std::vector<std::uint64_t> m_buckets; // open addressing: a value's hash above its number; 0 for free
    std::string m_last;
    std::uint8_t m_lastKind = 0;
    std::uint32_t m_lastCode = 0;
    bool m_haveLast = false;
};

bool makeFolders(const std::string &folder)
{
    for (size_t slash = 1; slash <= folder.size(); ++slash) {
        if (slash < folder.size() && folder[slash] != '/')
            continue;
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Writes under a temporary name, syncs and renames: a reader sees a whole file or none.
bool writeFile(const std::string &path, const std::vector<char> &bytes)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder))
        return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

std::string searchCacheFolder()
{
    // Where QStandardPaths puts the cache of a program named "abonentary" without an organization.
    const char *cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache && *cache) {
        folder = cache;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        folder = std::string(home) + "/.cache";
    }
    return folder + "/abonentary/search";
}

std::string ColumnFile::path(const std::string &folder, std::string_view tableFileName, const Edition &edition,
                             std::string_view column)
{
    return folder + '/' + std::string(tableFileName) + '.' + edition.tag() + '.' + lowerAscii(column) + Suffix;
}

bool ColumnFile::build(Database &db, const std::string &tableSql, const std::vector<std::string> &columnSql,
                       const std::vector<std::string> &columnNames, const std::vector<std::string> &paths,
                       const Edition &edition)
{
    // A cache folder that cannot take the files is known before the table is read.
    for (const std::string &path : paths) {
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!makeFolders(folder) || ::access(folder.c_str(), W_OK) != 0)
            return false;
    }
    std::string sql = "SELECT rowid";
    for (const std::string &column : columnSql)
        sql += ", " + column;
    sql += " FROM " + tableSql + " ORDER BY rowid";
    bool blobsMatch = true;
    {
        // SQLite may be built so that GLOB never matches a blob.
        Statement probe(db, "SELECT X'41' GLOB 'A'");
        blobsMatch = probe.step() && probe.int64(0) == 1;
    }
    std::vector<ColumnBuilder> builders(columnSql.size());
    std::uint64_t rowIdsHash = 0;
    {
        Statement statement(db, sql);
        while (statement.step()) {
            rowIdsHash = (rowIdsHash ^ std::uint64_t(statement.int64(0))) * 0x100000001B3ull + 1;
            for (size_t i = 0; i < builders.size(); ++i) {
                const int column = int(i) + 1;
                // The type first: reading the text converts the value.
                const bool blob = statement.isBlob(column);
                const std::string_view value = statement.utf8(column);
                if (!builders[i].add(value, value.data() == nullptr, blob))
                    return false;
            }
        }
    }
    for (size_t i = 0; i < builders.size(); ++i) {
        if (!writeFile(paths[i], builders[i].file(edition, columnNames[i], rowIdsHash, blobsMatch))) {
            for (size_t j = 0; j < i; ++j)
                ::unlink(paths[j].c_str());
            return false;
        }
        builders[i] = ColumnBuilder();
    }
    return true;
}

std::shared_ptr<const ColumnFile> ColumnFile::open(const std::string &path, const Edition &edition,
                                                   std::string_view column)
{
    const std::shared_ptr<const MappedFile> file = MappedFile::open(path, sizeof(Header), true);
    if (!file)
        return nullptr;
    return read(std::span<const char>(file->data(), file->size()), edition, column, file);
}

std::shared_ptr<const ColumnFile> ColumnFile::read(std::span<const char> bytes, const Edition &edition,
                                                   std::string_view column, std::shared_ptr<const void> storage)
{
    if (bytes.size() < sizeof(Header) || reinterpret_cast<std::uintptr_t>(bytes.data()) % 8 != 0)
        return nullptr;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    char name[ColumnNameSize] = {};
    const std::string lower = lowerAscii(column);
    if (lower.size() >= ColumnNameSize)
        return nullptr;
    std::memcpy(name, lower.data(), lower.size());
    if (std::memcmp(header.magic, Magic, sizeof Magic) != 0 || header.byteOrder != ByteOrderMark ||
        header.version != FormatVersion || header.fileSize != bytes.size() ||
        header.headerHash != headerHashOf(header) || !(header.edition == edition) ||
        std::memcmp(header.column, name, ColumnNameSize) != 0)
        return nullptr;

    // The shape the writer gives: the arrays' sizes follow from the counts, each array
    // where the writer puts it, the last one ending the file.
    const std::uint64_t values = header.valueCount;
    if (values == 0 || values >= 0xFFFFFFF0u || header.rowCount >= (std::uint64_t(1) << 40) ||
        header.bits != bitsFor(values) || header.sizes[ValueStart] != (values + 1) * sizeof(std::uint32_t) ||
        header.sizes[Values] >= 0xFFFFFFF0u || header.sizes[Kinds] != values ||
        header.sizes[Codes] != codeBytes(header.rowCount, header.bits))
        return nullptr;
    std::uint64_t offset = sizeof(Header);
    for (int i = 0; i < SectionCount; ++i) {
        if (header.offsets[i] != offset || header.sizes[i] > bytes.size() - offset)
            return nullptr;
        offset = align8(offset + header.sizes[i]);
    }
    if (offset != bytes.size())
        return nullptr;
    if (header.bodyHash != hashOf(bytes.data() + sizeof(Header), bytes.size() - sizeof(Header)))
        return nullptr;

    std::shared_ptr<ColumnFile> file(new ColumnFile);
    file->m_valueStart = reinterpret_cast<const std::uint32_t *>(bytes.data() + header.offsets[ValueStart]);
    file->m_values = bytes.data() + header.offsets[Values];
    file->m_kinds = reinterpret_cast<const std::uint8_t *>(bytes.data() + header.offsets[Kinds]);
    file->m_codes = reinterpret_cast<const unsigned char *>(bytes.data() + header.offsets[Codes]);
    // Every value inside the values and closed by a zero byte: what reading one follows.
    const std::uint32_t *starts = file->m_valueStart;
    if (starts[0] != 0 || starts[values] != header.sizes[Values])
        return nullptr;
    for (std::uint64_t v = 0; v < values; ++v) {
        if (starts[v + 1] <= starts[v] || starts[v + 1] > header.sizes[Values] ||
            file->m_values[starts[v + 1] - 1] != '\0')
            return nullptr;
    }
    file->m_storage = std::move(storage);
    file->m_valueCount = values;
    file->m_rowCount = header.rowCount;
    file->m_rowIdsHash = header.rowIdsHash;
    file->m_bits = header.bits;
    file->m_codeMask = (std::uint64_t(1) << header.bits) - 1;
    file->m_blobsMatch = (header.flags & BlobsMatch) != 0;
    return file;
}

bool ColumnFile::seal(std::span<char> bytes)
{
    if (bytes.size() < sizeof(Header))
        return false;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    header.bodyHash = hashOf(bytes.data() + sizeof(Header), bytes.size() - sizeof(Header));
    header.headerHash = headerHashOf(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return true;
}

void ColumnFile::prune(const std::string &folder, std::string_view tableFileName, std::string_view column, int keep)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = std::string(tableFileName) + '.';
    const std::string suffix = '.' + lowerAscii(column) + Suffix;
    std::vector<std::pair<std::int64_t, std::string>> files;
    const std::int64_t stale = std::int64_t(std::time(nullptr)) - 3600;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        const std::string path = folder + '/' + std::string(name);
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (name.ends_with(suffix)) {
            files.emplace_back(nanoseconds(status.st_mtim), path);
        } else if (name.size() > 7 && name.substr(0, name.size() - 7).ends_with(suffix) &&
                   name[name.size() - 7] == '.' && status.st_mtim.tv_sec < stale) {
            ::unlink(path.c_str()); // a writer's temporary file, left when it died
        }
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = size_t(std::max(keep, 0)); i < files.size(); ++i)
        ::unlink(files[i].second.c_str());
}

std::string_view ColumnFile::value(std::uint32_t code) const
{
    // A code beyond the values (only a file made to pass its checksum holds one) reads as NULL.
    if (code == 0 || code >= m_valueCount)
        return {};
    return std::string_view(m_values + m_valueStart[code], m_valueStart[code + 1] - m_valueStart[code] - 1);
}

std::vector<std::uint64_t> ColumnFile::match(std::string_view glob) const
{
    std::vector<std::uint64_t> hits(((std::uint64_t(1) << m_bits) + 63) / 64, 0);
    // SQLite reads the pattern up to its first zero byte.
    const std::string pattern(glob.substr(0, std::min(glob.size(), glob.find('\0'))));

    // The longest run of characters the pattern takes literally: a value SQLite reads
    // as spelled can only match when it holds those bytes.
    std::string needle;
    {
        std::string run;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c == '*' || c == '?') {
                run.clear();
                continue;
            }
            if (c == '[') {
                // A set of one character ("[*]") is that character; any other set ends the run.
                if (i + 2 < pattern.size() && pattern[i + 2] == ']' && pattern[i + 1] != '^' && pattern[i + 1] != ']' &&
                    std::uint8_t(pattern[i + 1]) < 0x80) {
                    run += pattern[i + 1];
                    i += 2;
                } else {
                    run.clear();
                    // A "]" first in the set (after "^" if any) is one of its characters.
                    const size_t close = pattern.find(']', i + (pattern.compare(i + 1, 1, "^") == 0 ? 3 : 2));
                    if (close == std::string::npos)
                        break;
                    i = close;
                    continue;
                }
            } else {
                run += c;
            }
            if (run.size() > needle.size())
                needle = run;
        }
        if (!readAsSpelled(needle))
            needle.clear();
    }
    const bool plainContains = !needle.empty() && pattern.size() == needle.size() + 2 && pattern.front() == '*' &&
                               pattern.back() == '*' && pattern.compare(1, needle.size(), needle) == 0;

    const auto check = [&](std::uint32_t code, bool heldNeedle) {
        const std::uint8_t kind = m_kinds[code];
        if ((kind & Blob) && !m_blobsMatch)
            return;
        const bool matched = heldNeedle && plainContains && !(kind & Raw)
                                 ? true
                                 : globMatches(pattern.c_str(), m_values + m_valueStart[code]);
        if (matched)
            hits[code >> 6] |= std::uint64_t(1) << (code & 63);
    };
    const auto count = std::uint32_t(m_valueCount);
    if (needle.empty()) {
        for (std::uint32_t code = 1; code < count; ++code)
            check(code, false);
        return hits;
    }
    const char *end = m_values + m_valueStart[count];
    const char *from = m_values + m_valueStart[1];
    std::uint32_t code = 1;
    while (from < end) {
        const void *at = memmem(from, size_t(end - from), needle.data(), needle.size());
        if (!at)
            break;
        const auto offset = std::uint32_t(static_cast<const char *>(at) - m_values);
        while (m_valueStart[code + 1] <= offset)
            ++code;
        if (!(m_kinds[code] & Raw))
            check(code, true);
        from = m_values + m_valueStart[code + 1];
    }
    // The values SQLite may read as other characters than they spell: each by SQLite's GLOB.
    for (std::uint32_t raw = 1; raw < count; ++raw) {
        if (m_kinds[raw] & Raw)
            check(raw, false);
    }
    return hits;
}

} // namespace abonentary::engine
