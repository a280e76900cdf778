#include "core/search_index_file.h"

#include "core/atomic_file_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr char Magic[8] = {'A', 'B', 'N', 'T', 'I', 'D', 'X', '\n'};
constexpr quint32 ByteOrderMark = 0x01020304;
constexpr size_t SectionCount = 11;
// The size of each section's elements, in the order of SourceIndexParts.
constexpr std::array<size_t, SectionCount> ElementSize = {8, 4, 2, 4, 4, 1, 1, 4, 8, 4, 4};

struct Header {
    char magic[8];
    quint32 byteOrder;
    quint32 version;
    quint64 fileSize;
    TableEdition edition;
    quint64 counts[SectionCount];
    quint64 offsets[SectionCount];
    // The body (the sections, from the header's end) is checked in blocks of
    // blockSize bytes, each against its checksum in the table at blockTable, which
    // ends the file: a search checks only the blocks it reads, the first time it reads them.
    quint64 blockSize;
    quint64 blockTable;
    // A table's rows numbered 1, 2, 3... keep no row ids: their count stands here instead.
    quint64 consecutiveRows;
    quint64 headerHash; // of the bytes above
};
static_assert(sizeof(Header) == searchIndexFile::HeaderSize);

constexpr quint64 BlockSize = 16384;
constexpr quint64 SmallestBlock = 4096, LargestBlock = quint64(1) << 26;

constexpr quint64 align8(quint64 offset)
{
    return (offset + 7) & ~quint64(7);
}

// XXH64's rounds: eight bytes a step in four lanes, fast enough that checking a
// block costs less than reading it from the page cache.
class Hash64 {
public:
    void update(const char *data, size_t size)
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
        quint64 a = m_lane[0], b = m_lane[1], c = m_lane[2], d = m_lane[3];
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

    quint64 finish() const
    {
        quint64 h = m_total >= 32 ? rotl(m_lane[0], 1) + rotl(m_lane[1], 7) + rotl(m_lane[2], 12) + rotl(m_lane[3], 18)
                                  : Seed + P5;
        if (m_total >= 32) {
            for (quint64 lane : m_lane)
                h = (h ^ round(0, lane)) * P1 + P4;
        }
        h += m_total;
        size_t i = 0;
        for (; i + 8 <= m_buffered; i += 8)
            h = rotl(h ^ round(0, load(m_buffer + i)), 27) * P1 + P4;
        for (; i < m_buffered; ++i)
            h = rotl(h ^ (quint64(quint8(m_buffer[i])) * P5), 11) * P1;
        h ^= h >> 33;
        h *= P2;
        h ^= h >> 29;
        h *= P3;
        return h ^ (h >> 32);
    }

private:
    static constexpr quint64 P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                             P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull, Seed = 0;
    static quint64 rotl(quint64 x, int r) { return (x << r) | (x >> (64 - r)); }
    static quint64 round(quint64 acc, quint64 v) { return rotl(acc + v * P2, 31) * P1; }
    static quint64 load(const char *p)
    {
        quint64 v;
        std::memcpy(&v, p, 8);
        return v;
    }
    void stripe(const char *p)
    {
        for (int lane = 0; lane < 4; ++lane)
            m_lane[lane] = round(m_lane[lane], load(p + 8 * lane));
    }

    quint64 m_lane[4] = {Seed + P1 + P2, Seed + P2, Seed, Seed - P1};
    char m_buffer[32];
    size_t m_buffered = 0;
    quint64 m_total = 0;
};

quint64 hashOf(const char *data, size_t size)
{
    Hash64 hash;
    hash.update(data, size);
    return hash.finish();
}

quint64 headerHashOf(const Header &header)
{
    return hashOf(reinterpret_cast<const char *>(&header), offsetof(Header, headerHash));
}

struct Section {
    const char *data;
    quint64 count;
};

std::array<Section, SectionCount> sectionsOf(const SourceIndexParts &parts)
{
    const auto of = [](auto span) { return Section{reinterpret_cast<const char *>(span.data()), span.size()}; };
    return {of(parts.rowIds),      of(parts.wordStart),     of(parts.wordText),      of(parts.postingStart),
            of(parts.postingRows), of(parts.postingPlaces), of(parts.digits),        of(parts.digitStart),
            of(parts.numberKeys),  of(parts.numberRows),    of(parts.longNumberRows)};
}

// Buffered writes to a file descriptor, hashing what passes block by block.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd), m_buffer(new char[BufferSize]) {}

    bool put(const char *data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            const size_t take = std::min(size - done, size_t(BlockSize - m_inBlock));
            m_hash.update(data + done, take);
            m_inBlock += take;
            done += take;
            if (m_inBlock == BlockSize)
                endBlock();
        }
        return putUnhashed(data, size);
    }

    // The checksums of the blocks written so far, the last one closed even when short.
    std::vector<quint64> blockHashes()
    {
        if (m_inBlock > 0)
            endBlock();
        return std::move(m_hashes);
    }

    bool putUnhashed(const char *data, size_t size)
    {
        while (size > 0) {
            const size_t take = std::min(size, BufferSize - m_used);
            std::memcpy(m_buffer.get() + m_used, data, take);
            m_used += take;
            data += take;
            size -= take;
            if (m_used == BufferSize && !flush())
                return false;
        }
        return true;
    }

    bool flush()
    {
        if (!writeAll(m_fd, m_buffer.get(), qint64(m_used)))
            return false;
        m_used = 0;
        return true;
    }

private:
    void endBlock()
    {
        m_hashes.push_back(m_hash.finish());
        m_hash = Hash64();
        m_inBlock = 0;
    }

    static constexpr size_t BufferSize = size_t(1) << 20;
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    Hash64 m_hash;
    quint64 m_inBlock = 0;
    std::vector<quint64> m_hashes;
};

bool writeAt(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

// The blocks of a file's body and their checksums, checked the first time a search
// reads them; the bytes live as long as `storage` (a mapping, or the fuzzer's buffer).
class CheckedBlocks final : public SourceIndexGuard {
public:
    CheckedBlocks(std::span<const char> bytes, const Header &header, std::shared_ptr<const void> storage)
        : m_bytes(bytes), m_blockShift(quint64(std::countr_zero(header.blockSize))), m_bodyEnd(header.blockTable),
          m_checksums(reinterpret_cast<const quint64 *>(bytes.data() + header.blockTable)),
          m_checked(new std::atomic<quint64>[(blockCount(header) + 63) / 64]()), m_storage(std::move(storage))
    {
    }

    static quint64 blockCount(const Header &header)
    {
        return (header.blockTable - sizeof(Header) + header.blockSize - 1) / header.blockSize;
    }

    bool whole(const void *begin, size_t size) const override
    {
        if (size == 0)
            return true;
        const auto *at = static_cast<const char *>(begin);
        const char *const bodyEnd = m_bytes.data() + m_bodyEnd;
        if (at < m_bytes.data() + sizeof(Header) || at > bodyEnd || size > size_t(bodyEnd - at))
            return false;
        const quint64 from = quint64(at - m_bytes.data()) - sizeof(Header);
        const quint64 last = (from + size - 1) >> m_blockShift;
        for (quint64 block = from >> m_blockShift; block <= last; ++block) {
            std::atomic<quint64> &word = m_checked[block / 64];
            const quint64 bit = quint64(1) << (block % 64);
            if (word.load(std::memory_order_relaxed) & bit)
                continue;
            const quint64 start = sizeof(Header) + (block << m_blockShift);
            const quint64 length = std::min<quint64>(quint64(1) << m_blockShift, m_bodyEnd - start);
            if (hashOf(m_bytes.data() + start, size_t(length)) != m_checksums[block])
                return false;
            word.fetch_or(bit, std::memory_order_relaxed);
        }
        return true;
    }

private:
    std::span<const char> m_bytes;
    quint64 m_blockShift;
    quint64 m_bodyEnd;
    const quint64 *m_checksums;
    std::unique_ptr<std::atomic<quint64>[]> m_checked;
    std::shared_ptr<const void> m_storage;
};

struct Mapping {
    void *address = nullptr;
    size_t size = 0;
    ~Mapping()
    {
        if (address)
            ::munmap(address, size);
    }
};

// Where the sections and the block table lie as the header says, when that fits a file of `fileSize` bytes.
bool layoutFits(const Header &header, quint64 fileSize)
{
    quint64 offset = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        if (header.offsets[i] != offset || header.counts[i] > fileSize ||
            header.counts[i] * ElementSize[i] > fileSize - std::min(offset, fileSize))
            return false;
        offset = align8(offset + header.counts[i] * ElementSize[i]);
    }
    if (header.blockTable != offset || header.blockSize < SmallestBlock || header.blockSize > LargestBlock ||
        !std::has_single_bit(header.blockSize) || offset > fileSize)
        return false;
    return fileSize - offset == CheckedBlocks::blockCount(header) * sizeof(quint64);
}

} // namespace

QString searchIndexFolder()
{
    // The window names itself so; the tool, which has no application object, is named here.
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(ApplicationName.toString());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + u"/search"_s;
}

QString searchIndexPath(const QString &folder, QStringView tableFileName, const TableEdition &edition)
{
    return folder + u'/' + tableFileName.toString() + u'.' + edition.tag() + u".index"_s;
}

namespace searchIndexFile {

bool write(const QString &path, const SourceIndex &index, const TableEdition &edition)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return false;
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto fail = [&] {
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    };

    Header header{};
    std::memcpy(header.magic, Magic, sizeof Magic);
    header.byteOrder = ByteOrderMark;
    header.version = FormatVersion;
    header.edition = edition;
    std::array<Section, SectionCount> sections = sectionsOf(index.parts());
    const std::span<const qint64> rowIds = index.parts().rowIds;
    bool consecutive = true;
    for (size_t row = 0; consecutive && row < rowIds.size(); ++row)
        consecutive = rowIds[row] == qint64(row) + 1;
    if (consecutive) {
        sections[0].count = 0;
        header.consecutiveRows = quint64(index.rowCount());
    }
    quint64 offset = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        header.counts[i] = sections[i].count;
        header.offsets[i] = offset;
        offset = align8(offset + sections[i].count * ElementSize[i]);
    }
    header.blockSize = BlockSize;
    header.blockTable = offset;
    header.fileSize = offset + CheckedBlocks::blockCount(header) * sizeof(quint64);

    // The header is written last, once the blocks' checksums are known: a file cut short keeps a zeroed one.
    const Header blank{};
    if (!writeAt(fd, reinterpret_cast<const char *>(&blank), sizeof blank, 0) ||
        ::lseek(fd, off_t(sizeof(Header)), SEEK_SET) < 0)
        return fail();
    Writer writer(fd);
    static constexpr char Padding[8] = {};
    quint64 written = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        const size_t bytes = size_t(sections[i].count * ElementSize[i]);
        if (bytes > 0 && !writer.put(sections[i].data, bytes))
            return fail();
        written += bytes;
        if (!writer.put(Padding, size_t(align8(written) - written)))
            return fail();
        written = align8(written);
    }
    const std::vector<quint64> checksums = writer.blockHashes();
    if (checksums.size() != CheckedBlocks::blockCount(header) ||
        !writer.putUnhashed(reinterpret_cast<const char *>(checksums.data()), checksums.size() * sizeof(quint64)) ||
        !writer.flush())
        return fail();
    header.headerHash = headerHashOf(header);
    if (!writeAt(fd, reinterpret_cast<const char *>(&header), sizeof header, 0) || ::fsync(fd) != 0)
        return fail();
    if (::close(fd) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::optional<std::pair<quint64, quint64>> partBounds(std::span<const char> bytes, Part part)
{
    if (bytes.size() < sizeof(Header))
        return std::nullopt;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto i = size_t(part);
    return std::pair(header.offsets[i], header.counts[i] * ElementSize[i]);
}

std::shared_ptr<const SourceIndex> read(std::span<const char> bytes, const TableEdition &edition,
                                        std::shared_ptr<const void> storage)
{
    if (bytes.size() < sizeof(Header) || reinterpret_cast<quintptr>(bytes.data()) % 8 != 0)
        return nullptr;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, Magic, sizeof Magic) != 0 || header.byteOrder != ByteOrderMark ||
        header.version != FormatVersion || header.fileSize != bytes.size() ||
        header.headerHash != headerHashOf(header) || !(header.edition == edition))
        return nullptr;

    if (!layoutFits(header, bytes.size()) || (header.counts[0] > 0 && header.consecutiveRows > 0))
        return nullptr;

    const auto section = [&]<typename T>(size_t i, const T *) {
        return std::span<const T>(reinterpret_cast<const T *>(bytes.data() + header.offsets[i]),
                                  size_t(header.counts[i]));
    };
    SourceIndexParts parts;
    parts.rowIds = section(0, static_cast<const qint64 *>(nullptr));
    parts.wordStart = section(1, static_cast<const quint32 *>(nullptr));
    parts.wordText = section(2, static_cast<const char16_t *>(nullptr));
    parts.postingStart = section(3, static_cast<const quint32 *>(nullptr));
    parts.postingRows = section(4, static_cast<const quint32 *>(nullptr));
    parts.postingPlaces = section(5, static_cast<const quint8 *>(nullptr));
    parts.digits = section(6, static_cast<const char *>(nullptr));
    parts.digitStart = section(7, static_cast<const quint32 *>(nullptr));
    parts.numberKeys = section(8, static_cast<const quint64 *>(nullptr));
    parts.numberRows = section(9, static_cast<const quint32 *>(nullptr));
    parts.longNumberRows = section(10, static_cast<const quint32 *>(nullptr));

    // The sizes the search relies on; what it follows inside the arrays (starts, row
    // numbers) it checks where it reads them, as it checks each block's checksum the
    // first time it reads the block.
    const quint64 rows = parts.rowIds.empty() ? header.consecutiveRows : parts.rowIds.size();
    if (rows >= 0xFFFFFFF0u || parts.wordStart.empty() || parts.postingStart.size() != parts.wordStart.size() ||
        parts.postingPlaces.size() != parts.postingRows.size() || parts.digitStart.size() != rows + 1 ||
        parts.numberKeys.size() != parts.numberRows.size() || parts.wordText.size() >= 0xFFFFFFFFu ||
        parts.postingRows.size() >= 0xFFFFFFFFu || parts.digits.size() >= 0xFFFFFFFFu)
        return nullptr;
    auto guard = std::make_shared<CheckedBlocks>(bytes, header, std::move(storage));
    return std::make_shared<SourceIndex>(parts, guard, guard.get(), header.consecutiveRows);
}

bool seal(std::span<char> bytes)
{
    if (bytes.size() < sizeof(Header))
        return false;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (layoutFits(header, bytes.size())) {
        auto *checksums = reinterpret_cast<quint64 *>(bytes.data() + header.blockTable);
        for (quint64 block = 0, start = sizeof(Header); start < header.blockTable; ++block, start += header.blockSize) {
            const quint64 checksum =
                hashOf(bytes.data() + start, size_t(std::min(header.blockSize, header.blockTable - start)));
            std::memcpy(checksums + block, &checksum, sizeof checksum);
        }
    }
    header.headerHash = headerHashOf(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return true;
}

std::shared_ptr<const SourceIndex> open(const QString &path, const TableEdition &edition)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < off_t(sizeof(Header))) {
        ::close(fd);
        return nullptr;
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->size = size_t(status.st_size);
    void *address = ::mmap(nullptr, mapping->size, PROT_READ, MAP_SHARED, fd, 0);
    // A file used lately stays among the kept ones when older ones are pruned.
    if (status.st_mtim.tv_sec < time(nullptr) - 24 * 3600)
        ::futimens(fd, nullptr);
    ::close(fd);
    if (address == MAP_FAILED)
        return nullptr;
    mapping->address = address;
    return read(std::span<const char>(static_cast<const char *>(address), mapping->size), edition, mapping);
}

void prune(const QString &folder, QStringView tableFileName, int keep)
{
    const QDir dir(folder);
    const QString prefix = tableFileName.toString() + u'.';
    const QFileInfoList files = dir.entryInfoList({prefix + u"*.index"_s}, QDir::Files, QDir::Time);
    for (qsizetype i = keep; i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo &left : dir.entryInfoList({prefix + u"*.index.??????"_s}, QDir::Files)) {
        if (left.lastModified() < stale)
            QFile::remove(left.absoluteFilePath());
    }
}

} // namespace searchIndexFile

} // namespace abonentary
