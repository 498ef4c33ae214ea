#include "app/HandOverLane.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// One step of a short busy wait on another core.
inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

// Held only by the queued event: releases the worker when the event is destroyed unrun.
struct THandOverLane::TUnrunGuard
{
    explicit TUnrunGuard(THandOverLane& lane) : Lane(lane) {}
    TUnrunGuard(const TUnrunGuard&) = delete;
    TUnrunGuard& operator=(const TUnrunGuard&) = delete;
    ~TUnrunGuard()
    {
        if (!Ran)
            Lane.Release();
    }

    THandOverLane& Lane;
    bool Ran = false;
};

void THandOverLane::Run(const std::function<void()>& operation)
{
    FOperation = &operation;
    FDone.store(false);
    FOffered.store(true);
    // A serving window's thread takes the offer itself; otherwise the offer is withdrawn and
    // sent as an event. Both sides take it with exchange, so exactly one of them runs it.
    if (!FServing.load() && FOffered.exchange(false)) {
        QMetaObject::invokeMethod(
            FWindow.data(),
            [this, guard = std::make_shared<TUnrunGuard>(*this)]() {
                guard->Ran = true;
                RunOffered();
                Serve();
            },
            Qt::QueuedConnection);
    }
    // The window's thread usually answers within microseconds: wait actively for a moment,
    // sleep only after that.
    const auto spinUntil = TClock::now() + std::chrono::microseconds(200);
    while (!FDone.load(std::memory_order_acquire) && TClock::now() < spinUntil)
        SpinPause();
    FDone.wait(false, std::memory_order_acquire);
}

void THandOverLane::Serve()
{
    FServing.store(true);
    const auto sliceEnd = TClock::now() + std::chrono::milliseconds(ServeSliceMs);
    auto lastWork = TClock::now();
    while (FWindow && FWindow->isVisible()) {
        if (FOffered.exchange(false)) {
            // What the worker queued for the window before this offer (its progress) comes
            // first, as it would through the event loop.
            QCoreApplication::sendPostedEvents(FWindow.data(), QEvent::MetaCall);
            RunOffered();
            lastWork = TClock::now();
            if (lastWork >= sliceEnd)
                break;
            continue;
        }
        if (TClock::now() - lastWork > std::chrono::microseconds(IdleMicroseconds))
            break;
        if (!FIdleWork || !FIdleWork())
            SpinPause();
    }
    FServing.store(false);
    // An offer made while the window's thread was leaving, before the worker could see it go.
    if (FOffered.exchange(false)) {
        if (!FWindow) {
            Release(); // as for an event dropped unrun
            return;
        }
        QCoreApplication::sendPostedEvents(FWindow.data(), QEvent::MetaCall);
        RunOffered();
    }
}

void THandOverLane::RunOffered()
{
    (*FOperation)();
    Release();
}

void THandOverLane::Release()
{
    FDone.store(true, std::memory_order_release);
    FDone.notify_one();
}
