#pragma once

// The engine library in Qt's types: its text, patterns, templates and search definitions as the
// windows, the tools and the rest of the core use them. Each rule stays in the engine; this only converts.

#include "engine/patterns.h"
#include "engine/query_template.h"
#include "engine/search_definitions.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

namespace abonentary {

// Text handed between Qt's types and the engine library's, both UTF-16.
inline std::u16string_view lookupText(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

inline QString fromLookupText(std::u16string_view text)
{
    // Not QString::fromUtf16, which would take a leading U+FEFF for a byte-order mark.
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

template <typename List> std::vector<std::u16string> lookupTexts(const List &texts)
{
    std::vector<std::u16string> result;
    result.reserve(size_t(texts.size()));
    for (const auto &text : texts)
        result.emplace_back(lookupText(text));
    return result;
}

// UTF-8 text as it is. QString::fromUtf8 drops a byte-order mark at the start of what it is given, but
// at the start of a stored value or of a value in a file it is a character of that value.
inline QString utf8KeepingByteOrderMarks(QByteArrayView bytes)
{
    QString marks;
    while (bytes.startsWith("\xEF\xBB\xBF")) {
        marks.append(QChar(0xFEFF));
        bytes = bytes.sliced(3);
    }
    return marks + QString::fromUtf8(bytes);
}

// engine::makePattern.
QString makePattern(PatternForm form, const QString &text);
// The dashed form of the first one to five digits of a phone text (engine::buildPhonePattern).
QString BuildPhonePattern(QStringView text);
// engine::likeToGlob and engine::matchesEverything.
QString likeToGlob(QStringView like);
bool matchesEverything(QStringView like);

// One criterion of a template's WHERE clause: `column LIKE :parameter`.
struct LikeCriterion {
    QString column;
    QString parameter; // without the colon
};

// The parsed form of a query template (engine::parseTemplate); a template the
// parser refuses raises EngineError.
class QueryTemplate {
public:
    static QueryTemplate parse(QStringView sqlText);

    const QStringList &columns() const { return m_columns; }
    const QString &fileName() const { return m_fileName; }
    const QList<LikeCriterion> &criteria() const { return m_criteria; }
    QStringList parameterNames() const;
    // The table's name inside its file: the file name without ".db".
    QString tableName() const;

    const engine::ParsedTemplate &parsed() const { return m_parsed; }

private:
    engine::ParsedTemplate m_parsed;
    QStringList m_columns;
    QString m_fileName;
    QList<LikeCriterion> m_criteria;
};

// What a field shows for typed text: upper-cased where the binding says so.
QString fieldText(const ParameterBinding &binding, const QString &typed);

} // namespace abonentary
