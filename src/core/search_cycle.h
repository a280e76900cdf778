#pragma once

#include "core/engine_adapter.h"

#include <QHash>
#include <QString>

namespace abonentary {

class Query;

// The criteria of one search, by source name ("Edit1", "DBComboBoxEh1", ...).
// A source left out counts as an empty field.
using Criteria = QHash<QString, QString>;

// The parameter values a definition binds for these criteria, in binding order.
QList<std::pair<QString, QString>> bindValues(const SearchDefinition &definition, const Criteria &criteria);

enum class SearchOutcome {
    Found,
    NothingFound, // the result has no rows and the definition shows the notice
    NoRule,       // the definition shows no notice (region codes, address lookup)
};

// The one search cycle every window runs: build the patterns, close the query,
// prepare it if it is not prepared, bind every parameter, open it, and apply the
// nothing-found rule. Nothing found means no rows at all: a first row with a blank
// key column is still a row found. Raises EngineError; the query then stays closed.
//
// runSearch() opens the query on the calling thread and returns the outcome; for
// callers without an event loop (tools) and for tests.
SearchOutcome runSearch(Query &query, const SearchDefinition &definition, const Criteria &criteria);

// The same cycle for a window: the rows are searched in a worker and this returns
// at once, so the window paints and answers meanwhile; the first screen shows as
// soon as it is known. The query ends the search with searchFinished(), whose slot
// applies the rule with searchOutcome(), or searchFailed(); a new search of the same
// query, closing it or destroying it meanwhile ends this one with searchCancelled().
// Raises EngineError when the search cannot start (the table is missing).
void startSearch(Query &query, const SearchDefinition &definition, const Criteria &criteria);

// The nothing-found rule over the query's result.
SearchOutcome searchOutcome(const Query &query, const SearchDefinition &definition);

// Rows a search shows before it has counted the rest.
inline constexpr int FirstScreenRows = 200;

} // namespace abonentary
