#include "app/AppDialogs.h"
#include "app/Form1.h"
#include "app/ImportThread.h"
#include "app/PasswordSource.h"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("verlomant-import"));

    RunGuarded(nullptr, []() {
        TKeychainPasswordSource passwords;
        Form1 = new TForm1(&passwords);
        Form1->show();
        QApplication::exec();
    });

    // A run still under way when the window has closed is neither awaited nor committed: the
    // process ends here and the database rolls back the open transaction when the connection
    // drops. Destroying the running thread, or what it still uses, would abort instead.
    if (TImportThread::LiveCount() > 0) {
        std::fflush(nullptr);
        _exit(0);
    }
    delete Form1;
    Form1 = nullptr;
    return 0;
}
