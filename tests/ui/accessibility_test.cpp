#include "app/application.h"
#include "core/phone_book_store.h"
#include "core/query.h"
#include "support/windows/window_test_support.h"
#include "ui/about/about_form.h"
#include "ui/addred/addred_form.h"
#include "ui/global/global_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/application_title.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::WindowFactory;

namespace {

// A window over the phone book, which goes with the window.
template <typename Window> WindowFactory phoneBookFactory()
{
    return []() -> std::unique_ptr<QWidget> {
        auto *book = new PhoneBookStore;
        auto window = std::make_unique<Window>(book);
        book->setParent(window.get());
        return window;
    };
}

// A control the keyboard reaches on its own; the parts of a compound control
// (a pick list's edit, a grid's viewport) speak through the control itself.
bool takesFocus(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    // A pick list's edit passes the focus on, but screen readers meet it as a field of its own.
    if (qobject_cast<const QComboBox *>(parent))
        return qobject_cast<const QLineEdit *>(widget) != nullptr;
    if (widget->focusPolicy() == Qt::NoFocus || widget->focusProxy())
        return false;
    if (parent && qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()))
        return false; // a viewport or scroll bar of a grid
    return true;
}

// Notes whether the search action had returned when a message box was asked.
class NoticeAfterAction : public RecordingPrompts {
public:
    bool actionReturned = false;
    bool askedBeforeReturn = false;

    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons) override
    {
        askedBeforeReturn = askedBeforeReturn || !actionReturned;
        return RecordingPrompts::ask(parent, icon, caption, text, buttons);
    }
};

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void everyControlHasAName_data();
    void everyControlHasAName();
    void windowsKeepTheirCaptions_data();
    void windowsKeepTheirCaptions();
    void searchActionReturnsBeforeTheNotice();
};

void AccessibilityTest::everyControlHasAName_data()
{
    QTest::addColumn<WindowFactory>("create");
    QTest::newRow("main") << test::windowFactory<TForm1>();
    QTest::newRow("district") << test::windowFactory<TRaionForm>();
    QTest::newRow("organizations") << test::windowFactory<TPredForm>();
    QTest::newRow("global") << test::windowFactory<TGlobalForm>();
    QTest::newRow("codes") << test::windowFactory<TKodForm>();
    QTest::newRow("phone book") << phoneBookFactory<TKnigaForm>();
    QTest::newRow("record editor") << phoneBookFactory<TAddRedForm>();
    QTest::newRow("about") << test::windowFactory<TAboutForm>();
}

// A control without a name is announced as a bare "edit" or "button".
void AccessibilityTest::everyControlHasAName()
{
    QFETCH(WindowFactory, create);
    const std::unique_ptr<QWidget> window = create();
    QStringList unnamed;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (takesFocus(widget) && test::accessibleName(widget).trimmed().isEmpty())
            unnamed.append(widget->objectName() + u" ("_s + QString::fromLatin1(widget->metaObject()->className()) +
                           u')');
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
}

void AccessibilityTest::windowsKeepTheirCaptions_data()
{
    QTest::addColumn<WindowFactory>("create");
    QTest::addColumn<QString>("caption");
    QTest::newRow("main") << test::windowFactory<TForm1>() << ApplicationTitle.toString();
    QTest::newRow("district") << test::windowFactory<TRaionForm>() << u"Справочник Тавринского района"_s;
    QTest::newRow("organizations") << test::windowFactory<TPredForm>() << u"Справочник организаций и предприятий"_s;
    QTest::newRow("global") << test::windowFactory<TGlobalForm>() << u"Глобальный поиск"_s;
    QTest::newRow("codes") << test::windowFactory<TKodForm>() << u"Коды городов Беларуси"_s;
}

// The caption the window system gets is the window's own: Qt appends the
// application's display name to every title when one is set.
void AccessibilityTest::windowsKeepTheirCaptions()
{
    QFETCH(WindowFactory, create);
    QFETCH(QString, caption);
    const std::unique_ptr<QWidget> window = create();
    window->winId();
    QCOMPARE(window->windowHandle()->title(), caption);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

// A screen reader presses "Поиск" through the button's action and waits for the call to
// return: the search runs on and the nothing-found notice comes after the action's reply.
void AccessibilityTest::searchActionReturnsBeforeTheNotice()
{
    test::ScratchWorkingDir dir;
    QVERIFY(dir.enter());
    test::copySampleFiles(dir.path(), {u"gphones.db"_s});
    NoticeAfterAction notices;
    setPrompts(&notices);
    {
        TForm1 form;
        test::control<QLineEdit>(&form, u"Edit1"_s)->setText(u"ЩЩЩЩ"_s);
        test::control<QLineEdit>(&form, u"Edit3"_s)->setText(u"НЕТ ТАКОЙ"_s);
        QAccessibleInterface *button =
            QAccessible::queryAccessibleInterface(test::control<FlatButton>(&form, u"mxFlatSpeedButton1"_s));
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name).remove(u'&'), u"Поиск"_s);
        QAccessibleActionInterface *actions = button->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

        actions->doAction(QAccessibleActionInterface::pressAction());
        notices.actionReturned = true;
        QVERIFY(notices.asked().isEmpty());
        QVERIFY(test::searching(&form));

        QTRY_COMPARE(notices.asked().size(), 1);
        QVERIFY(!notices.askedBeforeReturn);
        QCOMPARE(notices.asked().first().caption, u"Внимание!"_s);
        QCOMPARE(notices.asked().first().icon, QMessageBox::Warning);
        // The notice's OK pressed Clear.
        QCOMPARE(test::control<QLineEdit>(&form, u"Edit1"_s)->text(), QString());
        QCOMPARE(test::control<QLineEdit>(&form, u"Edit3"_s)->text(), QString());
        QVERIFY(!test::control<Query>(&form, u"Query1"_s)->isActive());
        QVERIFY(!test::searching(&form));
    }
    setPrompts(nullptr);
    dir.leave();
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
