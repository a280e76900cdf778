#include "core/table_edition.h"

#include <QFile>

namespace abonentary {

void stampTableEdition(const QByteArray &path, const TableEdition &entry)
{
    engine::stampEdition(path.toStdString(), entry);
}

std::optional<TableEdition> tableEdition(const QString &path)
{
    return engine::tableEdition(QFile::encodeName(path).toStdString());
}

} // namespace abonentary
