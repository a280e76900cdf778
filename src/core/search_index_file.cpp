#include "core/search_index_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    quint64 bodyHash;
    quint64 headerHash; // of the bytes above
};
static_assert(sizeof(Header) == searchIndexFile::HeaderSize);

constexpr quint64 align8(quint64 offset)
{
    return (offset + 7) & ~quint64(7);
}

// XXH64's rounds: eight bytes a step in four lanes, fast enough that checking the
// whole file costs less than reading it from the page cache.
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

// Buffered writes to a file descriptor, hashing what passes.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd), m_buffer(new char[BufferSize]) {}

    bool put(const char *data, size_t size)
    {
        m_hash.update(data, size);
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
        const char *data = m_buffer.get();
        while (m_used > 0) {
            const ssize_t written = ::write(m_fd, data, m_used);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            m_used -= size_t(written);
        }
        return true;
    }

    quint64 hash() const { return m_hash.finish(); }

private:
    static constexpr size_t BufferSize = size_t(1) << 20;
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    Hash64 m_hash;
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

// Each start array begins at zero, never goes down, and ends at the size of what it divides.
template <typename T> bool startsDivide(std::span<const T> starts, quint64 total, bool strictly)
{
    if (starts.empty() || starts.front() != 0 || starts.back() != total)
        return false;
    for (size_t i = 1; i < starts.size(); ++i) {
        if (strictly ? starts[i] <= starts[i - 1] : starts[i] < starts[i - 1])
            return false;
    }
    return true;
}

bool rowsBelow(std::span<const quint32> rows, quint64 rowCount)
{
    // Four maxima side by side: the loop runs over every posting of the file.
    quint32 highest[4] = {};
    size_t i = 0;
    for (; i + 4 <= rows.size(); i += 4) {
        for (size_t lane = 0; lane < 4; ++lane)
            highest[lane] = std::max(highest[lane], rows[i + lane]);
    }
    for (; i < rows.size(); ++i)
        highest[0] = std::max(highest[0], rows[i]);
    return rows.empty() || std::max(std::max(highest[0], highest[1]), std::max(highest[2], highest[3])) < rowCount;
}

struct Mapping {
    void *address = nullptr;
    size_t size = 0;
    ~Mapping()
    {
        if (address)
            ::munmap(address, size);
    }
};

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
    const std::array<Section, SectionCount> sections = sectionsOf(index.parts());
    quint64 offset = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        header.counts[i] = sections[i].count;
        header.offsets[i] = offset;
        offset = align8(offset + sections[i].count * ElementSize[i]);
    }
    header.fileSize = offset;

    // The header is written last, once the body's checksum is known: a file cut short keeps a zeroed one.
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
    if (!writer.flush())
        return fail();
    header.bodyHash = writer.hash();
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

    // Every section where the writer puts it, inside the file, the last one ending it.
    quint64 offset = sizeof(Header);
    for (size_t i = 0; i < SectionCount; ++i) {
        if (header.offsets[i] != offset || header.counts[i] > bytes.size() ||
            header.counts[i] * ElementSize[i] > bytes.size() - offset)
            return nullptr;
        offset = align8(offset + header.counts[i] * ElementSize[i]);
    }
    if (offset != bytes.size())
        return nullptr;
    if (header.bodyHash != hashOf(bytes.data() + sizeof(Header), bytes.size() - sizeof(Header)))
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

    // What the search follows: the checksum guards against damage, these against a file that
    // was made to pass it.
    const quint64 rows = parts.rowIds.size();
    if (rows >= 0xFFFFFFF0u || !startsDivide(parts.wordStart, parts.wordText.size(), false) ||
        parts.postingStart.size() != parts.wordStart.size() ||
        !startsDivide(parts.postingStart, parts.postingRows.size(), false) ||
        parts.postingPlaces.size() != parts.postingRows.size() || !rowsBelow(parts.postingRows, rows) ||
        parts.digitStart.size() != rows + 1 || !startsDivide(parts.digitStart, parts.digits.size(), true) ||
        parts.numberKeys.size() != parts.numberRows.size() || !rowsBelow(parts.numberRows, rows) ||
        !std::is_sorted(parts.numberKeys.begin(), parts.numberKeys.end()) || !rowsBelow(parts.longNumberRows, rows))
        return nullptr;
    const auto word = [&](size_t w) {
        return std::u16string_view(parts.wordText.data() + parts.wordStart[w],
                                   size_t(parts.wordStart[w + 1] - parts.wordStart[w]));
    };
    for (size_t w = 1; w + 1 < parts.wordStart.size(); ++w) {
        if (!(word(w - 1) < word(w)))
            return nullptr;
    }
    return std::make_shared<SourceIndex>(parts, std::move(storage));
}

bool seal(std::span<char> bytes)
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
    void *address = ::mmap(nullptr, mapping->size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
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
