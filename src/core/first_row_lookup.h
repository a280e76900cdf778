#pragma once

#include "core/search_cycle.h"

#include <QString>

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace abonentary {

class TableConnection;
class QueryTemplate;

// A definition's search run on the calling thread over a connection of its own,
// for a worker that needs the first row found for each of many keys (the address
// of each organization it prints). The file is opened at the first search.
class FirstRowLookup {
public:
    // `directory` holds the definition's table file (empty: the working directory).
    FirstRowLookup(const SearchDefinition &definition, QString directory);
    ~FirstRowLookup();

    // The first row found, by its columns; a value is nullopt for Null and when nothing was found.
    struct Row {
        bool found = false;
        QStringList columns;
        std::vector<std::optional<QString>> values;
        std::optional<QString> value(const QString &column) const;
    };
    // Raises EngineError.
    Row find(const Criteria &criteria);

private:
    const SearchDefinition &m_definition;
    QString m_directory;
    std::unique_ptr<QueryTemplate> m_template;
    std::unique_ptr<TableConnection> m_table;
};

} // namespace abonentary
