#include "core/patterns.h"

#include "core/lookup_text.h"

namespace abonentary {

QString makePattern(PatternForm form, const QString &text)
{
    return fromLookupText(engine::makePattern(form, lookupText(text)));
}

} // namespace abonentary
