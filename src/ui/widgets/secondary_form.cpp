#include "ui/widgets/secondary_form.h"

#include "ui/shell/error_boundary.h"
#include "ui/widgets/design_scale.h"
#include "ui/widgets/screen_fit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>

namespace abonentary {

SecondaryForm::SecondaryForm(const QString &objectName, const QString &caption, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);
}

void SecondaryForm::centerOnScreen()
{
    // The designed size where it fits, else the work area less the frame; the layout shares it out.
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    fitAndCentre(this, screen ? screen->availableGeometry() : QRect());
}

QSize SecondaryForm::sizeHint() const
{
    return QDialog::sizeHint().expandedTo(m_designSize * designScale(this));
}

void SecondaryForm::showModalCentered()
{
    centerOnScreen();
    exec();
}

void SecondaryForm::showModalThen(std::function<void()> step)
{
    QTimer::singleShot(0, this, [this, step = std::move(step)] { guarded(this, step); });
    showModalCentered();
}

void SecondaryForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void SecondaryForm::keyPressEvent(QKeyEvent *event)
{
    // Enter in a window of ours presses no default button; Esc closes.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace abonentary
