#include "core/patterns.h"

#include "core/phone_pattern.h"

namespace abonentary {

QString makePattern(PatternForm form, const QString &text)
{
    switch (form) {
    case PatternForm::Prefix:
        return text + u'%';
    case PatternForm::Contains:
        return u'%' + text + u'%';
    case PatternForm::Phone:
        return BuildPhonePattern(text) + u'%';
    case PatternForm::Exact:
        return text;
    }
    return text;
}

} // namespace abonentary
