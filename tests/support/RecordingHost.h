#pragma once

#include "worker/RunHost.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

// A run host for tests: records every line, error box and progress report.
class TRecordingHost : public TRunHost
{
public:
    struct TLine
    {
        QString Text;
        TMessageColor Color;
    };

    void RunStarted() override;
    void RunFinished() override;
    void PostMessageLine(const QString& text, TMessageColor color) override;
    void PostErrorBox(const QString& text) override;
    QString ReadFirstRowText() override;
    bool IsStopRequested() override;
    void PostProgress(int rowsDone, int rowsTotal) override;

    // Texts of the recorded lines, in order.
    QStringList Texts() const;
    // The stored log lines, as the window would hold them.
    QStringList LogLines() const;

    std::vector<TLine> Lines;
    QStringList ErrorBoxes;
    QString FirstRowText = QStringLiteral("1");
    int FirstRowReads = 0;
    std::atomic<bool> StopFlag{false};
    int Started = 0;
    int Finished = 0;
    std::vector<std::pair<int, int>> Progress;
    // Called after each recorded line; lets a test raise the stop flag at a chosen moment.
    std::function<void(const TLine&)> OnLine;
};
