#pragma once

// Helpers shared by the window tests (Widgets); the core tests do without them.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QObject;
class QWidget;

namespace abonentary {
class RecordingPrompts;
}

namespace abonentary::test {

// Types text as keys, Cyrillic included (QTest::keyClicks knows Latin-1 only).
void typeText(QWidget *widget, const QString &text);

// As typeText, but each key also carries the character's key code, as the keyboard would send it.
void typeKeys(QWidget *widget, const QString &text);

// What a screen reader announces as the object's name.
QString accessibleName(QObject *object);

// The key goes where the keyboard would send it: to the focus widget once `widget` has the focus.
void pressKeyIn(QWidget *widget, Qt::Key key);

// `widget` itself must take the focus, then gets the key, so window shortcuts see it as the user's would.
void focusAndPress(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Shows `window` and waits until it is active.
bool showAndWait(QWidget *window);

// Closes a dialog a failed test left open, so the next test starts without it.
void closeActiveModal();

// Records every message box from a clean slate.
void recordPrompts(RecordingPrompts &prompts);

// A fresh temporary directory as the working directory of one test function.
class ScratchWorkingDir {
public:
    // False when the directory cannot be made or entered.
    bool enter();
    // Back to the directory enter() left; the temporary one goes.
    void leave();
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    QString filePath(const QString &name) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
};

} // namespace abonentary::test
