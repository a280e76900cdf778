// Every window of the program fits the screen it opens on, and nothing in it is cut: no clipped label or
// button, no field narrower than what it is for. ctest runs this on small screens (800 × 600, 1024 × 768),
// each also at twice the scale, through the offscreen platform's screen configuration.

#include "core/contact_import.h"
#include "core/phone_book_store.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/about/about_form.h"
#include "ui/addred/addred_form.h"
#include "ui/global/global_form.h"
#include "ui/kniga/import_preview_dialog.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "app/application.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/print/print_commands.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/platform.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/secondary_form.h"
#include "ui/windows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// What one look at a shown window found.
struct Fit {
    QString window;
    QRect frame;
    QRect available;
    QStringList clipped;
    QStringList narrowFields;
};

// How wide a part of `text` a line edit shows, measured by the line edit itself rather than by the
// arithmetic the windows size it with: typed in with the cursor after it, the text scrolls only when
// the field's room is too small, and the cursor then stops at the room's end. The placeholder is cut
// at the same room. The field's own text comes back after.
int shownWidth(QLineEdit *edit, const QString &text)
{
    const QSignalBlocker quiet(edit);
    const QString kept = edit->text();
    edit->clear();
    // The line edit scrolls its text as it paints it.
    edit->repaint();
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->setText(text);
    edit->end(false);
    edit->repaint();
    const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->setText(kept);
    return end - start;
}

// Line edits narrower than `chars` average characters of their font (`wide` names those that want
// more than the default), or narrower than a placeholder shown that no tool-tip repeats.
QStringList narrowFields(QWidget *window, const std::map<QString, int> &wide)
{
    constexpr int DefaultChars = 3;
    QStringList narrow;
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        // A pick list's editor is the pick list's; Qt's own fields (the print preview's page number,
        // unnamed) take what they hold.
        if (!edit->isVisible() || qobject_cast<QComboBox *>(edit->parentWidget()) || edit->objectName().isEmpty())
            continue;
        const QFontMetrics metrics = edit->fontMetrics();
        const auto found = wide.find(edit->objectName());
        const int chars = found == wide.end() ? DefaultChars : found->second;
        // A text longer than the field, to see how much of it shows.
        const int wanted = chars * metrics.averageCharWidth();
        if (const int shown = shownWidth(edit, QString(chars * 4, u'm')); shown < wanted)
            narrow.append(u"%1 (%2 px of text, %3 wanted)"_s.arg(edit->objectName()).arg(shown).arg(wanted));
        const QString placeholder = edit->placeholderText();
        if (edit->text().isEmpty() && !placeholder.isEmpty() && !edit->toolTip().contains(placeholder) &&
            shownWidth(edit, placeholder) < metrics.horizontalAdvance(placeholder))
            narrow.append(u"%1 (placeholder cut)"_s.arg(edit->objectName()));
    }
    return narrow;
}

// The screenshots for the documentation, when asked for: ABONENTARY_SCREENSHOTS names the folder and
// ABONENTARY_SCREENSHOT_TAG the screen ("800x600", "scale2").
void saveScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("ABONENTARY_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents();
    const QString tag = qEnvironmentVariable("ABONENTARY_SCREENSHOT_TAG", u"shot"_s);
    window->grab().save(u"%1/%2-%3.png"_s.arg(folder, name, tag));
}

Fit measure(QWidget *window, const QString &name, const std::map<QString, int> &wide)
{
    // Painted once, so that its fields have scrolled their text.
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    Fit fit;
    fit.window = window->objectName();
    fit.frame = window->frameGeometry();
    fit.available = window->screen()->availableGeometry();
    fit.clipped = test::clippedControls(
        window, test::ClipCheck{.everyButton = true, .pickLists = true, .insideWindow = true, .wrappedLabels = true});
    // A tool bar too narrow for its buttons hides the last of them behind its extension arrow.
    for (const QToolBar *bar : window->findChildren<QToolBar *>()) {
        const auto *more = bar->findChild<QToolButton *>(u"qt_toolbar_ext_button"_s);
        if (bar->isVisible() && more && more->isVisible())
            fit.clipped.append(QString::fromLatin1(bar->metaObject()->className()) + u" (buttons hidden)"_s);
    }
    fit.narrowFields = narrowFields(window, wide);
    qInfo().noquote() << name << "frame" << fit.frame << "on" << fit.available << "size" << window->size() << "clipped"
                      << fit.clipped.join(u", "_s) << "narrow" << fit.narrowFields.join(u", "_s);
    saveScreenshot(window, name);
    return fit;
}

// Measures the modal window that `open` shows, then closes it.
Fit measureModal(const QString &name, const std::map<QString, int> &wide, const std::function<void()> &open)
{
    Fit fit;
    QTimer::singleShot(0, qApp, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        fit = measure(modal, name, wide);
        modal->close();
    });
    open();
    return fit;
}

using Opener = std::function<Fit(const QString &name)>;

// A surname or a name wants about a dozen characters; a phone number seven.
constexpr int Name = 12;
constexpr int Phone = 7;

} // namespace

Q_DECLARE_METATYPE(Opener)

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();

private:
    TForm1 *form() const { return windows().Form1; }
    Opener secondary(SecondaryForm *window, const std::map<QString, int> &wide) const;

    RecordingPrompts m_prompts;
    RecordingPlatform m_platform;
    test::ScratchWorkingDir m_workDir;
};

void WindowFitTest::initTestCase()
{
    setUpApplication(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    setPrompts(&m_prompts);
    setPlatform(&m_platform);
    QVERIFY(m_workDir.enter());
    test::copySampleFiles(m_workDir.path(), {u"basa.kvb"_s, PhoneBookFileName.toString()});
    createWindows();
    QVERIFY(test::showAndWait(form()));
    QTRY_VERIFY(!form()->isExtracting());
    qInfo().noquote() << "screen" << QGuiApplication::primaryScreen()->geometry() << "scale"
                      << QGuiApplication::primaryScreen()->devicePixelRatio() << "font" << QApplication::font().family()
                      << QApplication::font().pointSizeF() << "line height"
                      << QFontMetrics(QApplication::font()).height();
}

void WindowFitTest::cleanupTestCase()
{
    destroyWindows();
    m_workDir.leave();
}

void WindowFitTest::cleanup()
{
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

Opener WindowFitTest::secondary(SecondaryForm *window, const std::map<QString, int> &wide) const
{
    return [window, wide](const QString &name) {
        return measureModal(name, wide, [window] { window->showModalCentered(); });
    };
}

void WindowFitTest::windowFitsTheScreen_data()
{
    const Windows &w = windows();
    QTest::addColumn<Opener>("open");

    QTest::newRow("town") << Opener([this](const QString &name) {
        return measure(form(), name, {{u"Edit1"_s, Name}, {u"Edit2"_s, Phone}, {u"DirectorySearchEdit"_s, Name}});
    });
    QTest::newRow("district") << secondary(w.RaionForm, {{u"Edit1"_s, Name}, {u"Edit2"_s, Phone}});
    QTest::newRow("organizations") << secondary(w.PredForm, {{u"Edit1"_s, Name}, {u"Edit2"_s, Phone}});
    QTest::newRow("global") << secondary(w.GlobalForm, {{u"Edit1"_s, Name}, {u"Edit2"_s, Phone}});
    QTest::newRow("codes") << secondary(w.KodForm, {{u"Edit1"_s, Name}});
    QTest::newRow("phone-book") << secondary(w.KnigaForm, {{u"Edit1"_s, Name}});
    QTest::newRow("editor") << Opener([this](const QString &name) {
        return measureModal(name, {{u"Edit1"_s, Name}, {u"Edit2"_s, Name}, {u"Edit3"_s, Phone}, {u"Edit4"_s, Name}},
                            [] { windows().KnigaForm->mxFlatSpeedButton1Click(); });
    });
    QTest::newRow("about") << secondary(w.AboutForm, {});
    QTest::newRow("import-preview") << Opener([](const QString &name) {
        const ContactSource source = readContacts("Фамилия,Телефон,Адрес\nИванов Иван,2-34-56,ул. Ленина 1\n", true);
        ImportPreviewDialog preview(source, *windows().PhoneBook, u"contacts.csv"_s, windows().KnigaForm);
        return measureModal(name, {}, [&preview] { preview.exec(); });
    });
    QTest::newRow("print-preview") << Opener([this](const QString &name) {
        test::control<QLineEdit>(form(), u"Edit1"_s)->setText(u"А"_s);
        form()->mxFlatSpeedButton1Click();
        if (!QTest::qWaitFor([this] { return !test::searching(form()); }, 20000))
            return Fit{};
        form()->findChild<PrintCommands *>()->printAction()->trigger();
        QPrintPreviewDialog *preview = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (preview = form()->findChild<QPrintPreviewDialog *>()) && preview->isVisible(); }, 20000))
            return Fit{};
        const Fit fit = measure(preview, name, {});
        preview->reject();
        return fit;
    });
    QTest::newRow("search-box") << Opener([this](const QString &name) {
        auto *field = form()->findChild<QLineEdit *>(u"DirectorySearchEdit"_s);
        auto *results = form()->findChild<QTreeWidget *>(u"DirectorySearchResults"_s);
        field->setText(u"ЛЕН"_s);
        if (!QTest::qWaitFor([results] { return results->isVisible() && results->topLevelItemCount() > 0; }, 20000))
            return Fit{};
        const Fit fit = measure(form(), name, {{u"Edit1"_s, Name}, {u"Edit2"_s, Phone}});
        field->clear();
        return fit;
    });
}

void WindowFitTest::windowFitsTheScreen()
{
    QFETCH(Opener, open);
    const Fit fit = open(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!fit.window.isEmpty(), "the window did not open");
    QVERIFY2(fit.available.contains(fit.frame), qPrintable(u"%1: frame %2×%3 at %4,%5 on %6×%7"_s.arg(fit.window)
                                                               .arg(fit.frame.width())
                                                               .arg(fit.frame.height())
                                                               .arg(fit.frame.x())
                                                               .arg(fit.frame.y())
                                                               .arg(fit.available.width())
                                                               .arg(fit.available.height())));
    QVERIFY2(fit.clipped.isEmpty(), qPrintable(fit.clipped.join(u", "_s)));
    QVERIFY2(fit.narrowFields.isEmpty(), qPrintable(fit.narrowFields.join(u", "_s)));
}

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
