#pragma once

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

// The parsed form of a query template. The templates the program knows are of one
// shape, and the parser accepts that shape only:
//   SELECT col, ... FROM "file.db" [correlation] [WHERE [(] col LIKE :param [AND ...] [)]]
// Keywords match without regard to case; anything else is refused with an error.
class QueryTemplate {
public:
    static QueryTemplate parse(QStringView sqlText);

    const QStringList &columns() const { return m_columns; }
    const QString &fileName() const { return m_fileName; }
    const QList<LikeCriterion> &criteria() const { return m_criteria; }
    QStringList parameterNames() const;
    // The table's name inside its file: the file name without ".db".
    QString tableName() const;

private:
    QStringList m_columns;
    QString m_fileName;
    QList<LikeCriterion> m_criteria;
};

// A LIKE pattern ("%" any run, "_" one character, case significant) as the equal
// GLOB pattern, which SQLite matches with case significant and can serve from an index.
QString likeToGlob(QStringView like);

// True for a pattern that matches every value, a blank one included: "%", "%%", ...
bool matchesEverything(QStringView like);

} // namespace abonentary
