#pragma once

#include "engine/query_template.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace abonentary {

// One criterion of a template's WHERE clause: `column LIKE :parameter`.
struct LikeCriterion {
    QString column;
    QString parameter; // without the colon
};

// The parsed form of a query template (engine::parseTemplate) in Qt's types; a
// template the parser refuses raises EngineError.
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

// engine::likeToGlob and engine::matchesEverything for the windows' text.
QString likeToGlob(QStringView like);
bool matchesEverything(QStringView like);

} // namespace abonentary
