#include "ui/widgets/flat_button.h"

#include <QFont>

using namespace Qt::StringLiterals;

namespace abonentary {

FlatButton::FlatButton(const QString &objectName, const QString &caption, const QString &hint, QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(objectName);
    setText(caption);
    setToolTip(hint);
    setAccessibleName(caption.isEmpty() ? hint : caption);
    if (!hint.isEmpty() && !caption.isEmpty())
        setAccessibleDescription(hint);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only the weight is set here: size and family keep following the window's font.
    QFont bold;
    bold.setBold(true);
    setFont(bold);
    // Flat, with a thin border in the shadow colour; a visible frame when focused.
    setStyleSheet(u"QToolButton { border: 1px solid palette(dark); border-radius: 2px; padding: 3px 10px; "
                  u"background: palette(button); }"
                  u"QToolButton:hover { background: palette(light); }"
                  u"QToolButton:pressed { background: palette(midlight); border-color: palette(shadow); }"
                  u"QToolButton:focus { border: 2px solid palette(highlight); }"
                  u"QToolButton:disabled { color: palette(mid); }"_s);
    setFocusPolicy(Qt::TabFocus);
}

void FlatButton::setPicture(const QIcon &icon, const QSize &size)
{
    setIcon(icon);
    setIconSize(size);
    if (text().isEmpty())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void FlatButton::setFocusable(bool focusable) { setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus); }

} // namespace abonentary
