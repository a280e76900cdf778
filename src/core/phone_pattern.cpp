#include "core/phone_pattern.h"

#include "core/lookup_text.h"
#include "lookup/patterns.h"

namespace abonentary {

QString BuildPhonePattern(QStringView text)
{
    return fromLookupText(lookup::buildPhonePattern(lookupText(text)));
}

} // namespace abonentary
