#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "core/search_cycle.h"

#include "fuzz_support.h"

#include <QDir>

using namespace abonentary;

namespace {

// The town search over the table, with criteria taken from the input's first bytes.
void searchTown(const QString &directory, const Criteria &criteria)
{
    Query query(searches::Town.templateText);
    query.setDirectory(directory);
    try {
        runSearch(query, searches::Town, criteria);
        for (int row = 0; row < query.rowCount(); ++row) {
            for (int column = 0; column < query.columnCount(); ++column)
                query.valueAt(row, column);
        }
    } catch (const EngineError &error) {
        fuzz::require(error.message().contains(u"gphones.db"_qs), "an engine error names the table");
    }
}

} // namespace

// The input is a table file; opening it and searching it either works or fails with an engine error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString directory = fuzz::scratch().path();
    fuzz::writeFile(QDir(directory).filePath(u"gphones.db"_qs), data, size);
    searchTown(directory, {});
    searchTown(directory, {{u"Edit1"_qs, u"И"_qs}, {u"Edit2"_qs, u"52"_qs}});
    searchTown(directory, {{u"Edit3"_qs, u"%А_"_qs}});
    return 0;
}
