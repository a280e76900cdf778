#include "core/table_layout.h"

#include "engine/schema.h"

#include <QtGlobal>

namespace abonentary {

const QList<TableLayout> &directoryTables()
{
    static const QList<TableLayout> tables = [] {
        QList<TableLayout> layouts;
        for (const engine::DirectoryTable *table : engine::tables::Directory) {
            TableLayout layout{QStringView(table->name).toString(), {}, {}};
            for (const engine::Column &column : table->columns)
                layout.columns.append(QStringView(column.name).toString());
            for (std::u16string_view column : table->indexed)
                layout.indexedColumns.append(QStringView(column).toString());
            layouts.append(std::move(layout));
        }
        return layouts;
    }();
    return tables;
}

const TableLayout &directoryTable(const QString &name)
{
    for (const TableLayout &layout : directoryTables()) {
        if (layout.name == name)
            return layout;
    }
    qFatal("unknown directory table %s", qPrintable(name));
}

const TableLayout *findDirectoryTable(QStringView name)
{
    for (const TableLayout &layout : directoryTables()) {
        if (name.compare(layout.name, Qt::CaseInsensitive) == 0)
            return &layout;
    }
    return nullptr;
}

} // namespace abonentary
