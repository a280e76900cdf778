#include "engine/word_index_file.h"

#include "engine/cache_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace abonentary::engine::wordIndexFile {

namespace {

constexpr char Magic[8] = {'A', 'B', 'N', 'T', 'I', 'D', 'X', '\n'};
constexpr std::uint32_t ByteOrderMark = 0x01020304;
constexpr size_t SectionCount = 11;
// The size of each section's elements, in the order of WordIndexParts.
constexpr std::array<size_t, SectionCount> ElementSize = {8, 4, 2, 4, 4, 1, 1, 4, 8, 4, 4};

struct Header {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t version;
    std::uint64_t fileSize;
    Edition edition;
    std::uint64_t counts[SectionCount];
    std::uint64_t offsets[SectionCount];
    // The body (the sections, from the header's end) is checked in blocks of
    // blockSize bytes, each against its checksum in the table at blockTable, which
    // ends the file: a search checks only the blocks it reads, the first time it reads them.
    std::uint64_t blockSize;
    std::uint64_t blockTable;
    // A table's rows numbered 1, 2, 3... keep no row ids: their count stands here instead.
    std::uint64_t consecutiveRows;
    std::uint64_t headerHash; // of the bytes above
};
static_assert(sizeof(Header) == HeaderSize);

constexpr std::uint64_t BlockSize = 16384;
constexpr std::uint64_t SmallestBlock = 4096, LargestBlock = std::uint64_t(1) << 26;

constexpr std::uint64_t align8(std::uint64_t offset)
{
    return (offset + 7) & ~std::uint64_t(7);
}

std::uint64_t headerHashOf(const Header &header)
{
    return hashOf(reinterpret_cast<const char *>(&header), offsetof(Header, headerHash));
}

struct Section {
    const char *data;
    std::uint64_t count;
};

std::array<Section, SectionCount> sectionsOf(const WordIndexParts &parts)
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
    std::vector<std::uint64_t> blockHashes()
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
        if (!writeAll(m_fd, m_buffer.get(), m_used))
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
    std::uint64_t m_inBlock = 0;
    std::vector<std::uint64_t> m_hashes;
};

// The blocks of a file's body and their checksums, checked the first time a search
// reads them; the bytes live as long as `storage` (a mapping, or the fuzzer's buffer).
class CheckedBlocks final : public WordIndexGuard {
public:
    CheckedBlocks(std::span<const char> bytes, const Header &header, std::shared_ptr<const void> storage)
        : m_bytes(bytes), m_blockShift(std::uint64_t(std::countr_zero(header.blockSize))), m_bodyEnd(header.blockTable),
          m_checksums(reinterpret_cast<const std::uint64_t *>(bytes.data() + header.blockTable)),
          m_checked(new std::atomic<std::uint64_t>[(blockCount(header) + 63) / 64]()), m_storage(std::move(storage))
    {
    }

    static std::uint64_t blockCount(const Header &header)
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
        const std::uint64_t from = std::uint64_t(at - m_bytes.data()) - sizeof(Header);
        const std::uint64_t last = (from + size - 1) >> m_blockShift;
        for (std::uint64_t block = from >> m_blockShift; block <= last; ++block) {
            std::atomic<std::uint64_t> &word = m_checked[block / 64];
            const std::uint64_t bit = std::uint64_t(1) << (block % 64);
            if (word.load(std::memory_order_relaxed) & bit)
                continue;
            const std::uint64_t start = sizeof(Header) + (block << m_blockShift);
            const std::uint64_t length = std::min<std::uint64_t>(std::uint64_t(1) << m_blockShift, m_bodyEnd - start);
            if (hashOf(m_bytes.data() + start, size_t(length)) != m_checksums[block])
                return false;
            word.fetch_or(bit, std::memory_order_relaxed);
        }
        return true;
    }

private:
    std::span<const char> m_bytes;
    std::uint64_t m_blockShift;
    std::uint64_t m_bodyEnd;
    const std::uint64_t *m_checksums;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_checked;
    std::shared_ptr<const void> m_storage;
};

// Where the sections and the block table lie as the header says, when that fits a file of `fileSize` bytes.
bool layoutFits(const Header &header, std::uint64_t fileSize)
{
    std::uint64_t offset = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        if (header.offsets[i] != offset || header.counts[i] > fileSize ||
            header.counts[i] * ElementSize[i] > fileSize - std::min(offset, fileSize))
            return false;
        offset = align8(offset + header.counts[i] * ElementSize[i]);
    }
    if (header.blockTable != offset || header.blockSize < SmallestBlock || header.blockSize > LargestBlock ||
        !std::has_single_bit(header.blockSize) || offset > fileSize)
        return false;
    return fileSize - offset == CheckedBlocks::blockCount(header) * sizeof(std::uint64_t);
}

} // namespace

bool write(const std::string &path, const WordIndex &index, const Edition &edition)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto fail = [&] {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };

    Header header{};
    std::memcpy(header.magic, Magic, sizeof Magic);
    header.byteOrder = ByteOrderMark;
    header.version = FormatVersion;
    header.edition = edition;
    std::array<Section, SectionCount> sections = sectionsOf(index.parts());
    const std::span<const RowId> rowIds = index.parts().rowIds;
    bool consecutive = true;
    for (size_t row = 0; consecutive && row < rowIds.size(); ++row)
        consecutive = rowIds[row] == RowId(row) + 1;
    if (consecutive) {
        sections[0].count = 0;
        header.consecutiveRows = std::uint64_t(index.rowCount());
    }
    std::uint64_t offset = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        header.counts[i] = sections[i].count;
        header.offsets[i] = offset;
        offset = align8(offset + sections[i].count * ElementSize[i]);
    }
    header.blockSize = BlockSize;
    header.blockTable = offset;
    header.fileSize = offset + CheckedBlocks::blockCount(header) * sizeof(std::uint64_t);

    // The header is written last, once the blocks' checksums are known: a file cut short keeps a zeroed one.
    const Header blank{};
    if (!writeAll(fd, reinterpret_cast<const char *>(&blank), sizeof blank, 0) ||
        ::lseek(fd, off_t(sizeof(Header)), SEEK_SET) < 0)
        return fail();
    Writer writer(fd);
    static constexpr char Padding[8] = {};
    std::uint64_t written = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        const size_t bytes = size_t(sections[i].count * ElementSize[i]);
        if (bytes > 0 && !writer.put(sections[i].data, bytes))
            return fail();
        written += bytes;
        if (!writer.put(Padding, size_t(align8(written) - written)))
            return fail();
        written = align8(written);
    }
    const std::vector<std::uint64_t> checksums = writer.blockHashes();
    if (checksums.size() != CheckedBlocks::blockCount(header) ||
        !writer.putUnhashed(reinterpret_cast<const char *>(checksums.data()), checksums.size() * sizeof(std::uint64_t)) ||
        !writer.flush())
        return fail();
    header.headerHash = headerHashOf(header);
    if (!writeAll(fd, reinterpret_cast<const char *>(&header), sizeof header, 0) || ::fsync(fd) != 0)
        return fail();
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> partBounds(std::span<const char> bytes, Part part)
{
    if (bytes.size() < sizeof(Header))
        return std::nullopt;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto i = size_t(part);
    return std::pair(header.offsets[i], header.counts[i] * ElementSize[i]);
}

std::optional<Mapped> read(std::span<const char> bytes, const Edition &edition,
                                        std::shared_ptr<const void> storage)
{
    if (bytes.size() < sizeof(Header) || reinterpret_cast<std::uintptr_t>(bytes.data()) % 8 != 0)
        return std::nullopt;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, Magic, sizeof Magic) != 0 || header.byteOrder != ByteOrderMark ||
        header.version != FormatVersion || header.fileSize != bytes.size() ||
        header.headerHash != headerHashOf(header) || !(header.edition == edition))
        return std::nullopt;

    if (!layoutFits(header, bytes.size()) || (header.counts[0] > 0 && header.consecutiveRows > 0))
        return std::nullopt;

    const auto section = [&]<typename T>(size_t i, const T *) {
        return std::span<const T>(reinterpret_cast<const T *>(bytes.data() + header.offsets[i]),
                                  size_t(header.counts[i]));
    };
    WordIndexParts parts;
    parts.rowIds = section(0, static_cast<const RowId *>(nullptr));
    parts.wordStart = section(1, static_cast<const std::uint32_t *>(nullptr));
    parts.wordText = section(2, static_cast<const char16_t *>(nullptr));
    parts.postingStart = section(3, static_cast<const std::uint32_t *>(nullptr));
    parts.postingRows = section(4, static_cast<const std::uint32_t *>(nullptr));
    parts.postingPlaces = section(5, static_cast<const std::uint8_t *>(nullptr));
    parts.digits = section(6, static_cast<const char *>(nullptr));
    parts.digitStart = section(7, static_cast<const std::uint32_t *>(nullptr));
    parts.numberKeys = section(8, static_cast<const NumberKey *>(nullptr));
    parts.numberRows = section(9, static_cast<const std::uint32_t *>(nullptr));
    parts.longNumberRows = section(10, static_cast<const std::uint32_t *>(nullptr));

    // The sizes the search relies on; what it follows inside the arrays (starts, row
    // numbers) it checks where it reads them, as it checks each block's checksum the
    // first time it reads the block.
    const std::uint64_t rows = parts.rowIds.empty() ? header.consecutiveRows : parts.rowIds.size();
    if (rows >= 0xFFFFFFF0u || parts.wordStart.empty() || parts.postingStart.size() != parts.wordStart.size() ||
        parts.postingPlaces.size() != parts.postingRows.size() || parts.digitStart.size() != rows + 1 ||
        parts.numberKeys.size() != parts.numberRows.size() || parts.wordText.size() >= 0xFFFFFFFFu ||
        parts.postingRows.size() >= 0xFFFFFFFFu || parts.digits.size() >= 0xFFFFFFFFu)
        return std::nullopt;
    auto guard = std::make_shared<CheckedBlocks>(bytes, header, std::move(storage));
    return Mapped{parts, std::move(guard), header.consecutiveRows};
}

bool seal(std::span<char> bytes)
{
    if (bytes.size() < sizeof(Header))
        return false;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (layoutFits(header, bytes.size())) {
        auto *checksums = reinterpret_cast<std::uint64_t *>(bytes.data() + header.blockTable);
        for (std::uint64_t block = 0, start = sizeof(Header); start < header.blockTable; ++block, start += header.blockSize) {
            const std::uint64_t checksum =
                hashOf(bytes.data() + start, size_t(std::min(header.blockSize, header.blockTable - start)));
            std::memcpy(checksums + block, &checksum, sizeof checksum);
        }
    }
    header.headerHash = headerHashOf(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return true;
}

std::optional<Mapped> open(const std::string &path, const Edition &edition)
{
    const std::shared_ptr<const MappedFile> file = MappedFile::open(path, HeaderSize, false);
    if (!file)
        return std::nullopt;
    return read(std::span<const char>(file->data(), file->size()), edition, file);
}

std::string path(const std::string &folder, std::string_view tableFileName, const Edition &edition)
{
    return folder + '/' + std::string(tableFileName) + '.' + edition.tag() + ".index";
}

} // namespace abonentary::engine::wordIndexFile
