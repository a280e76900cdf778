#include "ui/main/application.h"
#include "ui/main/main_form.h"
#include "ui/windows.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    abonentary::setUpApplication(app);
    abonentary::createWindows();
    abonentary::windows().Form1->show();
    const int code = QApplication::exec();
    abonentary::destroyWindows();
    return code;
}
