#pragma once

#include <QDialog>

#include <functional>

namespace abonentary {

// A window the side bar shows: a tool-window frame of fixed size, centred on the
// screen at every showing, modal, hidden (not destroyed) when closed. Its
// activation runs on every showing; Esc that no control takes closes it.
class SecondaryForm : public QDialog {
    Q_OBJECT
public:
    SecondaryForm(const QString &objectName, const QString &caption, QWidget *parent = nullptr);

    // Centres the window on the screen, shows it modally and returns once it is closed.
    void showModalCentered();
    void centerOnScreen();

    // At least the design size, grown with the desktop's font.
    QSize sizeHint() const override;

protected:
    // Shows the window as showModalCentered() does, and runs `step` once its modal loop
    // runs: after the activation, which empties the fields. Its errors are shown.
    void showModalThen(std::function<void()> step);
    // The size the window was designed at, in the design font.
    void setDesignSize(QSize size) { m_designSize = size; }
    // The window's activation steps, run each time it is shown.
    virtual void FormActivate() {}
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSize m_designSize;
};

} // namespace abonentary
