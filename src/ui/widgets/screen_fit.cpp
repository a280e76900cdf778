#include "ui/widgets/screen_fit.h"

#include <QLayout>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace abonentary {

QSize fittedSize(const QSize &wanted, const QSize &minimum, const QRect &area, const QMargins &frame)
{
    if (!area.isValid())
        return wanted.expandedTo(minimum);
    return wanted.boundedTo(area.size().shrunkBy(frame)).expandedTo(minimum);
}

QMargins expectedFrame(const QWidget *window)
{
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (!frame.isNull())
        return frame;
    // Until the window manager has told, a title bar above and a thin border round, as most draw them.
    constexpr int Border = 4;
    return {Border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + Border, Border, Border};
}

void fitAndCentre(QWidget *window, const QRect &area)
{
    // With its platform window made, the frame is known where the platform tells it early.
    // (A top-level window has a platform window of its own anyway.)
    if (!window->testAttribute(Qt::WA_WState_Created))
        static_cast<void>(window->winId());
    if (window->layout())
        window->layout()->activate();
    const QMargins frame = expectedFrame(window);
    window->resize(fittedSize(window->sizeHint(), window->minimumSizeHint(), area, frame));
    if (!area.isValid())
        return;
    QRect outer = QRect(window->pos(), window->size()).marginsAdded(frame);
    outer.moveCenter(area.center());
    window->move(outer.topLeft());
}

} // namespace abonentary
