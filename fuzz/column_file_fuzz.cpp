// The column cache file reader of abonentary-find: any bytes are refused or read
// and matched without a read outside them. Each input is tried as it is and then
// with its checksums made to match, so that the checks behind them are reached.

#include "engine/column_file.h"

#include <cstring>
#include <span>
#include <vector>

using namespace abonentary;

namespace {

constexpr char Column[] = "fio";

// The edition the input's header names (bytes 24 to 88), so that a sealed input is of the edition asked for.
engine::Edition editionOf(const std::vector<std::uint64_t> &buffer, size_t size)
{
    engine::Edition edition;
    if (size >= 24 + sizeof edition)
        std::memcpy(static_cast<void *>(&edition), reinterpret_cast<const char *>(buffer.data()) + 24, sizeof edition);
    return edition;
}

void search(const engine::ColumnFile &file)
{
    size_t length = 0;
    for (const char *glob : {"*ГЕННАДЬ*", "*a?c*", "*[[]*", "*", "A*", "*Г*Н*"}) {
        const std::vector<std::uint64_t> hits = file.match(glob);
        if (hits.size() * 64 < (std::uint64_t(1) << file.codeBits()))
            __builtin_trap();
    }
    for (std::uint64_t row = 0; row < file.rowCount(); ++row) {
        const std::uint32_t code = file.codeAt(row);
        if (code >= (std::uint64_t(1) << file.codeBits()))
            __builtin_trap();
        length += file.value(code).size();
    }
    if (length == size_t(-1))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Mapped files start on a page: the reader's typed arrays need eight-byte alignment.
    std::vector<std::uint64_t> buffer((size + 7) / 8);
    if (size > 0)
        std::memcpy(buffer.data(), data, size);
    const std::span<char> bytes(reinterpret_cast<char *>(buffer.data()), size);
    const engine::Edition edition = editionOf(buffer, size);
    if (const auto file = engine::ColumnFile::read(bytes, edition, Column))
        search(*file);
    if (engine::ColumnFile::seal(bytes)) {
        if (const auto file = engine::ColumnFile::read(bytes, edition, Column))
            search(*file);
    }
    return 0;
}
