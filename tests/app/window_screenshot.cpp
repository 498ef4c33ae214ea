// Runs the window on a workbook into an embedded database, answers the confirmation, waits
// for the run to end and saves a picture of the window.
// Usage: window_screenshot WORKBOOK DATABASE PNG
#include "BoxDriver.h"
#include "app/Form1.h"
#include "app/ImportThread.h"
#include "app/Startup.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    PrepareApplication(application);
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_screenshot WORKBOOK DATABASE PNG\n");
        return 2;
    }
    const QString workbook = QString::fromLocal8Bit(argv[1]);
    const QString database = QString::fromLocal8Bit(argv[2]);
    const QString picture = QString::fromLocal8Bit(argv[3]);

    TBoxDriver driver;
    Form1 = new TForm1();
    Form1->source1->setText(QDir::toNativeSeparators(workbook));
    Form1->eServer->setText(QStringLiteral("sqlite:") + database);
    Form1->show();

    bool started = false;
    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (!started) {
            started = true;
            Form1->bh_StartStop->click();
            return;
        }
        if (Form1->bh_StartStop->Tag() != 0 || TImportThread::LiveCount() != 0)
            return;
        poll.stop();
        // Let the last repaint happen before the picture is taken.
        QTimer::singleShot(300, [&]() {
            result = Form1->grab().save(picture) ? 0 : 1;
            QApplication::quit();
        });
    });
    poll.start(200);
    QTimer::singleShot(120000, []() { QApplication::exit(3); });
    const int code = QApplication::exec();
    delete Form1;
    return code != 0 ? code : result;
}
