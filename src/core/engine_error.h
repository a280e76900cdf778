#pragma once

#include <QString>

#include <stdexcept>

namespace abonentary {

// The one error type of the core: the table engine, the deployment and the
// phone book store raise it; each UI handler catches it at its boundary.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A search replaced by a newer one, cleared or closed before it finished. Not a
// fault: the handler that started it just stops, and nothing is shown.
class SearchCancelled : public EngineError {
public:
    SearchCancelled();
};

} // namespace abonentary
