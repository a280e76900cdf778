#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace abonentary::engine {

// The one error type of the engine library: a message for the user in UTF-8, and where SQLite raised
// the error, its extended result code and its own text (otherwise 0 and empty).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message, int sqliteCode = 0, std::string sqliteText = {})
        : std::runtime_error(message), m_code(sqliteCode), m_text(std::move(sqliteText))
    {
    }
    int sqliteCode() const noexcept { return m_code; }
    const std::string &sqliteText() const noexcept { return m_text; }

private:
    int m_code = 0;
    std::string m_text;
};

} // namespace abonentary::engine
