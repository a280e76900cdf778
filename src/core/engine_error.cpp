#include "core/engine_error.h"

#include "engine/sqlite.h"

using namespace Qt::StringLiterals;

namespace abonentary {

EngineError::EngineError(const QString &message, int sqliteCode, const QString &sqliteText)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqliteCode(sqliteCode), m_sqliteText(sqliteText)
{
}

EngineError explainedError(const EngineError &error, const QString &failure)
{
    const QString explanation = QString::fromStdString(engine::failureExplanation(error.sqliteCode()));
    if (explanation.isEmpty())
        return error;
    const QString detail = error.sqliteText().isEmpty()
                               ? QString::fromStdString(engine::resultCodeText(error.sqliteCode()))
                               : error.sqliteText();
    return EngineError(u"%1: %2\nПодробности: %3"_s.arg(failure, explanation, detail), error.sqliteCode(),
                       error.sqliteText());
}

} // namespace abonentary

namespace abonentary {

SearchCancelled::SearchCancelled() : EngineError(QStringLiteral("Поиск прерван.")) {}

} // namespace abonentary
