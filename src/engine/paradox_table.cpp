#include "engine/paradox_table.h"

#include "engine/code_pages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace abonentary::engine::paradox {

namespace {

// Every byte of a code page as UTF-8, so that a text is decoded by copying a few bytes a byte.
struct Utf8Table {
    std::array<std::array<char, 3>, 256> bytes{};
    std::array<unsigned char, 256> length{};

    explicit Utf8Table(CodePage page)
    {
        const std::array<char16_t, 128> &upper = upperHalf(page);
        for (int byte = 0; byte < 256; ++byte) {
            char16_t c = byte < 0x80 ? char16_t(byte) : upper[size_t(byte - 0x80)];
            // A byte the code page names no character for (0x98 of 1251) is kept as the control
            // character of its number rather than lost.
            if (c == 0xFFFD)
                c = char16_t(byte);
            auto &out = bytes[size_t(byte)];
            if (c < 0x80) {
                out[0] = char(c);
                length[size_t(byte)] = 1;
            } else if (c < 0x800) {
                out[0] = char(0xC0 | c >> 6);
                out[1] = char(0x80 | (c & 0x3F));
                length[size_t(byte)] = 2;
            } else {
                out[0] = char(0xE0 | c >> 12);
                out[1] = char(0x80 | (c >> 6 & 0x3F));
                out[2] = char(0x80 | (c & 0x3F));
                length[size_t(byte)] = 3;
            }
        }
    }
};

const Utf8Table &utf8Table(int codePage)
{
    static const Utf8Table windows(CodePage::Windows1251);
    static const Utf8Table dos(CodePage::Dos866);
    return codePage == 866 ? dos : windows;
}

void appendText(std::string &out, const unsigned char *text, std::size_t length, const Utf8Table &table)
{
    const std::size_t used = out.size();
    out.resize(used + 3 * length);
    char *p = out.data() + used;
    for (std::size_t i = 0; i < length; ++i) {
        const auto &bytes = table.bytes[text[i]];
        std::memcpy(p, bytes.data(), 3);
        p += table.length[text[i]];
    }
    out.resize(std::size_t(p - out.data()));
}

std::uint16_t le16(const unsigned char *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t be(const unsigned char *p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

template <typename T> void appendNumber(std::string &out, T value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

const char *typeName(FieldType type)
{
    switch (type) {
    case FieldType::Memo:
        return "мемо (M)";
    case FieldType::Blob:
        return "двоичный (B)";
    case FieldType::FormattedMemo:
        return "форматированное мемо (F)";
    case FieldType::Ole:
        return "OLE (O)";
    case FieldType::Graphic:
        return "графика (G)";
    case FieldType::Time:
        return "время (T)";
    case FieldType::Timestamp:
        return "дата и время (@)";
    case FieldType::Bcd:
        return "BCD (#)";
    case FieldType::Bytes:
        return "байты (Y)";
    default:
        return nullptr;
    }
}

// The size in the record of a field type this reader reads; 0 for an alpha field (any size from 1)
// and -1 for a type it does not read.
int fixedSize(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
        return 0;
    case FieldType::Logical:
        return 1;
    case FieldType::Short:
        return 2;
    case FieldType::Long:
    case FieldType::AutoIncrement:
    case FieldType::Date:
        return 4;
    case FieldType::Number:
    case FieldType::Money:
        return 8;
    default:
        return -1;
    }
}

constexpr int FixedHeaderSize = 0x58;
constexpr int DataHeaderEnd = 0x78; // versions 4.0 and later add 0x58 to 0x77
constexpr int FirstDataHeaderVersion = 5;
constexpr int Paradox7Version = 12;
constexpr int BlockHeaderSize = 6;

class FileSource : public ByteSource {
public:
    FileSource(const std::string &path, const std::string &label) : m_file(std::fopen(path.c_str(), "rb"))
    {
        if (!m_file)
            throw Error(label + ": не удается открыть файл.");
        std::setvbuf(m_file, nullptr, _IOFBF, std::size_t(1) << 16);
        if (std::fseek(m_file, 0, SEEK_END) != 0 || (m_size = std::ftell(m_file)) < 0) {
            std::fclose(m_file);
            throw Error(label + ": не удается прочитать файл.");
        }
    }
    ~FileSource() override { std::fclose(m_file); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::uint64_t size() const override { return std::uint64_t(m_size); }
    bool read(std::uint64_t offset, void *out, std::size_t length) override
    {
        if (offset > std::uint64_t(m_size) || length > std::uint64_t(m_size) - offset)
            return false;
        if (std::uint64_t(m_position) != offset && std::fseek(m_file, long(offset), SEEK_SET) != 0)
            return false;
        const bool whole = std::fread(out, 1, length, m_file) == length;
        m_position = whole ? long(offset + length) : -1;
        return whole;
    }

private:
    std::FILE *m_file;
    long m_size = 0;
    long m_position = -1;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    bool read(std::uint64_t offset, void *out, std::size_t length) override
    {
        if (offset > m_bytes.size() || length > m_bytes.size() - offset)
            return false;
        std::memcpy(out, m_bytes.data() + offset, length);
        return true;
    }

private:
    std::string_view m_bytes;
};

} // namespace

bool looksLikeTable(std::string_view head)
{
    if (head.size() < SniffSize)
        return false;
    const auto *h = reinterpret_cast<const unsigned char *>(head.data());
    const int fileType = h[0x04];
    const int version = h[0x39];
    // An SQLite file starts "SQLite format 3": its fifth byte is no Paradox file type.
    return (fileType == 0 || fileType == 2) && version >= 3 && version <= Paradox7Version && le16(h) > 0;
}

std::unique_ptr<ByteSource> fileSource(const std::string &path, const std::string &label)
{
    return std::make_unique<FileSource>(path, label);
}

std::unique_ptr<ByteSource> memorySource(std::string_view bytes)
{
    return std::make_unique<MemorySource>(bytes);
}

std::string_view Record::text(std::size_t field) const
{
    if (m_ends[field] < 0)
        return {};
    std::int64_t begin = 0;
    for (std::size_t i = field; i-- > 0;) {
        if (m_ends[i] >= 0) {
            begin = m_ends[i];
            break;
        }
    }
    return std::string_view(m_bytes).substr(std::size_t(begin), std::size_t(m_ends[field] - begin));
}

Table::Table(std::unique_ptr<ByteSource> source, std::string label, Damage damage)
    : m_source(std::move(source)), m_label(std::move(label)), m_onDamage(damage)
{
    readHeader();
}

Table Table::open(const std::string &path, const std::string &label, Damage damage)
{
    return Table(fileSource(path, label), label, damage);
}

int Table::fieldIndex(std::string_view name) const
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const std::string &field = m_fields[i].name;
        if (field.size() == name.size() &&
            std::equal(field.begin(), field.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
            return int(i);
    }
    return -1;
}

void Table::fail(const std::string &what) const
{
    throw Error(m_label + ": " + what);
}

void Table::readHeader()
{
    m_fileSize = m_source->size();
    if (m_fileSize == 0)
        fail("файл пуст (0 байт), это не таблица Paradox.");
    if (m_fileSize < std::uint64_t(FixedHeaderSize))
        fail("файл обрывается в заголовке таблицы Paradox (" + number(m_fileSize) + " байт).");
    std::array<unsigned char, DataHeaderEnd> fixed{};
    if (!m_source->read(0, fixed.data(), std::size_t(std::min<std::uint64_t>(m_fileSize, DataHeaderEnd))))
        fail("не удается прочитать заголовок.");
    const unsigned char *h = fixed.data();
    if (!looksLikeTable(std::string_view(reinterpret_cast<const char *>(h), FixedHeaderSize)))
        fail("это не таблица данных Paradox версий 3–7.");

    m_version = h[0x39];
    m_recordSize = le16(h);
    m_headerSize = le16(h + 0x02);
    const int blockUnits = h[0x05];
    if (blockUnits != 1 && blockUnits != 2 && blockUnits != 3 && blockUnits != 4 && blockUnits != 8 &&
        blockUnits != 16 && blockUnits != 32)
        fail("заголовок повреждён: неверный размер блока (" + number(blockUnits) + ").");
    m_blockSize = blockUnits * 1024;
    m_declared = le32(h + 0x06);
    const int fieldCount = le16(h + 0x21);
    if (fieldCount == 0)
        fail("заголовок повреждён: в таблице нет полей.");
    if (fieldCount > 255)
        fail("заголовок повреждён: полей " + number(fieldCount) + ", а их бывает не больше 255.");

    const bool dataHeader = m_version >= FirstDataHeaderVersion;
    const int descriptors = dataHeader ? DataHeaderEnd : FixedHeaderSize;
    if (m_headerSize < descriptors + 2 * fieldCount)
        fail("заголовок повреждён: его длина " + number(m_headerSize) + " байт меньше описания полей.");
    if (std::uint64_t(m_headerSize) > m_fileSize)
        fail("файл обрывается в заголовке (длина заголовка " + number(m_headerSize) + " байт, файла " +
             number(m_fileSize) + ").");
    if ((dataHeader ? le32(h + 0x5C) : le32(h + 0x25)) != 0)
        fail("таблица зашифрована паролем.");
    // A header without a code page, and one naming a page other than DOS 866, is read as Windows-1251:
    // tables of that era held their Cyrillic in 1251 whatever language driver their header names.
    m_codePage = dataHeader && le16(h + 0x6A) == 866 ? 866 : 1251;

    std::vector<unsigned char> header(static_cast<std::size_t>(m_headerSize));
    if (!m_source->read(0, header.data(), header.size()))
        fail("не удается прочитать заголовок.");
    // After the descriptors: a pointer to the table's name, one per field name, the table's name in a
    // fixed room, then the field names, each ended by a zero byte.
    std::size_t names = std::size_t(descriptors) + 2 * std::size_t(fieldCount) + 4 + 4 * std::size_t(fieldCount) +
                        (m_version >= Paradox7Version ? 261 : 79);
    const Utf8Table &table = utf8Table(m_codePage);
    int offset = 0;
    for (int i = 0; i < fieldCount; ++i) {
        Field field;
        field.type = FieldType(header[std::size_t(descriptors + 2 * i)]);
        field.size = header[std::size_t(descriptors + 2 * i + 1)];
        field.offset = offset;
        const auto *begin = header.data() + std::min(names, header.size());
        const auto *end = static_cast<const unsigned char *>(
            std::memchr(begin, 0, header.size() - std::size_t(begin - header.data())));
        if (!end)
            fail("заголовок повреждён: имена полей обрываются (поле " + number(std::uint64_t(i) + 1) + ").");
        appendText(field.name, begin, std::size_t(end - begin), table);
        names = std::size_t(end - header.data()) + 1;
        offset += field.size;
        m_fields.push_back(std::move(field));
    }
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Field &field = m_fields[i];
        const std::string named = "поле " + number(i + 1) + " «" + field.name + "»";
        if (const char *type = typeName(field.type))
            fail(named + ": поля типа «" + type + "» не поддерживаются.");
        const int size = fixedSize(field.type);
        if (size < 0)
            fail("заголовок повреждён: " + named + " неизвестного типа (код " + number(unsigned(field.type)) + ").");
        if (field.size == 0)
            fail("заголовок повреждён: " + named + " нулевой длины.");
        if (size > 0 && field.size != size)
            fail("заголовок повреждён: " + named + " длиной " + number(field.size) + " байт вместо " + number(size) +
                 ".");
    }
    if (offset != m_recordSize)
        fail("заголовок повреждён: длина записи " + number(m_recordSize) + " байт, а поля занимают " + number(offset) +
             ".");
    if (m_recordSize > m_blockSize - BlockHeaderSize)
        fail("заголовок повреждён: запись длиной " + number(m_recordSize) + " байт не помещается в блок.");

    // Block numbers are 16 bits wide; a block partly in the file counts, its reading checks the rest.
    m_blocksInFile = std::uint32_t(std::min<std::uint64_t>(
        (m_fileSize - std::uint64_t(m_headerSize) + std::uint64_t(m_blockSize) - 1) / std::uint64_t(m_blockSize),
        0xFFFF));
    m_blocksInHeader = le16(h + 0x0C);
    m_visited.assign(m_blocksInFile + 1, false);
    m_nextBlock = le16(h + 0x0E);
    m_block.resize(std::size_t(m_blockSize));
    m_position = std::uint64_t(m_headerSize);
}

bool Table::stop(const std::string &what, bool inChain)
{
    m_finished = true;
    if (m_onDamage == Damage::Refuse)
        fail("таблица Paradox повреждена: " + what +
             (inChain ? " Записей до повреждения: " + paradox::number(m_read) + "." : std::string()));
    if (m_damage.empty())
        m_damage = what;
    return false;
}

bool Table::loadNextBlock()
{
    if (m_finished)
        return false;
    const std::uint32_t number = m_nextBlock;
    if (number == 0) {
        m_finished = true;
        if (m_read != m_declared)
            return stop("в заголовке записей " + paradox::number(m_declared) + ", а в блоках " +
                            paradox::number(m_read) + ".",
                        false);
        return false;
    }
    const std::string block = "блок " + paradox::number(number);
    if (number > m_blocksInFile)
        return stop(block + " лежит за концом файла.");
    if (m_visited[number])
        return stop("цепочка блоков замыкается в кольцо на блоке " + paradox::number(number) + ".");
    m_visited[number] = true;

    const std::uint64_t start = std::uint64_t(m_headerSize) + std::uint64_t(number - 1) * std::uint64_t(m_blockSize);
    if (!m_source->read(start, m_block.data(), BlockHeaderSize))
        return stop("файл обрывается в блоке " + paradox::number(number) + ".");
    const int lastRecord = std::int16_t(le16(m_block.data() + 4));
    const int used = lastRecord + m_recordSize;
    if (used < 0 || used % m_recordSize != 0 || used > m_blockSize - BlockHeaderSize)
        return stop(block + ": неверная длина данных (" + std::to_string(lastRecord) + ").");
    if (used > 0 && !m_source->read(start + BlockHeaderSize, m_block.data() + BlockHeaderSize, std::size_t(used)))
        return stop("файл обрывается в блоке " + paradox::number(number) + ".");
    m_nextBlock = le16(m_block.data());
    m_blockRecords = used / m_recordSize;
    m_blockIndex = 0;
    m_position = std::min(m_fileSize, m_position + std::uint64_t(m_blockSize));
    return true;
}

std::uint64_t Table::unread() const
{
    // The header's count of blocks may be all that is left of a cut file; either bounds a count that lies.
    const std::uint64_t capacity = std::uint64_t(std::max(m_blocksInFile, m_blocksInHeader)) *
                                   std::uint64_t((m_blockSize - BlockHeaderSize) / m_recordSize);
    const std::uint64_t promised = std::min<std::uint64_t>(m_declared, capacity);
    return promised > m_read ? promised - m_read : 0;
}

bool Table::next(Record &record)
{
    while (m_blockIndex >= m_blockRecords) {
        if (!loadNextBlock())
            return false;
    }
    decode(m_block.data() + BlockHeaderSize + std::size_t(m_blockIndex) * std::size_t(m_recordSize), record);
    ++m_blockIndex;
    ++m_read;
    return true;
}

void Table::decode(const unsigned char *data, Record &record) const
{
    record.m_bytes.clear();
    record.m_ends.clear();
    const Utf8Table &table = utf8Table(m_codePage);
    std::string &out = record.m_bytes;
    for (const Field &field : m_fields) {
        const unsigned char *p = data + field.offset;
        bool blank = false;
        switch (field.type) {
        case FieldType::Alpha: {
            const auto *end = static_cast<const unsigned char *>(std::memchr(p, 0, std::size_t(field.size)));
            const std::size_t length = end ? std::size_t(end - p) : std::size_t(field.size);
            blank = length == 0;
            appendText(out, p, length, table);
            break;
        }
        case FieldType::Short: {
            const auto value = std::uint16_t(be(p, 2));
            blank = value == 0;
            if (!blank)
                appendNumber(out, std::int16_t(value ^ 0x8000u));
            break;
        }
        case FieldType::Long:
        case FieldType::AutoIncrement:
        case FieldType::Date: {
            const auto value = std::uint32_t(be(p, 4));
            blank = value == 0;
            if (blank)
                break;
            const auto signedValue = std::int32_t(value ^ 0x80000000u);
            if (field.type == FieldType::Date)
                out += dateText(signedValue);
            else
                appendNumber(out, signedValue);
            break;
        }
        case FieldType::Number:
        case FieldType::Money: {
            // Big-endian with the sign bit flipped, and a negative number's bits all inverted, so that
            // the bytes sort as the numbers do.
            std::uint64_t bits = be(p, 8);
            blank = bits == 0;
            if (blank)
                break;
            bits = (bits & (std::uint64_t(1) << 63)) ? bits ^ (std::uint64_t(1) << 63) : ~bits;
            double value;
            std::memcpy(&value, &bits, sizeof value);
            appendNumber(out, value);
            break;
        }
        case FieldType::Logical:
            blank = p[0] == 0;
            if (!blank)
                out += (p[0] & 0x7F) ? "True" : "False";
            break;
        default:
            blank = true;
            break;
        }
        record.m_ends.push_back(blank ? -1 : std::int64_t(out.size()));
    }
}

std::string dateText(std::int32_t days)
{
    // Day 1 is 1 January of year 1 in the proleptic Gregorian calendar; the civil date follows the
    // usual era arithmetic, counted here from 1 March of year 0.
    const std::int64_t z = std::int64_t(days) - 1 + 306;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04lld", int(day), int(month), static_cast<long long>(year));
    return buffer;
}

} // namespace abonentary::engine::paradox
