// Closes the window in the middle of a run and ends the way the program does.
// Usage: close_during_run WORKBOOK DATABASE. Prints "closing" when it closes the window;
// exit status 0 when the process ended at once, 4 when the window never closed,
// 5 when the program would have gone on with the worker still there.
#include "BoxDriver.h"
#include "app/Form1.h"
#include "app/Startup.h"
#include "base/MessageColor.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    PrepareApplication(application);
    if (argc != 3)
        return 2;
    TBoxDriver driver;
    Form1 = new TForm1();
    Form1->source1->setText(QString::fromLocal8Bit(argv[1]));
    Form1->eServer->setText(QStringLiteral("sqlite:") + QString::fromLocal8Bit(argv[2]));
    Form1->show();

    const QString connected = BuildLogLine(QStringLiteral("Połączony"), clGreen);
    int afterConnect = -1;
    QObject::connect(Form1->Messages, &TLogList::LineAdded, [&](int index) {
        if (Form1->Messages->Lines().at(index) == connected)
            afterConnect = 0;
        else if (afterConnect >= 0 && ++afterConnect == 3) {
            std::printf("closing\n"); // left in the buffer: the end must flush it
            Form1->close();
        }
    });
    QTimer::singleShot(0, []() { Form1->bh_StartStop->click(); });
    QTimer::singleShot(60000, []() { QApplication::exit(4); });
    if (QApplication::exec() != 0)
        return 4;
    EndProgramIfRunActive();
    return 5;
}
