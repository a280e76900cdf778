#pragma once

#include <QDateTime>
#include <QString>

namespace abonentary::pack {

// Builds the five directory tables from the CSV files of csvDir (or, for any of
// them, the predecessor's Paradox table of the same name, in any letter case) and
// packs them into the archive at output. The archive is built beside output under a
// temporary name and renamed at the end, so a failure leaves output as it was.
// Every entry of the archive carries entryTime.
void packDirectory(const QString &csvDir, const QString &output, const QDateTime &entryTime);

// Writes the CSV files of the sample directory into dir (see writeSampleCsv) and
// packs them into dir/basa.kvb as packDirectory does; the town table is built
// from the generated rows as they are written, not read back from its file.
void packSample(const QString &dir, qint64 townRows, const QDateTime &entryTime);

// Makes an empty phone book at path; refuses when something is already there.
void createPhoneBook(const QString &path);

} // namespace abonentary::pack
