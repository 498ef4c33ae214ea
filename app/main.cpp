/*
 * Prepares the application, then shows the window and runs its event loop under RunGuarded.
 * EndProgramIfRunActive comes before the delete, which must not meet a worker still running.
 */
#include "app/AppDialogs.h"
#include "app/Form1.h"
#include "app/PasswordSource.h"
#include "app/Startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("verlomant-import"));
    PrepareApplication(application);

    RunGuarded(nullptr, []() {
        TKeychainPasswordSource passwords;
        Form1 = new TForm1(&passwords);
        Form1->show();
        QApplication::exec();
    });

    EndProgramIfRunActive();
    delete Form1;
    Form1 = nullptr;
    return 0;
}
