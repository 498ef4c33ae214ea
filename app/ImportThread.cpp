/*
 * Runs one import on its own thread and passes the run's calls to the window. Host calls that
 * change or read the window go through FLane, which blocks the worker until the window's thread
 * has done them; progress is merely queued. Since the worker waits, the message fields need no
 * lock.
 */
#include "app/ImportThread.h"

#include "app/Form1.h"
#include "worker/ImportRun.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>

namespace {

// Atomic because it may be read while workers come and go.
std::atomic<int> LiveWorkers{0};

} // namespace

TImportThread::TImportThread() : FRun(std::make_unique<TImportRun>(*this)), FLane(Form1)
{
    // The log measures its new lines while the worker imports the next row.
    FLane.SetIdleWork([]() { return Form1->Messages->MeasurePendingLine(); });
    ++LiveWorkers;
}

TImportThread::~TImportThread()
{
    --LiveWorkers;
}

int TImportThread::LiveCount()
{
    return LiveWorkers.load();
}

TDbConnection& TImportThread::Connection()
{
    return FRun->Connection();
}

void TImportThread::SetFileName(const QString& fileName)
{
    FRun->SetFileName(fileName);
}

QString TImportThread::FileName() const
{
    return FRun->FileName();
}

void TImportThread::SetFreeOnTerminate(bool freeOnTerminate)
{
    // Without this test, setting the same value twice would connect deleteLater twice.
    if (freeOnTerminate == FFreeOnTerminate)
        return;
    FFreeOnTerminate = freeOnTerminate;
    if (freeOnTerminate)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TImportThread::Resume()
{
    start();
}

void TImportThread::Terminate()
{
    FStopFlag.store(true);
}

void TImportThread::run()
{
    // FRun is empty after the reset below, so Connection, SetFileName and FileName may be called
    // only before Resume.
    FRun->Execute();
    // The run, its connection and its buffer are released on the worker's own thread.
    FRun.reset();
}

void TImportThread::ShowStarted()
{
    Form1->bh_StartStop->SetTag(1);
    Form1->bh_StartStop->setText(QStringLiteral("Stop"));
    Form1->bh_Close->setEnabled(false);
    Form1->Messages->Clear();
    Form1->HideProgress();
}

void TImportThread::ShowFinished()
{
    Form1->bh_StartStop->SetTag(0);
    Form1->bh_StartStop->setText(QStringLiteral("Start"));
    Form1->bh_StartStop->setEnabled(true);
    Form1->bh_Close->setEnabled(true);
    Form1->HideProgress();
}

void TImportThread::ShowMessageLine()
{
    FMessageIndex = Form1->Messages->AddLine(BuildLogLine(FMessageText, FMessageColor));
    // Uses the index returned by AddLine, which keeps the newest line selected.
    Form1->Messages->SelectLine(FMessageIndex);
}

void TImportThread::ShowErrorBox()
{
    Form1->ShowErrorBox(FMessageText);
}

void TImportThread::RunStarted()
{
    FLane.Run([this]() { ShowStarted(); });
}

void TImportThread::RunFinished()
{
    FLane.Run([this]() { ShowFinished(); });
}

void TImportThread::PostMessageLine(const QString& text, TMessageColor color)
{
    FMessageText = text;
    FMessageColor = color;
    FLane.Run([this]() { ShowMessageLine(); });
}

void TImportThread::PostErrorBox(const QString& text)
{
    FMessageText = text;
    FLane.Run([this]() { ShowErrorBox(); });
}

QString TImportThread::ReadFirstRowText()
{
    QString text;
    // The lambda writes to a local by reference, which holds because Run returns only afterwards.
    // If the event is dropped unrun, the text stays empty.
    FLane.Run([&text]() { text = Form1->edt_numer_wiersza->text(); });
    return text;
}

bool TImportThread::IsStopRequested()
{
    return FStopFlag.load();
}

void TImportThread::PostProgress(int rowsDone, int rowsTotal)
{
    // Only values travel; the worker need not wait for the bar. A few hundred steps are all
    // that a thin bar can show, so the others are not sent.
    const int step = std::max(1, rowsTotal / 500);
    // With 2000 rows the step is 4, so rows 4, 8, 12 are sent; below 1000 rows every row is. The
    // last row is sent whatever the step, so the bar reaches its end.
    if (rowsDone % step != 0 && rowsDone != rowsTotal)
        return;
    QMetaObject::invokeMethod(
        Form1, [rowsDone, rowsTotal]() { Form1->ShowProgress(rowsDone, rowsTotal); }, Qt::QueuedConnection);
}
