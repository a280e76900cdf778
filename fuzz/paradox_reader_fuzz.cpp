#include "engine/paradox_table.h"
#include "engine/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace abonentary;
namespace px = abonentary::engine::paradox;

namespace {

// As fuzz_support.h has it, without Qt: the reader is Qt-free, and so is its target.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

bool isUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p != end) {
        char32_t c = 0;
        const int length = engine::decodeUtf8Sequence(p, end, c);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// Reads the whole table one way; every record has every field, in valid UTF-8.
void readAll(std::string_view bytes, px::Table::Damage damage)
{
    try {
        px::Table table(px::memorySource(bytes), "input.db", damage);
        require(!table.fields().empty() && table.fields().size() <= 255, "a table has 1 to 255 fields");
        require(table.codePage() == 1251 || table.codePage() == 866, "text is read in 1251 or 866");
        for (const px::Field &field : table.fields())
            require(isUtf8(field.name), "a field name is UTF-8");
        px::Record record;
        std::uint64_t records = 0;
        while (table.next(record)) {
            require(record.size() == table.fields().size(), "a record has every field");
            for (std::size_t i = 0; i < record.size(); ++i)
                require(isUtf8(record.text(i)), "a value is UTF-8");
            ++records;
        }
        require(!table.next(record), "the end stays the end");
        require(records == table.recordsRead(), "the count is of records returned");
        // A block holds at most its size in records, and each block is read once.
        require(records <= bytes.size(), "no record is made up");
        if (damage == px::Table::Damage::Refuse)
            require(records == table.declaredRecords(), "a whole table holds the records its header counts");
        else if (table.damage().empty())
            require(table.unread() == 0, "nothing is lost without damage");
    } catch (const engine::Error &error) {
        require(std::string_view(error.what()).starts_with("input.db: "), "an error names the file");
        require(isUtf8(error.what()), "an error is UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    readAll(bytes, px::Table::Damage::Refuse);
    readAll(bytes, px::Table::Damage::Salvage);
    return 0;
}
