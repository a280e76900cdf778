#pragma once

#include <QString>
#include <QStringView>

namespace abonentary {

// The dashed form of the first one to five digits of a phone text: "5-23-45" for
// "523456", empty when the text does not begin with a digit from 1 to 9. The
// caller appends "%" to make the phone pattern.
QString BuildPhonePattern(QStringView text);

} // namespace abonentary
