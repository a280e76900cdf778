#pragma once

// Helpers shared by the window tests (Widgets); the core tests do without them.

#include "support/test_support.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>

class QAction;

namespace abonentary {
class RecordingPrompts;
}

namespace abonentary::test {

// Makes a fresh window, for a table of cases that runs over several windows.
using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

template <typename Window> WindowFactory windowFactory()
{
    return [] { return std::make_unique<Window>(); };
}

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

// Whether a search of `window` still runs. Searches return at once and finish in a slot:
// a test waits for them with QTRY_VERIFY(!test::searching(window)).
bool searching(const QObject *window);

// Records every message box from a clean slate.
void recordPrompts(RecordingPrompts &prompts);

// The child of `parent` with that object name. A missing control ends the run: every later step would only crash.
template <typename T> T *control(const QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// The menu item of `form` with that caption, as the user reads it; a missing one ends the run.
QAction *menuAction(const QObject *form, const QString &caption);

// Which controls the large-font check looks at, and how strictly.
struct ClipCheck {
    bool everyButton = false;   // every button, not only the flat ones
    bool pickLists = false;     // pick lists too; a pick list's own editor is the pick list's business
    bool insideWindow = false;  // each control also lies wholly inside the window
    bool wrappedLabels = false; // a word-wrapping label needs only its height for its width
};

// The visible labels, buttons and fields of `window` smaller than they need, or reaching out of it; by name.
QStringList clippedControls(QWidget *window, const ClipCheck &check = {});

// Whether a frame centred at `centre` is centred on `area`: to two pixels in all, or (with
// `eachAxis`) to two pixels across and two down.
bool isCentredOn(const QPoint &centre, const QRect &area, bool eachAxis = false);
inline bool isCentredOn(const QWidget *window, const QRect &area, bool eachAxis = false)
{
    return isCentredOn(window->frameGeometry().center(), area, eachAxis);
}

} // namespace abonentary::test

Q_DECLARE_METATYPE(abonentary::test::WindowFactory)
