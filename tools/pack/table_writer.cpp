#include "table_writer.h"

#include "csv_reader.h"
#include "pack_error.h"

#include "core/engine_error.h"
#include "core/sqlite_database.h"
#include "core/table_schema.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

int columnIndex(const TableLayout &layout, const QString &name)
{
    for (qsizetype i = 0; i < layout.columns.size(); ++i) {
        if (layout.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Where each CSV field goes: the index of its table column.
std::vector<int> mapHeader(const TableLayout &layout, CsvReader &reader)
{
    std::vector<QByteArrayView> header;
    if (!reader.next(header))
        reader.fail(1, u"файл пуст: нет строки заголовка (%1)."_s.arg(layout.columns.join(u',')));
    std::vector<int> target;
    for (const QByteArrayView field : header) {
        const QString name = QString::fromUtf8(field);
        const int index = columnIndex(layout, name);
        if (index < 0)
            reader.fail(reader.recordLine(), u"неизвестный столбец «%1» в заголовке; нужны столбцы %2."_s.arg(
                                                 name, layout.columns.join(u',')));
        if (std::find(target.begin(), target.end(), index) != target.end())
            reader.fail(reader.recordLine(), u"столбец «%1» повторяется в заголовке."_s.arg(name));
        target.push_back(index);
    }
    for (int column = 0; column < layout.columns.size(); ++column) {
        if (std::find(target.begin(), target.end(), column) == target.end())
            reader.fail(reader.recordLine(), u"в заголовке нет столбца «%1»; нужны столбцы %2."_s.arg(
                                                 layout.columns[column], layout.columns.join(u',')));
    }
    return target;
}

} // namespace

qint64 buildTableFromCsv(const TableLayout &layout, const QString &csvPath, const QString &tablePath)
{
    CsvReader reader(csvPath);
    const std::vector<int> target = mapHeader(layout, reader);
    try {
        TableBuilder table(layout, tablePath);
        std::vector<QByteArrayView> fields;
        std::vector<QByteArrayView> ordered(target.size());
        while (reader.next(fields)) {
            if (fields.size() != target.size())
                reader.fail(reader.recordLine(),
                            u"полей в записи %1, а в заголовке %2."_s.arg(fields.size()).arg(target.size()));
            for (size_t i = 0; i < fields.size(); ++i)
                ordered[size_t(target[i])] = fields[i];
            table.addRow(ordered);
        }
        return table.finish();
    } catch (const EngineError &error) {
        throw PackError(error.message());
    }
}

} // namespace abonentary::pack
