/*
 * Stores what a run reports and answers its questions from public fields, which a test sets and
 * reads directly.
 */
#include "support/RecordingHost.h"

void TRecordingHost::RunStarted()
{
    ++Started;
    // Only the lines start afresh with each run; error boxes, progress and the counters keep
    // adding up.
    Lines.clear();
}

void TRecordingHost::RunFinished()
{
    ++Finished;
}

void TRecordingHost::PostMessageLine(const QString& text, TMessageColor color)
{
    Lines.push_back({text, color});
    // The line is stored first, so the callback already finds it in Lines.
    if (OnLine)
        OnLine(Lines.back());
}

void TRecordingHost::PostErrorBox(const QString& text)
{
    ErrorBoxes += text;
}

QString TRecordingHost::ReadFirstRowText()
{
    ++FirstRowReads;
    return FirstRowText;
}

bool TRecordingHost::IsStopRequested()
{
    return StopFlag.load();
}

void TRecordingHost::PostProgress(int rowsDone, int rowsTotal)
{
    Progress.emplace_back(rowsDone, rowsTotal);
}

QStringList TRecordingHost::Texts() const
{
    QStringList texts;
    for (const TLine& line : Lines)
        texts += line.Text;
    return texts;
}

QStringList TRecordingHost::LogLines() const
{
    QStringList lines;
    for (const TLine& line : Lines)
        lines += BuildLogLine(line.Text, line.Color);
    return lines;
}
