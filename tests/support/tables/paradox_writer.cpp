#include "support/tables/paradox_writer.h"

#include <cstring>
#include <stdexcept>

namespace abonentary::test::paradox {

namespace {

constexpr int BlockHeaderSize = 6;

void putLe16(std::string &bytes, std::size_t at, unsigned value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8 & 0xFF);
}

void putLe32(std::string &bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
}

std::string bigEndian(std::uint64_t value, int bytes)
{
    std::string out(std::size_t(bytes), '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[std::size_t(i)] = char(value & 0xFF);
    return out;
}

} // namespace

std::string alpha(std::string_view bytes, int size)
{
    std::string out(bytes.substr(0, std::size_t(size)));
    out.resize(std::size_t(size), '\0');
    return out;
}

std::string shortValue(std::int16_t value)
{
    return bigEndian(std::uint16_t(value) ^ 0x8000u, 2);
}

std::string longValue(std::int32_t value)
{
    return bigEndian(std::uint32_t(value) ^ 0x80000000u, 4);
}

std::string numberValue(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & (std::uint64_t(1) << 63)) ? ~bits : bits | (std::uint64_t(1) << 63);
    return bigEndian(bits, 8);
}

std::string logicalValue(bool value)
{
    return std::string(1, value ? '\x81' : '\x80');
}

std::string blank(int size)
{
    return std::string(std::size_t(size), '\0');
}

Writer::Writer(const std::string &path, TableShape shape) : m_spec(std::move(shape))
{
    for (const FieldSpec &field : m_spec.fields)
        m_recordSize += field.size;
    const int blockSize = m_spec.blockKb * 1024;
    m_perBlock = (blockSize - BlockHeaderSize) / m_recordSize;
    if (m_spec.recordsPerBlock > 0 && m_spec.recordsPerBlock < m_perBlock)
        m_perBlock = m_spec.recordsPerBlock;
    std::size_t names = 0;
    for (const FieldSpec &field : m_spec.fields)
        names += field.name.size() + 1;
    const std::size_t descriptors = m_spec.version >= 5 ? 0x78 : 0x58;
    const std::size_t used = descriptors + 6 * m_spec.fields.size() + 4 + (m_spec.version >= 12 ? 261 : 79) + names +
                             2 * m_spec.fields.size() + 16;
    m_headerSize = int((used + 0x7FF) / 0x800 * 0x800);
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        throw std::runtime_error("cannot write " + path);
    // The header is written last, when the counts are known.
    const std::string room(std::size_t(m_headerSize), '\0');
    std::fwrite(room.data(), 1, room.size(), m_file);
    m_block.reserve(std::size_t(blockSize));
}

Writer::~Writer()
{
    if (m_file)
        std::fclose(m_file);
}

void Writer::add(std::string_view record)
{
    if (record.size() != std::size_t(m_recordSize))
        throw std::runtime_error("record of the wrong size");
    if (m_inBlock == m_perBlock)
        flushBlock();
    m_block.append(record);
    ++m_inBlock;
    ++m_records;
}

void Writer::flushBlock()
{
    if (m_inBlock == 0)
        return;
    const int blockSize = m_spec.blockKb * 1024;
    std::string block(BlockHeaderSize, '\0');
    block += m_block;
    block.resize(std::size_t(blockSize), '\0');
    const int number = ++m_blockCount;
    putLe16(block, 4, unsigned(std::uint16_t((m_inBlock - 1) * m_recordSize)));
    if (m_spec.reverseChain) {
        m_blocks.push_back(std::move(block));
    } else {
        // Chained in file order; the last block's link is cut in finish().
        putLe16(block, 0, unsigned(number + 1));
        putLe16(block, 2, unsigned(number - 1));
        std::fwrite(block.data(), 1, block.size(), m_file);
    }
    m_block.clear();
    m_inBlock = 0;
}

void Writer::finish()
{
    flushBlock();
    const int blockSize = m_spec.blockKb * 1024;
    const int count = m_blockCount;
    int first = count > 0 ? 1 : 0;
    int last = count;
    if (m_spec.reverseChain) {
        // Block i of the file follows block i + 1: the records run from the file's end to its start.
        for (int i = 1; i <= count; ++i) {
            std::string &block = m_blocks[std::size_t(i - 1)];
            putLe16(block, 0, unsigned(i - 1));
            putLe16(block, 2, unsigned(i < count ? i + 1 : 0));
            std::fwrite(block.data(), 1, block.size(), m_file);
        }
        first = count;
        last = count > 0 ? 1 : 0;
    } else if (count > 0) {
        const long linkOfLast = long(m_headerSize) + long(count - 1) * blockSize;
        std::fseek(m_file, linkOfLast, SEEK_SET);
        const char none[2] = {0, 0};
        std::fwrite(none, 1, 2, m_file);
    }

    std::string header(std::size_t(m_headerSize), '\0');
    putLe16(header, 0x00, unsigned(m_recordSize));
    putLe16(header, 0x02, unsigned(m_headerSize));
    header[0x04] = 2; // a table without a primary key
    header[0x05] = char(m_spec.blockKb);
    putLe32(header, 0x06, m_records);
    putLe16(header, 0x0A, unsigned(count));
    putLe16(header, 0x0C, unsigned(count));
    putLe16(header, 0x0E, unsigned(first));
    putLe16(header, 0x10, unsigned(last));
    putLe16(header, 0x21, unsigned(m_spec.fields.size()));
    header[0x29] = 0x62; // sort order
    header[0x39] = char(m_spec.version);
    putLe16(header, 0x3A, unsigned(count));
    std::size_t at = 0x58;
    if (m_spec.version >= 5) {
        putLe32(header, 0x25, 0xFF00FF00u); // in these versions the password lives at 0x5C
        putLe16(header, 0x58, 0x0100u + unsigned(m_spec.version));
        putLe16(header, 0x5A, 0x0100u + unsigned(m_spec.version));
        putLe16(header, 0x68, unsigned(m_spec.fields.size()));
        putLe16(header, 0x6A, unsigned(m_spec.codePage));
        at = 0x78;
    }
    for (const FieldSpec &field : m_spec.fields) {
        header[at++] = char(field.type);
        header[at++] = char(field.size);
    }
    at += 4 + 4 * m_spec.fields.size();
    const std::string tableName = "table";
    std::memcpy(header.data() + at, tableName.data(), tableName.size());
    at += m_spec.version >= 12 ? 261 : 79;
    for (const FieldSpec &field : m_spec.fields) {
        std::memcpy(header.data() + at, field.name.data(), field.name.size());
        at += field.name.size() + 1;
    }
    for (std::size_t i = 0; i < m_spec.fields.size(); ++i, at += 2)
        putLe16(header, at, unsigned(i + 1));
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), m_file);
    if (std::fclose(m_file) != 0) {
        m_file = nullptr;
        throw std::runtime_error("cannot finish the table");
    }
    m_file = nullptr;
}

void writeTable(const std::string &path, const TableShape &shape, const std::vector<std::string> &records)
{
    Writer writer(path, shape);
    for (const std::string &record : records)
        writer.add(record);
    writer.finish();
}

} // namespace abonentary::test::paradox
