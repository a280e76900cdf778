#include "support/ui_test_support.h"

#include "ui/shell/prompts.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QTest>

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

void recordPrompts(RecordingPrompts &prompts)
{
    prompts.clear();
    setPrompts(&prompts);
}

bool ScratchWorkingDir::enter()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    m_previous = QDir::currentPath();
    return QDir::setCurrent(m_dir->path());
}

QString ScratchWorkingDir::filePath(const QString &name) const
{
    return QDir(path()).filePath(name);
}

void ScratchWorkingDir::leave()
{
    if (!m_previous.isEmpty())
        QDir::setCurrent(m_previous);
    m_previous.clear();
    m_dir.reset();
}

} // namespace abonentary::test
