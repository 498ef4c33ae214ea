// The result log under a long run: a worker thread hands 65,536 lines to the window's thread
// one at a time through the import's hand-over lane, waiting for each, as the import's worker
// does; each line is appended,
// selected and scrolled into view. Prints the time per line at several log sizes.
// Run with QT_QPA_PLATFORM=offscreen (or under a display).
#include "app/HandOverLane.h"
#include "app/LogList.h"
#include "base/MessageColor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#ifndef BENCH_LINES
#define BENCH_LINES 65536
#endif

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TLogList list;
    list.resize(236, 286);
    list.show();

    constexpr int Lines = BENCH_LINES;
    constexpr int Report = 8192;
    QElapsedTimer clock;
    THandOverLane lane(&list);
    QThread* worker = QThread::create([&list, &lane]() {
        QElapsedTimer lap;
        lap.start();
        for (int i = 0; i < Lines; ++i) {
            const QString text =
                QStringLiteral("Wiersz %1: urządzenie <b>SN-%2</b> dodane").arg(i + 1).arg(i * 7);
            const TMessageColor color = i % 5 == 0 ? clBlue : clBlack;
            lane.Run([&list, &text, color]() { list.SelectLine(list.AddLine(BuildLogLine(text, color))); });
            if ((i + 1) % Report == 0) {
                std::printf("lines %6d..%6d: %7.1f us per line\n", i + 2 - Report, i + 1,
                            double(lap.nsecsElapsed()) / 1000.0 / Report);
                lap.restart();
            }
        }
    });
    QObject::connect(worker, &QThread::finished, &application, &QApplication::quit);
    clock.start();
    worker->start();
    QApplication::exec();
    worker->wait();
    std::printf("total: %.2f s for %d lines\n", double(clock.elapsed()) / 1000.0, Lines);
    delete worker;
    return 0;
}
