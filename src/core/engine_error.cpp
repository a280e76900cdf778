#include "core/engine_error.h"

namespace abonentary {

EngineError::EngineError(const QString &message, int sqliteCode)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqliteCode(sqliteCode)
{
}

} // namespace abonentary

namespace abonentary {

SearchCancelled::SearchCancelled() : EngineError(QStringLiteral("Поиск прерван.")) {}

} // namespace abonentary
