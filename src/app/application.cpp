#include "app/application.h"

#include "ui/main/main_form.h"
#include "ui/windows.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace abonentary {

bool installRussianTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QApplication::installTranslator(translator);
}

void setUpApplication(QApplication &app)
{
    // No display name: Qt would append it to every window's and message box's caption.
    QApplication::setApplicationName(u"abonentary"_s);
    // Ties the windows to the installed menu entry, so that a Wayland desktop shows its name and icon.
    QGuiApplication::setDesktopFileName(u"org.example.abonentary"_s);
    if (QFile::exists(u":/icons/abonentary.svg"_s))
        QApplication::setWindowIcon(QIcon(u":/icons/abonentary.svg"_s));
    QLocale::setDefault(QLocale(QLocale::Russian));
    installRussianTranslations(app);
}

bool bringToFront()
{
    QWidget *main = windows().Form1;
    if (main && main->isMinimized())
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    QWidget *top = QApplication::activeModalWidget();
    if (!top)
        top = main;
    if (!top || !top->isVisible())
        return false;
    top->raise();
    top->activateWindow();
    return true;
}

} // namespace abonentary
