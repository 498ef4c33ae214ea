#pragma once

#include "app/HandOverLane.h"
#include "base/MessageColor.h"
#include "worker/RunHost.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

class TDbConnection;
class TImportRun;

// The worker of one run from the window: a thread that runs the core's import run with itself
// as the run's host. Every host call is handed to the window's thread (Form1) and waits there
// until it has been done (app/HandOverLane.h); the window only configures the worker before
// Resume and afterwards only raises its stop flag (Terminate). Created not running and without
// a parent; with free-on-terminate on, the object is deleted after its run, and nobody else
// deletes it.
class TImportThread : public QThread, public TRunHost
{
    Q_OBJECT

public:
    // The thread is always created not running; Resume starts it.
    TImportThread();
    ~TImportThread() override;

    // Settings, written by the window before Resume.
    TDbConnection& Connection();
    void SetFileName(const QString& fileName);
    QString FileName() const;
    void SetFreeOnTerminate(bool freeOnTerminate);

    void Resume();
    // Raises the stop flag; the run notices it at its next check. Never waits.
    void Terminate();

    // Workers whose object still exists (created and not yet deleted), over the whole program.
    static int LiveCount();

    // The operations run on the window's thread, each while the worker waits.
    void ShowStarted();
    void ShowFinished();
    void ShowMessageLine();
    void ShowErrorBox();

    // TRunHost, called on the worker's own thread.
    void RunStarted() override;
    void RunFinished() override;
    void PostMessageLine(const QString& text, TMessageColor color) override;
    void PostErrorBox(const QString& text) override;
    QString ReadFirstRowText() override;
    bool IsStopRequested() override;
    void PostProgress(int rowsDone, int rowsTotal) override;

protected:
    void run() override;

private:
    std::unique_ptr<TImportRun> FRun; // created with the worker, destroyed on its thread
    THandOverLane FLane;              // the hand-over of every host call to the window's thread
    QString FMessageText;             // the message being handed to the window's thread
    TMessageColor FMessageColor = clBlack;
    int FMessageIndex = -1; // index of the log line that ShowMessageLine added last
    std::atomic<bool> FStopFlag{false};
    bool FFreeOnTerminate = false;
};
