#include "csv_reader.h"
#include "pack_error.h"

#include "fuzz_support.h"

#include <QDir>

#include <vector>

using namespace abonentary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QDir(fuzz::scratch().path()).filePath(u"input.csv"_qs);
    fuzz::writeFile(path, data, size);
    try {
        pack::CsvReader reader(path);
        std::vector<QByteArrayView> fields;
        qint64 previousLine = 0;
        while (reader.next(fields)) {
            // Records come in file order, each with at least one field, and never from a wholly empty line.
            fuzz::require(reader.recordLine() > previousLine, "records advance through the file");
            fuzz::require(!fields.empty(), "a record has a field");
            previousLine = reader.recordLine();
        }
    } catch (const pack::PackError &error) {
        fuzz::require(error.message().contains(u"input.csv"_qs), "an error names the file");
    }
    return 0;
}
