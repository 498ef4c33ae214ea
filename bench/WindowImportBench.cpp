// window_import_bench WORKBOOK DBFILE: one import run in the window, as an operator starts
// it: the workbook and "sqlite:DBFILE" typed in, Start pressed, the question answered Yes.
// Prints the seconds from the Start press until the window is idle again, for bench/run.sh,
// which times the whole process beside the command line's. Runs offscreen unless a platform
// is set. Exits 1 when the run showed an error box.

#include "app/Form1.h"
#include "app/ImportThread.h"
#include "app/Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    PrepareApplication(application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: window_import_bench WORKBOOK DBFILE\n", stderr);
        return 2;
    }

    Form1 = new TForm1();
    Form1->show();
    Form1->source1->setText(arguments[1]);
    Form1->eServer->setText(QStringLiteral("sqlite:") + arguments[2]);

    // The operator: Yes to the question, OK to an error box (remembered).
    QString error;
    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&error]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
        } else {
            error = box->text();
            box->accept();
        }
    });
    operatorTimer.start(20);

    QElapsedTimer timer;
    bool started = false;
    double seconds = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        if (Form1->bh_StartStop->Tag() == 1)
            started = true;
        else if (started && TImportThread::LiveCount() == 0) {
            seconds = double(timer.nsecsElapsed()) / 1e9;
            QApplication::quit();
        }
    });
    watch.start(5);
    QTimer::singleShot(0, [&timer]() {
        timer.start();
        Form1->bh_StartStopClick();
    });
    QApplication::exec();

    std::printf("lines %d\nwindow seconds %.6f\n", int(Form1->Messages->Count()), seconds);
    delete Form1;
    Form1 = nullptr;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "the run failed: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
