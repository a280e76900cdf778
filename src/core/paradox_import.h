#pragma once

#include <QString>

#include <functional>

namespace abonentary {

// Called with the bytes of the Paradox file read so far; false stops the conversion.
using ImportProgress = std::function<bool(qint64 bytesRead)>;

// Builds the new SQLite table file `tablePath` (table `tableName`) from the Paradox table at
// `paradoxPath`. A directory table (one of the five, letter case ignored) gets the columns and indexes
// of its layout, each found among the Paradox fields by name in any letter case (other fields are left
// out); any other table keeps its fields as columns. Every value is stored as text, a blank one as NULL,
// rows in table order. `sizeLimit` (bytes, 0 for none) bounds the file built. Returns the number of
// rows, or -1 when `progress` stopped it. Raises EngineError, its message beginning with `label`, for a
// table that cannot be read whole (a damaged one is refused, never cut short), a missing column, or a
// file that cannot be written; a partly built file is then left for the caller to remove.
qint64 importParadoxTable(const QString &paradoxPath, const QString &label, const QString &tableName,
                          const QString &tablePath, qint64 sizeLimit = 0, const ImportProgress &progress = {});

} // namespace abonentary
