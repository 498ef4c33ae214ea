#include "app/ImportThread.h"

#include "app/Form1.h"
#include "worker/ImportRun.h"

#include <QMetaObject>

namespace {

std::atomic<int> LiveWorkers{0};

// Runs the operation on the window's thread and returns when it has run there.
template <typename F> void HandOver(F&& operation)
{
    QMetaObject::invokeMethod(Form1, std::forward<F>(operation), Qt::BlockingQueuedConnection);
}

} // namespace

TImportThread::TImportThread() : FRun(std::make_unique<TImportRun>(*this))
{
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
    Form1->Messages->SelectLine(FMessageIndex);
}

void TImportThread::ShowErrorBox()
{
    Form1->ShowErrorBox(FMessageText);
}

void TImportThread::RunStarted()
{
    HandOver([this]() { ShowStarted(); });
}

void TImportThread::RunFinished()
{
    HandOver([this]() { ShowFinished(); });
}

void TImportThread::PostMessageLine(const QString& text, TMessageColor color)
{
    FMessageText = text;
    FMessageColor = color;
    HandOver([this]() { ShowMessageLine(); });
}

void TImportThread::PostErrorBox(const QString& text)
{
    FMessageText = text;
    HandOver([this]() { ShowErrorBox(); });
}

QString TImportThread::ReadFirstRowText()
{
    QString text;
    HandOver([&text]() { text = Form1->edt_numer_wiersza->text(); });
    return text;
}

bool TImportThread::IsStopRequested()
{
    return FStopFlag.load();
}

void TImportThread::PostProgress(int rowsDone, int rowsTotal)
{
    // Only values travel; the worker need not wait for the bar.
    QMetaObject::invokeMethod(
        Form1, [rowsDone, rowsTotal]() { Form1->ShowProgress(rowsDone, rowsTotal); }, Qt::QueuedConnection);
}
