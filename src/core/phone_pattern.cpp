#include "core/phone_pattern.h"

#include "core/lookup_text.h"
#include "engine/patterns.h"

namespace abonentary {

QString BuildPhonePattern(QStringView text)
{
    return fromLookupText(engine::buildPhonePattern(lookupText(text)));
}

} // namespace abonentary
