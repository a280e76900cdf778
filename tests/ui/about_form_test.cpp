#include "support/windows/window_test_support.h"
#include "ui/about/about_form.h"
#include "ui/about/help.h"
#include "ui/shell/platform.h"
#include "ui/widgets/flat_button.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include <zip.h>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// An archive of one entry packed at `time`.
void writeArchive(const QString &path, const QDateTime &time)
{
    QFile::remove(path);
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    static const char bytes[] = "table";
    zip_source_t *source = zip_source_buffer(archive, bytes, sizeof bytes, 0);
    const zip_int64_t index = zip_file_add(archive, "gphones.db", source, 0);
    QVERIFY(index >= 0);
    QCOMPARE(zip_file_set_mtime(archive, zip_uint64_t(index), time_t(time.toSecsSinceEpoch()), 0), 0);
    QVERIFY(zip_close(archive) == 0);
}

} // namespace

class AboutFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowAndPicture();
    void texts_data();
    void texts();
    void fonts_data();
    void fonts();
    void closes_data();
    void closes();
    void okButtonHasFocusAndTabReachesLinks();
    void links_data();
    void links();
    void linksAreNamedAndFocusable_data();
    void linksAreNamedAndFocusable();

    void helpOpensChmWhenPresent();
    void helpOpensOwnHelpOtherwise_data();
    void helpOpensOwnHelpOtherwise();
    void helpTwiceStartsTwice_data();
    void helpTwiceStartsTwice();
    void ownHelpRepairsAStaleCopy();
    void editionOfTheDataInUse();

private:
    QWidget *child(const char *name) const { return m_form->findChild<QWidget *>(QLatin1StringView(name)); }
    void showForm();

    RecordingPlatform m_platform;
    std::unique_ptr<TAboutForm> m_form;
    test::ScratchWorkingDir m_workDir;
};

void AboutFormTest::initTestCase()
{
    // Our own help is written to the user's folders: keep the test's copy apart.
    QStandardPaths::setTestModeEnabled(true);
}

void AboutFormTest::init()
{
    m_platform = RecordingPlatform{};
    setPlatform(&m_platform);
    QVERIFY(m_workDir.enter());
    m_form = std::make_unique<TAboutForm>();
}

void AboutFormTest::cleanup()
{
    m_form.reset();
    setPlatform(nullptr);
    m_workDir.leave();
}

void AboutFormTest::showForm()
{
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void AboutFormTest::windowAndPicture()
{
    QCOMPARE(m_form->objectName(), u"AboutForm"_s);
    QCOMPARE(m_form->windowTitle(), u"О программе и разработчиках"_s);
    QVERIFY(m_form->mxFlatPanel1 && m_form->mxFlatPanel2);
    QCOMPARE(m_form->Image1->parentWidget(), m_form->mxFlatPanel2);
    QCOMPARE(m_form->Image1->size(), QSize(250, 375));
    // The picture is drawn, not left blank: its pixels differ from one another.
    const QImage picture = m_form->Image1->pixmap().toImage();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.pixel(picture.width() / 2, 2) != picture.pixel(picture.width() / 2, picture.height() - 3));
    // The frame adds its 2-pixel border around the picture.
    showForm();
    QCOMPARE(m_form->mxFlatPanel2->size(), QSize(254, 379));
}

void AboutFormTest::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label10") << u"Label10"_s
                             << u"Электронный абонентарий г.Тавринска, района, организаций и предприятий"_s;
    QTest::newRow("Label7") << u"Label7"_s << u"Среда разработки: Qt 6 и C++20"_s;
    QTest::newRow("Label1") << u"Label1"_s << u"Автор: команда проекта «Абонентарий»"_s;
    QTest::newRow("Label4") << u"Label4"_s << u"www.example.org"_s;
    QTest::newRow("Label2") << u"Label2"_s << u"e-mail: info@example.org"_s;
    QTest::newRow("Label3") << u"Label3"_s << u"© Проект «Абонентарий», 2025–2026"_s;
    QTest::newRow("Label5") << u"Label5"_s << u"Городских телефонных номеров - 20944"_s;
    QTest::newRow("Label6") << u"Label6"_s << u"Районных телефонных номеров - 8941"_s;
    QTest::newRow("Label8") << u"Label8"_s << u"Телефонов организаций и предприятий - 4233"_s;
    QTest::newRow("Label9") << u"Label9"_s
                            << u"Совместимость: Linux (Debian 12 и новее), рабочий стол X11 или Wayland"_s;
    QTest::newRow("Label11") << u"Label11"_s
                             << u"Для нормальной работы программы ничего дополнительно устанавливать не требуется."_s;
}

void AboutFormTest::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    auto *label = m_form->findChild<QLabel *>(name);
    QVERIFY2(label, qPrintable(name));
    QCOMPARE(label->text(), text);
}

void AboutFormTest::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("red");
    QTest::newRow("Label10") << u"Label10"_s << false << false;
    QTest::newRow("Label7") << u"Label7"_s << true << false;
    QTest::newRow("Label1") << u"Label1"_s << true << false;
    QTest::newRow("Label4") << u"Label4"_s << true << true;
    QTest::newRow("Label2") << u"Label2"_s << true << true;
    QTest::newRow("Label3") << u"Label3"_s << true << false;
    QTest::newRow("Label5") << u"Label5"_s << false << false;
    QTest::newRow("Label9") << u"Label9"_s << false << false;
    QTest::newRow("Label11") << u"Label11"_s << false << false;
    QTest::newRow("OK") << u"mxFlatSpeedButton1"_s << true << false;
}

void AboutFormTest::fonts()
{
    QFETCH(QString, name);
    QFETCH(bool, bold);
    QFETCH(bool, red);
    auto *widget = m_form->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->font().bold(), bold);
    QCOMPARE(widget->palette().color(QPalette::WindowText) == QColor(Qt::red), red);
}

void AboutFormTest::closes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key"); // 0: a mouse click
    QTest::newRow("click OK") << u"mxFlatSpeedButton1"_s << 0;
    QTest::newRow("Space on OK") << u"mxFlatSpeedButton1"_s << int(Qt::Key_Space);
    QTest::newRow("Enter on OK") << u"mxFlatSpeedButton1"_s << int(Qt::Key_Return);
    QTest::newRow("Esc on OK") << u"mxFlatSpeedButton1"_s << int(Qt::Key_Escape);
    QTest::newRow("Esc on the web link") << u"Label4"_s << int(Qt::Key_Escape);
    QTest::newRow("Esc on the e-mail link") << u"Label2"_s << int(Qt::Key_Escape);
    QTest::newRow("Esc on the window") << u"AboutForm"_s << int(Qt::Key_Escape);
}

void AboutFormTest::closes()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    QWidget *widget = target == m_form->objectName() ? m_form.get() : m_form->findChild<QWidget *>(target);
    QVERIFY(widget);
    showForm();
    if (widget != m_form.get())
        widget->setFocus();
    if (key == 0)
        QTest::mouseClick(widget, Qt::LeftButton);
    else
        QTest::keyClick(widget, Qt::Key(key));
    QTRY_VERIFY(!m_form->isVisible());
    QVERIFY(m_platform.openedUrls.isEmpty());
}

void AboutFormTest::okButtonHasFocusAndTabReachesLinks()
{
    showForm();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->mxFlatSpeedButton1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Label4);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Label2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), m_form->mxFlatSpeedButton1);

    // Every showing starts on OK again. (The offscreen platform does not activate a window
    // shown again, so ask the window which of its controls holds the keyboard.)
    m_form->Label2->setFocus();
    m_form->hide();
    showForm();
    QTRY_COMPARE(m_form->focusWidget(), m_form->mxFlatSpeedButton1);
}

void AboutFormTest::links_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key"); // 0: a mouse click
    QTest::addColumn<QUrl>("target");
    const QUrl web(u"http://www.example.org"_s);
    const QUrl mail(u"mailto:info@example.org"_s);
    QTest::newRow("web, click") << u"Label4"_s << 0 << web;
    QTest::newRow("web, Enter") << u"Label4"_s << int(Qt::Key_Return) << web;
    QTest::newRow("web, Space") << u"Label4"_s << int(Qt::Key_Space) << web;
    QTest::newRow("e-mail, click") << u"Label2"_s << 0 << mail;
    QTest::newRow("e-mail, Enter") << u"Label2"_s << int(Qt::Key_Enter) << mail;
    QTest::newRow("e-mail, Space") << u"Label2"_s << int(Qt::Key_Space) << mail;
}

void AboutFormTest::links()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(QUrl, target);
    auto *link = m_form->findChild<LinkLabel *>(name);
    QVERIFY(link);
    showForm();
    link->setFocus();
    if (key == 0)
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, link->height() / 2));
    else
        QTest::keyClick(link, Qt::Key(key));
    QCOMPARE(m_platform.openedUrls, QList<QUrl>{target});
    QVERIFY(m_platform.startedPrograms.isEmpty());
    // The window stays open, and a second use opens the link again.
    QVERIFY(m_form->isVisible());
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, link->height() / 2));
    QCOMPARE(m_platform.openedUrls, (QList<QUrl>{target, target}));
    QVERIFY(m_form->isVisible());
}

void AboutFormTest::linksAreNamedAndFocusable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("hint");
    QTest::newRow("web") << u"Label4"_s << u"www.example.org"_s << u"Посетить сайт"_s;
    QTest::newRow("e-mail") << u"Label2"_s << u"e-mail: info@example.org"_s << u"Послать электронное сообщение"_s;
    QTest::newRow("OK") << u"mxFlatSpeedButton1"_s << u"OK"_s << u"Закрыть"_s;
}

void AboutFormTest::linksAreNamedAndFocusable()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    QFETCH(QString, hint);
    QWidget *widget = m_form->findChild<QWidget *>(name);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    QCOMPARE(widget->toolTip(), hint);
    QVERIFY(widget->focusPolicy() & Qt::TabFocus);
    QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
}

void AboutFormTest::helpOpensChmWhenPresent()
{
    QFile chm(u"help.chm"_s);
    QVERIFY(chm.open(QIODevice::WriteOnly));
    chm.close();
    startHelp();
    QCOMPARE(m_platform.openedUrls, QList<QUrl>{QUrl::fromLocalFile(m_workDir.filePath(u"help.chm"_s))});
    QVERIFY(m_platform.startedPrograms.isEmpty());
}

void AboutFormTest::helpOpensOwnHelpOtherwise_data()
{
    QTest::addColumn<bool>("chmFolder");
    QTest::newRow("no help.chm") << false;
    QTest::newRow("help.chm is a folder") << true;
}

void AboutFormTest::helpOpensOwnHelpOtherwise()
{
    QFETCH(bool, chmFolder);
    if (chmFolder)
        QVERIFY(QDir().mkdir(u"help.chm"_s));
    startHelp();
    QCOMPARE(m_platform.openedUrls.size(), 1);
    const QUrl url = m_platform.openedUrls.first();
    QVERIFY(url.isLocalFile());
    const QString index = url.toLocalFile();
    QCOMPARE(QFileInfo(index).fileName(), u"index.html"_s);
    // A real file the browser can open, the same as the compiled-in page, with its style sheet beside it.
    QFile page(index);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QFile compiled(u":/help/index.html"_s);
    QVERIFY(compiled.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), compiled.readAll());
    QVERIFY(QFileInfo(QFileInfo(index).dir().filePath(u"style.css"_s)).isFile());
    // It is never written into the working directory.
    QVERIFY(!QFileInfo(index).absolutePath().startsWith(m_workDir.path()));
}

void AboutFormTest::helpTwiceStartsTwice_data()
{
    QTest::addColumn<bool>("withChm");
    QTest::newRow("help.chm") << true;
    QTest::newRow("own help") << false;
}

void AboutFormTest::helpTwiceStartsTwice()
{
    QFETCH(bool, withChm);
    if (withChm) {
        QFile chm(u"help.chm"_s);
        QVERIFY(chm.open(QIODevice::WriteOnly));
    }
    startHelp();
    startHelp();
    QCOMPARE(m_platform.openedUrls.size(), 2);
    QCOMPARE(m_platform.openedUrls.at(0), m_platform.openedUrls.at(1));
}

void AboutFormTest::ownHelpRepairsAStaleCopy()
{
    const QString index = ownHelpIndex();
    QVERIFY(!index.isEmpty());
    QFile stale(index);
    QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write("old help");
    stale.close();
    startHelp();
    QFile page(index);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QFile compiled(u":/help/index.html"_s);
    QVERIFY(compiled.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), compiled.readAll());
}

void AboutFormTest::editionOfTheDataInUse()
{
    // No archive in the working directory: the edition is unknown.
    showForm();
    QCOMPARE(m_form->Label12->text(), u"Издание справочника: неизвестно"_s);
    m_form->hide();

    // Read anew at every showing: the archive of the working directory now.
    for (const QDate date : {QDate(2026, 11, 20), QDate(2027, 2, 3)}) {
        writeArchive(m_workDir.filePath(u"basa.kvb"_s), QDateTime(date, QTime(12, 0)));
        showForm();
        QCOMPARE(m_form->Label12->text(), u"Издание справочника: "_s + date.toString(u"dd.MM.yyyy"_s));
        QVERIFY(m_form->Label12->isVisible());
        QVERIFY(m_form->Label12->width() >= m_form->Label12->sizeHint().width());
        m_form->hide();
    }
}

QTEST_MAIN(AboutFormTest)
#include "about_form_test.moc"
