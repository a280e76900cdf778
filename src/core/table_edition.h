#pragma once

#include "engine/table_edition.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace abonentary {

// Which content a directory table file holds, as the search caches know it: the
// engine's, which the command-line lookup reads too.
using TableEdition = engine::Edition;
using engine::EditionAttribute;

// Stamps the file at `path` (a table just unpacked, not yet renamed into place) with
// the archive entry it came from (engine::stampEdition).
void stampTableEdition(const QByteArray &path, const TableEdition &entry);

// The edition of the table at `path`: its stamp when the file still matches it, else
// its identity. Nullopt when the file cannot be looked at.
std::optional<TableEdition> tableEdition(const QString &path);

} // namespace abonentary
