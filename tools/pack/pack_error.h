#pragma once

#include <QString>

#include <stdexcept>

namespace abonentary::pack {

// A failure of the data tool: bad input or a file it cannot write.
// The message is meant for the person running the tool.
class PackError : public std::runtime_error {
public:
    explicit PackError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace abonentary::pack
