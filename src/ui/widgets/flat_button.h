#pragma once

#include <QToolButton>

namespace abonentary {

// The flat button of every window: a thin border in the shadow colour, a bold
// caption, the hand cursor and its hint as a tool-tip. It never becomes a default
// button, so Enter in a dialog does not press it by accident.
class FlatButton : public QToolButton {
    Q_OBJECT
public:
    // `hint` empty: no tool-tip. The accessible name is the caption, or the hint
    // where there is no caption (picture buttons).
    FlatButton(const QString &objectName, const QString &caption, const QString &hint, QWidget *parent = nullptr);

    // A picture beside the caption (or alone, for picture buttons).
    void setPicture(const QIcon &icon, const QSize &size);
    // Main-window buttons take no focus; secondary-window buttons may.
    void setFocusable(bool focusable);
};

} // namespace abonentary
