#include "core/table_layout.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace abonentary {

const QList<TableLayout> &directoryTables()
{
    // The indexes serve the prefix and phone searches; the program works without them.
    static const QList<TableLayout> tables = {
        {u"gphones"_s, {u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s}, {u"Fio"_s, u"Tel"_s, u"Ul"_s}},
        {u"pphones"_s, {u"Fio"_s, u"Np"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s}, {u"Np"_s, u"Fio"_s, u"Tel"_s}},
        {u"prphones"_s, {u"Naim"_s, u"Otdel"_s, u"Tel"_s}, {u"Tel"_s}},
        {u"pradres"_s, {u"Naim"_s, u"Point"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s}, {u"Naim"_s}},
        {u"kod"_s, {u"Obl"_s, u"Np"_s, u"Kod"_s}, {u"Obl"_s, u"Np"_s}},
    };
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
