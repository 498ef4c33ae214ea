#pragma once

#include "worker/RunHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The run's host on a terminal: log lines go to standard output (plain text, coloured on a
// terminal, or one JSON object per line) in blocks (cli/BlockOutput.h), written out by the
// end of the run at the latest; the error box goes to standard error, and so does a progress
// bar while rows are imported, when it is a terminal.
class TCliHost : public TRunHost
{
public:
    struct TStyle
    {
        bool Json = false;
        bool Colour = false;      // ANSI colours on standard output
        bool ProgressBar = false; // a progress bar on standard error
        bool KeepLog = false;     // keep the log's lines for LogLines (the HTML report)
    };

    TCliHost(const QString& firstRowText, TStyle style);

    void RunStarted() override;
    void RunFinished() override;
    void PostMessageLine(const QString& text, TMessageColor color) override;
    void PostErrorBox(const QString& text) override;
    QString ReadFirstRowText() override;
    bool IsStopRequested() override;
    void PostProgress(int rowsDone, int rowsTotal) override;

    // The log as the window stores it (one markup line per message), for the HTML report;
    // empty unless the style keeps the log.
    const QStringList& LogLines() const { return FLogLines; }

    // From now on the first SIGINT raises the stop flag and a second one ends the process
    // at once, without committing.
    static void InstallInterruptHandler();

private:
    void ClearProgress();
    void DrawProgress();

    QString FFirstRowText;
    TStyle FStyle;
    QStringList FLogLines;
    QByteArray FLine;            // the line being written, reused
    bool FImportingRows = false; // between the first and the last row's progress
    bool FProgressShown = false;
    bool FProgressActive = false;
    int FRowsDone = 0;
    int FRowsTotal = 0;
};

// Appends one log line as a compact JSON object, {"color":...,"markup":...,"text":...},
// byte for byte as QJsonDocument writes it, without building one.
void AppendLogLineJson(QByteArray& out, const QString& markup, TMessageColor color);
// "black", "green", "blue" or "red".
QString ColorName(TMessageColor color);
