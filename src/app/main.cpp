#include "app/application.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "ui/main/main_form.h"
#include "ui/windows.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    // Help and bad usage are answered before the window system is reached, so they work on any terminal.
    const abonentary::StartupRequest request = abonentary::parseCommandLine(arguments);
    if (request.exitCode) {
        std::fputs(request.output.toUtf8().constData(), *request.exitCode == 0 ? stdout : stderr);
        return *request.exitCode;
    }

    QApplication app(argc, argv);
    abonentary::setUpApplication(app);
    abonentary::SingleInstance instance;
    // Set before the claim: a message box of the start-up is in front as well.
    instance.setActivator(&abonentary::bringToFront);
    switch (abonentary::enterWorkingDirectory(request, instance)) {
    case abonentary::StartOutcome::HandedOver:
        return 0;
    case abonentary::StartOutcome::Failed:
        return 2;
    case abonentary::StartOutcome::Run:
        break;
    }
    abonentary::createWindows();
    abonentary::windows().Form1->show();
    const int code = QApplication::exec();
    abonentary::destroyWindows();
    return code;
}
