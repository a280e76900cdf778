/*
 * Checks what setUpApplication() leaves on the running application: its names and icon, and
 * Russian texts in Qt's own message box buttons and edit menu. The setup runs once, before the
 * cases, which just read the result and so don't depend on each other's order.
 */
#include "app/application.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void titleAndIcon();
    void standardButtonsReadRussian_data();
    void standardButtonsReadRussian();
    void editMenuReadsRussian();
};

void ApplicationTest::initTestCase()
{
    setUpApplication(*qApp);
}

void ApplicationTest::titleAndIcon()
{
    // No display name of its own: the window system would get it appended to every
    // caption ("Подтверждение — Абонентарий // Версия 4.2").
    QCOMPARE(QApplication::applicationDisplayName(), QApplication::applicationName());
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(QGuiApplication::desktopFileName(), u"org.example.abonentary"_s);
}

void ApplicationTest::standardButtonsReadRussian_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("Yes") << QMessageBox::Yes << u"Да"_s;
    QTest::newRow("No") << QMessageBox::No << u"Нет"_s;
}

void ApplicationTest::standardButtonsReadRussian()
{
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(QString, text);
    QMessageBox box(QMessageBox::Question, u"Подтверждение"_s, u"?"_s, QMessageBox::Yes | QMessageBox::No);
    // The ampersand that marks a mnemonic is dropped so that the word alone is compared.
    QCOMPARE(box.button(button)->text().remove(u'&'), text);
}

void ApplicationTest::editMenuReadsRussian()
{
    QLineEdit edit;
    // createStandardContextMenu() hands ownership to the caller, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Action texts can carry a mnemonic and, after a tab, a shortcut: "&Вставить\tCtrl+V" becomes
    // "Вставить".
    for (const QAction *action : menu->actions())
        texts.append(action->text().remove(u'&').section(u'\t', 0, 0));
    QVERIFY2(texts.contains(u"Вставить"_s), qPrintable(texts.join(u", "_s)));
    QVERIFY2(texts.contains(u"Выделить всё"_s), qPrintable(texts.join(u", "_s)));
}

QTEST_MAIN(ApplicationTest)
#include "application_test.moc"
