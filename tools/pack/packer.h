#pragma once

#include <QDateTime>
#include <QString>

namespace abonentary::pack {

// Builds the five directory tables from the CSV files of csvDir and packs them
// into the archive at output. The archive is built beside output under a
// temporary name and renamed at the end, so a failure leaves output as it was.
// Every entry of the archive carries entryTime.
void packDirectory(const QString &csvDir, const QString &output, const QDateTime &entryTime);

// Makes an empty phone book at path; refuses when something is already there.
void createPhoneBook(const QString &path);

} // namespace abonentary::pack
