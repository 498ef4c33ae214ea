#include "cli/CliHost.h"

#include "base/Html.h"
#include "base/MessageColor.h"
#include "cli/BlockOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Interrupts received; written only by the signal handler.
std::atomic<int> GInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int)
{
    if (GInterrupts.fetch_add(1) > 0) {
        BlockOutput::Flush(); // the lines so far, as they would have stood without blocks
        _exit(128 + SIGINT);
    }
}

// Standard error: written at once, after the log lines before it.
void WriteError(const QByteArray& bytes)
{
    BlockOutput::Flush();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void WriteOut(const QByteArray& bytes)
{
    BlockOutput::Append(bytes.constData(), size_t(bytes.size()));
}

QByteArray AnsiColour(TMessageColor color)
{
    switch (color) {
    case clGreen:
        return "\x1b[32m";
    case clBlue:
        return "\x1b[34m";
    case clRed:
        return "\x1b[31m";
    default:
        return {};
    }
}

} // namespace

QString ColorName(TMessageColor color)
{
    switch (color) {
    case clGreen:
        return QStringLiteral("green");
    case clBlue:
        return QStringLiteral("blue");
    case clRed:
        return QStringLiteral("red");
    default:
        return QStringLiteral("black");
    }
}

QByteArray LogLineToJson(const QString& markup, TMessageColor color)
{
    const QJsonObject line{
        {QStringLiteral("text"), MarkupToPlainText(markup)},
        {QStringLiteral("color"), ColorName(color)},
        {QStringLiteral("markup"), markup},
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

TCliHost::TCliHost(const QString& firstRowText, TStyle style) : FFirstRowText(firstRowText), FStyle(style) {}

void TCliHost::InstallInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void TCliHost::RunStarted()
{
    FLogLines.clear();
}

void TCliHost::RunFinished()
{
    FImportingRows = false;
    FProgressActive = false;
    ClearProgress();
    BlockOutput::Flush();
}

void TCliHost::PostMessageLine(const QString& text, TMessageColor color)
{
    if (FStyle.KeepLog)
        FLogLines += BuildLogLine(text, color);

    ClearProgress();
    FLine.clear();
    if (FStyle.Json) {
        FLine += LogLineToJson(text, color);
    } else {
        const QByteArray colour = FStyle.Colour ? AnsiColour(color) : QByteArray();
        FLine += colour;
        FLine += MarkupToPlainText(text).toUtf8();
        if (!colour.isEmpty())
            FLine += "\x1b[0m";
    }
    FLine += '\n';
    WriteOut(FLine);
    // Only the lines of the rows come in quick succession; any other line may be followed by
    // a wait (connecting, the commit), so it is written at once.
    if (!FImportingRows)
        BlockOutput::Flush();
    if (FProgressActive)
        DrawProgress();
}

void TCliHost::PostErrorBox(const QString& text)
{
    ClearProgress();
    WriteError(MarkupToPlainText(text).toUtf8() + '\n');
    if (FProgressActive)
        DrawProgress();
}

QString TCliHost::ReadFirstRowText()
{
    return FFirstRowText;
}

bool TCliHost::IsStopRequested()
{
    return GInterrupts.load() > 0;
}

void TCliHost::PostProgress(int rowsDone, int rowsTotal)
{
    FImportingRows = rowsDone < rowsTotal;
    if (!FStyle.ProgressBar)
        return;
    FRowsDone = rowsDone;
    FRowsTotal = rowsTotal;
    FProgressActive = rowsDone < rowsTotal;
    if (FProgressActive)
        DrawProgress();
    else
        ClearProgress();
}

void TCliHost::ClearProgress()
{
    if (!FProgressShown)
        return;
    WriteError("\r\x1b[K");
    FProgressShown = false;
}

void TCliHost::DrawProgress()
{
    constexpr int KWidth = 40;
    const int filled = FRowsTotal > 0 ? int(qint64(KWidth) * FRowsDone / FRowsTotal) : 0;
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(KWidth - filled, '-');
    WriteError("\r[" + bar + "] " + QByteArray::number(FRowsDone) + '/' + QByteArray::number(FRowsTotal) +
               "\x1b[K");
    FProgressShown = true;
}
