// The search index file reader: any bytes are refused (at the open, or where the
// search reaches what fails its checks) or searched without a read outside them.
// Each input is tried as it is and then with its checksums made to match, so that
// the checks of offsets, counts and rows behind them are reached.

#include "core/directory_query.h"
#include "core/forgiving_query.h"
#include "core/search_index_file.h"

#include <QString>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// The edition the input's header names (bytes 24 to 88), so that a sealed input is of the edition asked for.
TableEdition editionOf(const std::vector<quint64> &buffer, size_t size)
{
    TableEdition edition;
    if (size >= 24 + sizeof edition)
        std::memcpy(&edition, reinterpret_cast<const char *>(buffer.data()) + 24, sizeof edition);
    return edition;
}

void check(const SourceIndex &index, const std::optional<std::vector<DirectoryHit>> &hits)
{
    for (const DirectoryHit &hit : *hits) {
        if (hit.row >= quint64(index.rowCount()))
            __builtin_trap();
    }
}

void search(const SourceIndex &index)
{
    // The window's warm-up reads the same parts first: a damage it meets is left for the search.
    index.warm();
    for (const QString &text :
         {u"ив"_s, u"ЛЕН 12"_s, u"bdfy"_s, u"52"_s, u"8 (01652) 5-23-45"_s, u"12345678901234567890"_s}) {
        try {
            const DirectoryQuery query = DirectoryQuery::parse(text);
            const std::optional<std::vector<DirectoryHit>> all = index.find(query);
            check(index, all);
            // The window's few rows of the same answer, counted alike.
            qint64 found = -1;
            const std::optional<std::vector<DirectoryHit>> few = index.find(query, {}, 2, &found);
            check(index, few);
            if (found != qint64(all->size()) || few->size() != std::min<size_t>(2, all->size()))
                __builtin_trap();
        } catch (const SourceIndexDamaged &) {
            // A block or an offset that failed its check: refused where the search reached it.
        }
    }
    // The forgiving rules walk the words letter by letter.
    for (const QString &text : {u"иванво"_s, u"ivanov petr"_s, u"ABCDE"_s}) {
        try {
            check(index, index.findApproximate(ForgivingQuery::parse(text)));
        } catch (const SourceIndexDamaged &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Mapped files start on a page: the reader's typed arrays need eight-byte alignment.
    std::vector<quint64> buffer((size + 7) / 8);
    // An empty input leaves the vector without a buffer, and memcpy may not be given none.
    if (size > 0)
        std::memcpy(buffer.data(), data, size);
    const std::span<char> bytes(reinterpret_cast<char *>(buffer.data()), size);
    const TableEdition edition = editionOf(buffer, size);
    if (const auto index = searchIndexFile::read(bytes, edition))
        search(*index);
    if (searchIndexFile::seal(bytes)) {
        if (const auto index = searchIndexFile::read(bytes, edition))
            search(*index);
    }
    return 0;
}
