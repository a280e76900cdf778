#pragma once

#include "core/engine_error.h"
#include "ui/shell/prompts.h"

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace abonentary {

// Runs one event handler's work. An error ends the handler at the failing step and
// is shown in the standard error box; the program runs on. No exception may cross
// Qt's event loop, so every handler that can meet one runs through here.
template <typename Work> void guarded(QWidget *parent, Work &&work)
{
    try {
        std::forward<Work>(work)();
    } catch (const SearchCancelled &) {
        // Replaced by a newer search, cleared or closed: nothing to tell.
    } catch (const EngineError &error) {
        prompts().error(parent, error.message());
    } catch (const std::exception &error) {
        prompts().error(parent, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace abonentary
