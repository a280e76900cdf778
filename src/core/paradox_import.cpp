#include "core/paradox_import.h"

#include "core/engine_error.h"
#include "core/table_builder.h"
#include "core/table_layout.h"
#include "engine/paradox_table.h"

#include <QFile>

#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace px = engine::paradox;

qint64 importParadoxTable(const QString &paradoxPath, const QString &label, const QString &tableName,
                          const QString &tablePath, qint64 sizeLimit, const ImportProgress &progress)
{
    constexpr int ProgressRows = 4096;
    try {
        px::Table table = px::Table::open(QFile::encodeName(paradoxPath).toStdString(), label.toStdString());
        TableLayout layout;
        std::vector<size_t> source;
        if (const TableLayout *known = findDirectoryTable(tableName)) {
            layout = *known;
            for (const QString &column : layout.columns) {
                const int field = table.fieldIndex(column.toStdString());
                if (field < 0)
                    throw EngineError(u"%1: в таблице Paradox нет поля «%2» (нужны поля %3)."_s.arg(
                        label, column, layout.columns.join(u", "_s)));
                source.push_back(size_t(field));
            }
        } else {
            layout.name = tableName;
            for (size_t i = 0; i < table.fields().size(); ++i) {
                layout.columns.append(QString::fromStdString(table.fields()[i].name));
                source.push_back(i);
            }
        }
        layout.name = tableName;

        TableBuilder builder(layout, tablePath);
        if (sizeLimit > 0)
            builder.setSizeLimit(sizeLimit);
        px::Record record;
        std::vector<QByteArrayView> row(source.size());
        while (table.next(record)) {
            for (size_t i = 0; i < source.size(); ++i) {
                const std::string_view text = record.text(source[i]);
                row[i] = QByteArrayView(text.data(), qsizetype(text.size()));
            }
            builder.addRow(row);
            if (progress && table.recordsRead() % ProgressRows == 0 && !progress(qint64(table.bytesRead())))
                return -1;
        }
        const qint64 rows = builder.finish();
        if (progress && !progress(qint64(table.fileSize())))
            return -1;
        return rows;
    } catch (const engine::Error &error) {
        throw EngineError(QString::fromUtf8(error.what()));
    }
}

} // namespace abonentary
