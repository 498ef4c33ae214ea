#pragma once

#include "base/MessageColor.h"

#include <QString>

// Whoever drives an import run: the window's worker thread, the command line, a test.
// Every call comes from the run's own thread and returns only when the host has done it.
class TRunHost
{
public:
    virtual ~TRunHost() = default;

    // The run begins (the log is cleared, Start becomes Stop) and ends (Start is back).
    virtual void RunStarted() = 0;
    virtual void RunFinished() = 0;

    // One log line: the text is markup, outside text in it already escaped.
    virtual void PostMessageLine(const QString& text, TMessageColor color) = 0;

    // The error box; returns when the operator has closed it.
    virtual void PostErrorBox(const QString& text) = 0;

    // The current text of the first-row field, read when the run needs it.
    virtual QString ReadFirstRowText() = 0;

    // Whether the operator asked the run to stop. Must be cheap and thread-safe.
    virtual bool IsStopRequested() = 0;

    // Rows of the buffer dealt with so far (imported or skipped) during the import stage.
    virtual void PostProgress(int rowsDone, int rowsTotal) = 0;
};
