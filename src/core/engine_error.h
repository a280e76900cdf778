#pragma once

#include "lookup/error.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace abonentary {

// The one error type of the core: the table engine, the deployment and the
// phone book store raise it; each UI handler catches it at its boundary.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString &message, int sqliteCode = 0);
    QString message() const { return m_message; }
    // SQLite's extended result code where SQLite raised the error, otherwise 0.
    int sqliteCode() const { return m_sqliteCode; }

private:
    QString m_message;
    int m_sqliteCode = 0;
};

// A search replaced by a newer one, cleared or closed before it finished. Not a
// fault: the handler that started it just stops, and nothing is shown.
class SearchCancelled : public EngineError {
public:
    SearchCancelled();
};

// An error of the lookup library as the core raises it.
inline EngineError toEngineError(const lookup::Error &error)
{
    return EngineError(QString::fromUtf8(error.what()), error.sqliteCode());
}

// Runs work of the lookup library, its errors raised as EngineError.
template <typename Work> decltype(auto) asEngineErrors(Work &&work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const lookup::Error &error) {
        throw toEngineError(error);
    }
}

} // namespace abonentary
