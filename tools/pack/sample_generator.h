#pragma once

#include <QString>

namespace abonentary::pack {

// The sizes of the sample directory: the counts the About window states.
inline constexpr qint64 kSampleTownRows = 20944;
inline constexpr qint64 kSampleDistrictRows = 8941;
inline constexpr qint64 kSampleOrganizationRows = 4233;

// Writes gphones.csv, pphones.csv, prphones.csv, pradres.csv and kod.csv of the
// sample directory into dir. The same townRows give the same bytes on every run;
// townRows changes the town table only. Given townTablePath, the town table is
// also built there from the same rows as they are written.
void writeSampleCsv(const QString &dir, qint64 townRows = kSampleTownRows, const QString &townTablePath = {});

} // namespace abonentary::pack
