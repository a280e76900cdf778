#pragma once

#include "engine/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tables of the Paradox engine (format versions 3 to 7), as the predecessor of this program kept its
// directory and its phone book. Read only, record by record in table order, every value as UTF-8 text.
// A file comes from outside: every offset, count and length of it is checked before it is used, the
// block chain is walked at most once per block, and a fault raises engine::Error naming the file.
namespace abonentary::engine::paradox {

// The field types of the format, by their code in the header.
enum class FieldType : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoIncrement = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

struct Field {
    std::string name; // UTF-8
    FieldType type;
    int size;   // bytes in the record
    int offset; // from the record's start
};

// The bytes a table's first bytes must span for looksLikeTable.
inline constexpr std::size_t SniffSize = 0x58;

// True when `head` (the file's first bytes, at least SniffSize of them) begins like a Paradox data
// table of versions 3 to 7, whatever else is wrong with it. Index, memo and other companion files answer
// false.
bool looksLikeTable(std::string_view head);

// Where the table's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `length` bytes at `offset` into `out`; false when they are not all there or cannot be read.
    virtual bool read(std::uint64_t offset, void *out, std::size_t length) = 0;
};

std::unique_ptr<ByteSource> fileSource(const std::string &path, const std::string &label);
// The bytes must outlive the source.
std::unique_ptr<ByteSource> memorySource(std::string_view bytes);

// One record: the fields' texts back to back in UTF-8, each field blank (Paradox's empty value) or text.
class Record {
public:
    std::size_t size() const { return m_ends.size(); }
    bool isBlank(std::size_t field) const { return m_ends[field] < 0; }
    // The field's text; empty for a blank field.
    std::string_view text(std::size_t field) const;
    std::optional<std::string_view> value(std::size_t field) const
    {
        return isBlank(field) ? std::nullopt : std::optional<std::string_view>(text(field));
    }

private:
    friend class Table;
    std::string m_bytes;
    std::vector<std::int64_t> m_ends; // end of each field in m_bytes, -1 for a blank one
};

class Table {
public:
    // What next() does with a fault of the block chain or a record count the blocks do not hold.
    enum class Damage {
        Refuse, // raise Error: a directory table is whole or not used at all
        Salvage // stop there and keep what was read: damage() tells what, unread() how many are lost
    };

    // Reads and checks the header; raises Error, its message beginning with `label`, when the file is
    // no Paradox table this reader can read (damaged header, encrypted, memo or blob fields).
    Table(std::unique_ptr<ByteSource> source, std::string label, Damage damage = Damage::Refuse);
    static Table open(const std::string &path, const std::string &label, Damage damage = Damage::Refuse);

    const std::vector<Field> &fields() const { return m_fields; }
    // The index of the field named `name`, ASCII letter case ignored; -1 when there is none.
    int fieldIndex(std::string_view name) const;
    int version() const { return m_version; }    // the header's version number, 3 to 12
    int codePage() const { return m_codePage; }  // the code page the text is read in: 1251 or 866
    std::uint32_t declaredRecords() const { return m_declared; }
    std::uint64_t fileSize() const { return m_fileSize; }

    // The next record in table order into `record`; false after the last one.
    bool next(Record &record);
    // Records returned so far.
    std::uint64_t recordsRead() const { return m_read; }
    // Bytes of the file walked so far, for progress.
    std::uint64_t bytesRead() const { return m_position; }
    // Salvaging: what stopped the reading early, empty when nothing did; the records the header
    const std::string &damage() const { return m_damage; }
    // promises beyond those read, at most as many as the file's blocks could hold.
    std::uint64_t unread() const;

private:
    [[noreturn]] void fail(const std::string &what) const;
    void readHeader();
    bool loadNextBlock();
    // Ends the reading at damage; `inChain` adds how many records came before it.
    bool stop(const std::string &what, bool inChain = true);
    void decode(const unsigned char *data, Record &record) const;

    std::unique_ptr<ByteSource> m_source;
    std::string m_label;
    Damage m_onDamage;
    std::uint64_t m_fileSize = 0;
    std::vector<Field> m_fields;
    int m_version = 0;
    int m_codePage = 1251;
    std::uint32_t m_declared = 0;
    int m_recordSize = 0;
    int m_headerSize = 0;
    int m_blockSize = 0;
    std::uint32_t m_blocksInFile = 0;
    std::uint32_t m_blocksInHeader = 0;
    std::uint32_t m_nextBlock = 0; // 0: the chain has ended
    std::vector<bool> m_visited;
    std::vector<unsigned char> m_block;
    int m_blockRecords = 0;
    int m_blockIndex = 0;
    std::uint64_t m_read = 0;
    std::uint64_t m_position = 0;
    std::string m_damage;
    bool m_finished = false;
};

// The text of a date value: days counted from 1 January of year 1 (day 1), as dd.mm.yyyy.
std::string dateText(std::int32_t days);

} // namespace abonentary::engine::paradox
