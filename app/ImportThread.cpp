#include "app/ImportThread.h"

#include "app/Form1.h"
#include "worker/ImportRun.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::atomic<int> LiveWorkers{0};

// Releases a waiting worker when the hand-over has run, or when its event was dropped
// unrun (the window gone), so that the worker never waits for an event that will not come.
struct THandOverDone
{
    std::atomic<bool> Done{false};
    void Release()
    {
        Done.store(true, std::memory_order_release);
        Done.notify_one();
    }
};

class THandOverGuard
{
public:
    explicit THandOverGuard(std::shared_ptr<THandOverDone> state) : State(std::move(state)) {}
    THandOverGuard(const THandOverGuard&) = delete;
    THandOverGuard& operator=(const THandOverGuard&) = delete;
    ~THandOverGuard() { State->Release(); }

    const std::shared_ptr<THandOverDone> State;
};

// Runs the operation on the window's thread and returns when it has run there. The window's
// thread usually answers within microseconds, so the worker first waits for it actively for
// a moment, and sleeps only after that: a wake-up per log line would cost more than the line.
template <typename F> void HandOver(F&& operation)
{
    const auto state = std::make_shared<THandOverDone>();
    // Only the event holds the guard: it goes with the event, run or not.
    QMetaObject::invokeMethod(
        Form1,
        [guard = std::make_shared<THandOverGuard>(state), &operation]() {
            operation();
            guard->State->Release();
        },
        Qt::QueuedConnection);
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (!state->Done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    state->Done.wait(false, std::memory_order_acquire);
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
    // Only values travel; the worker need not wait for the bar. A few hundred steps are all
    // that a thin bar can show, so the others are not sent.
    const int step = std::max(1, rowsTotal / 500);
    if (rowsDone % step != 0 && rowsDone != rowsTotal)
        return;
    QMetaObject::invokeMethod(
        Form1, [rowsDone, rowsTotal]() { Form1->ShowProgress(rowsDone, rowsTotal); }, Qt::QueuedConnection);
}
