#include "core/engine_error.h"

namespace abonentary {

EngineError::EngineError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

} // namespace abonentary

namespace abonentary {

SearchCancelled::SearchCancelled() : EngineError(QStringLiteral("Поиск прерван.")) {}

} // namespace abonentary
