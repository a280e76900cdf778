#pragma once

#include <QString>
#include <QStringView>

namespace abonentary {

// The dashed form of the first one to five digits of a phone text (engine::buildPhonePattern).
QString BuildPhonePattern(QStringView text);

} // namespace abonentary
