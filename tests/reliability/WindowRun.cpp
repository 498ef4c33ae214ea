/*
 * Sets up one QApplication per process and drives an import through Form1, which must already
 * exist, by clicking its button and pumping events.
 */
#include "WindowRun.h"

#include "app/Form1.h"
#include "app/ImportThread.h"
#include "app/Startup.h"
#include "tests/app/TestConfigHome.h"

#include <QApplication>
#include <QElapsedTimer>

void EnsureWindowApplication()
{
    // Must come before the QApplication, which reads the variable when it is built. A platform
    // already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_reliability_window";
    static char* argv[] = {name, nullptr};
    static TTestConfigHome configHome; // before anything can read the configuration
    if (!QApplication::instance())
        PrepareApplication(*new QApplication(argc, argv));
}

bool RunImportInWindow(int timeoutMs)
{
    Form1->bh_StartStop->click();
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    while (timer.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Tag is 0 before the run as well as after it, so a 1 must be seen first.
        started = started || Form1->bh_StartStop->Tag() == 1;
        if (started && Form1->bh_StartStop->Tag() == 0 && TImportThread::LiveCount() == 0)
            return true;
    }
    return false;
}
