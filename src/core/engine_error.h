#pragma once

#include "engine/error.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace abonentary {

// The one error type of the core: the table engine, the deployment and the
// phone book store raise it; each UI handler catches it at its boundary.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString &message, int sqliteCode = 0, const QString &sqliteText = {});
    QString message() const { return m_message; }
    // SQLite's extended result code where SQLite raised the error, otherwise 0.
    int sqliteCode() const { return m_sqliteCode; }
    // SQLite's own text for it, empty when it has none.
    QString sqliteText() const { return m_sqliteText; }

private:
    QString m_message;
    int m_sqliteCode = 0;
    QString m_sqliteText;
};

// The error as the user reads it when SQLite's code says what went wrong on the disk: `failure` (what
// was not done, naming the file), what the code means and what to do, then SQLite's own text as detail.
// An error without such a code is returned as it is.
EngineError explainedError(const EngineError &error, const QString &failure);

// A search replaced by a newer one, cleared or closed before it finished. Not a
// fault: the handler that started it just stops, and nothing is shown.
class SearchCancelled : public EngineError {
public:
    SearchCancelled();
};

// An error of the engine library as the core raises it.
inline EngineError toEngineError(const engine::Error &error)
{
    return EngineError(QString::fromUtf8(error.what()), error.sqliteCode(), QString::fromStdString(error.sqliteText()));
}

// Runs work of the engine library, its errors raised as EngineError.
template <typename Work> decltype(auto) asEngineErrors(Work &&work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const engine::Error &error) {
        throw toEngineError(error);
    }
}

} // namespace abonentary
