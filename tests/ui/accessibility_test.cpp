#include "core/phone_book_store.h"
#include "support/ui_test_support.h"
#include "ui/about/about_form.h"
#include "ui/addred/addred_form.h"
#include "ui/global/global_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/application.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/application_title.h"

#include <QAbstractScrollArea>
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

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void everyControlHasAName_data();
    void everyControlHasAName();
    void windowsKeepTheirCaptions_data();
    void windowsKeepTheirCaptions();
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

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
