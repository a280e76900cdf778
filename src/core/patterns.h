#pragma once

#include <QString>

namespace abonentary {

// How a criterion becomes a LIKE parameter. Typed text is taken unchanged:
// neither trimmed nor escaped, so "%" and "_" typed by the user act as wildcards.
enum class PatternForm {
    Prefix,   // text + "%"
    Contains, // "%" + text + "%"
    Phone,    // BuildPhonePattern(text) + "%"
    Exact,    // the text alone
};

QString makePattern(PatternForm form, const QString &text);

} // namespace abonentary
