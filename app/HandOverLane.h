#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>

// Runs a worker's operations on the window's thread, one at a time, and makes the worker wait
// for each. An operation travels as a queued event to the window; while operations follow
// each other quickly (a run posting its log lines), the window's thread stays in that event for
// a few milliseconds and takes the next operations straight from the lane, so that a line costs
// no wake-up of a sleeping thread. The window's thread goes back to its event loop at least
// every ServeSliceMs, as soon as the worker pauses, and at once when the window is hidden.
class THandOverLane
{
public:
    explicit THandOverLane(QWidget* window) : FWindow(window) {}
    THandOverLane(const THandOverLane&) = delete;
    THandOverLane& operator=(const THandOverLane&) = delete;

    // Called by the worker: runs the operation on the window's thread and returns when it has
    // run there, or when its event was dropped unrun (the window gone).
    void Run(const std::function<void()>& operation);

    // Window work done in small pieces while the window's thread waits for the worker's next
    // operation; returns false when nothing is left. Set before the worker starts.
    void SetIdleWork(std::function<bool()> work) { FIdleWork = std::move(work); }

    static constexpr int ServeSliceMs = 16;
    static constexpr int IdleMicroseconds = 300;

private:
    struct TUnrunGuard;

    void Serve();      // the window's thread, inside the queued event
    void RunOffered(); // the window's thread: the operation in FOperation
    void Release();    // the operation has run (or will never run)

    const QPointer<QWidget> FWindow;
    std::function<bool()> FIdleWork;
    const std::function<void()>* FOperation = nullptr; // written by the worker before it offers
    std::atomic<bool> FOffered{false};                 // an operation waits in FOperation
    std::atomic<bool> FServing{false};                 // the window's thread takes offers directly
    std::atomic<bool> FDone{false};
};
