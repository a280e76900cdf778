#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Writes Paradox tables byte by byte for the tests and the benchmarks: any header version from 3 to 7,
// any code page, blocks filled to a chosen count and chained in a chosen order. Quick enough for a
// million rows, and free to write what no table engine would (the tests damage its files afterwards).
namespace abonentary::test::paradox {

struct FieldSpec {
    std::string name; // bytes in the table's code page
    std::uint8_t type;
    int size;
};

struct TableShape {
    int version = 12;    // the header's version number: 3 (3.0), 4 (3.5), 5 to 9 (4.x), 10, 11 (5.x), 12 (7)
    int codePage = 1251; // written in headers of version 5 and later; 0 writes none
    int blockKb = 2;
    std::vector<FieldSpec> fields;
    int recordsPerBlock = 0; // at most this many records a block, as after deletions; 0: as many as fit
    bool reverseChain = false; // blocks chained from the last in the file to the first
};

// Field values as they lie in a record.
std::string alpha(std::string_view bytes, int size); // cut or padded with zero bytes
std::string shortValue(std::int16_t value);
std::string longValue(std::int32_t value); // also autoincrement and date (days from 1 January of year 1, day 1)
std::string numberValue(double value);     // also money
std::string logicalValue(bool value);
std::string blank(int size);

class Writer {
public:
    Writer(const std::string &path, TableShape shape);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    int recordSize() const { return m_recordSize; }
    // One record: the fields' values back to back, recordSize() bytes.
    void add(std::string_view record);
    // Writes the last block and the header; the file is complete after it.
    void finish();

private:
    void flushBlock();

    TableShape m_spec;
    std::FILE *m_file = nullptr;
    int m_recordSize = 0;
    int m_headerSize = 0;
    int m_perBlock = 0;
    std::vector<std::string> m_blocks; // only with a reversed chain, which needs every block before writing
    std::string m_block;
    int m_inBlock = 0;
    std::uint32_t m_records = 0;
    int m_blockCount = 0;
};

// The whole table in one call.
void writeTable(const std::string &path, const TableShape &shape, const std::vector<std::string> &records);

} // namespace abonentary::test::paradox
