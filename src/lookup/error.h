#pragma once

#include <stdexcept>
#include <string>

namespace abonentary::lookup {

// The one error type of the lookup library: a message for the user in UTF-8, and
// SQLite's extended result code where SQLite raised the error, otherwise 0.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message, int sqliteCode = 0) : std::runtime_error(message), m_code(sqliteCode) {}
    int sqliteCode() const noexcept { return m_code; }

private:
    int m_code = 0;
};

} // namespace abonentary::lookup
