#include "support/windows/window_test_support.h"

#include "core/query.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/search_panel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace abonentary::test {

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(character.toUpper().unicode()), QString(character),
                            Qt::NoModifier);
}

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

void pressKeyIn(QWidget *widget, Qt::Key key)
{
    widget->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == widget || widget->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), key);
}

void focusAndPress(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    widget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), widget);
    QTest::keyClick(widget, key, modifiers);
}

bool showAndWait(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowActive(window);
}

void closeActiveModal()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

bool searching(const QObject *window)
{
    const QList<SearchPanel *> panels = window->findChildren<SearchPanel *>();
    const QList<Query *> queries = window->findChildren<Query *>();
    return std::ranges::any_of(panels, &SearchPanel::isSearching) || std::ranges::any_of(queries, &Query::isSearching);
}

void recordPrompts(RecordingPrompts &prompts)
{
    prompts.clear();
    setPrompts(&prompts);
}

QAction *menuAction(const QObject *form, const QString &caption)
{
    for (QAction *action : form->findChildren<QAction *>()) {
        if (!action->isSeparator() && QString(action->text()).remove(u'&') == caption)
            return action;
    }
    qFatal("no menu item %s", qPrintable(caption));
}

namespace {

// A control in a scroll area may lie beyond the window: the area scrolls to it.
bool insideScrollArea(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(up))
            return true;
    }
    return false;
}

} // namespace

QStringList clippedControls(QWidget *window, const ClipCheck &check)
{
    QStringList clipped;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (check.pickLists && qobject_cast<QComboBox *>(widget->parentWidget()))
            continue;
        // A line edit's own buttons are placed and sized by the line edit.
        if (qobject_cast<QLineEdit *>(widget->parentWidget()))
            continue;
        const bool button = check.everyButton ? qobject_cast<QAbstractButton *>(widget) != nullptr
                                              : qobject_cast<FlatButton *>(widget) != nullptr;
        if (!widget->isVisible() || !(qobject_cast<QLabel *>(widget) || button || qobject_cast<QLineEdit *>(widget) ||
                                      (check.pickLists && qobject_cast<QComboBox *>(widget))))
            continue;
        const QSize needed = widget->minimumSizeHint();
        const auto *label = qobject_cast<QLabel *>(widget);
        const int height =
            check.wrappedLabels && label && label->wordWrap() ? label->heightForWidth(label->width()) : needed.height();
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        if (widget->width() < needed.width() || widget->height() < height)
            clipped.append(name);
        else if (check.insideWindow && !insideScrollArea(widget, window) &&
                 !window->rect().contains(QRect(widget->mapTo(window, QPoint()), widget->size())))
            clipped.append(name + QStringLiteral(" (outside)"));
    }
    return clipped;
}

bool isCentredOn(const QPoint &centre, const QRect &area, bool eachAxis)
{
    const QPoint offset = centre - area.center();
    return eachAxis ? qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2 : offset.manhattanLength() <= 2;
}
} // namespace abonentary::test
