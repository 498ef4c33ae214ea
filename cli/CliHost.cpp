/*
 * Shows an import run on the command line: log lines go to standard output through BlockOutput, as
 * text or JSON, while errors and the progress bar go to standard error. Both streams may share one
 * terminal, so the bar is wiped before other output and drawn again after it, and gathered lines
 * are flushed before anything reaches standard error. PostProgress sets the state that decides
 * whether a log line may wait in the block. An interrupt only raises a count, which the run reads
 * through IsStopRequested.
 */
#include "cli/CliHost.h"

#include "base/Html.h"
#include "base/MessageColor.h"
#include "cli/BlockOutput.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Interrupts received; written only by the signal handler.
std::atomic<int> GInterrupts{0};
// A lock inside the atomic could deadlock when the signal handler interrupts its holder.
static_assert(std::atomic<int>::is_always_lock_free);

// The first interrupt only leaves its count for IsStopRequested; fetch_add returns the old value,
// so the second one ends the process at once. _exit runs no exit handlers and flushes no stdio
// buffers, neither of which is allowed in a signal handler.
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

// An empty result means the terminal's own colour, and PostMessageLine then leaves out the reset
// sequence too.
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

char HexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

char* PutUnicodeEscape(char* out, char16_t unit)
{
    *out++ = '\\';
    *out++ = 'u';
    *out++ = HexDigit(unit >> 12);
    *out++ = HexDigit((unit >> 8) & 0xF);
    *out++ = HexDigit((unit >> 4) & 0xF);
    *out++ = HexDigit(unit & 0xF);
    return out;
}

// A JSON string, quoted, as Qt's JSON writer spells it: the escapes of quote, backslash and
// control characters, other characters as UTF-8, a lone surrogate as \uXXXX. Written through
// a pointer into room made once: at most six bytes for each UTF-16 unit, and the quotes.
void AppendJsonString(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + 6 * text.size() + 2);
    char* p = out.data() + start;
    *p++ = '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *p++ = char(c);
        } else if (c < 0x80) {
            *p++ = '\\';
            switch (c) {
            case u'"':
                *p++ = '"';
                break;
            case u'\\':
                *p++ = '\\';
                break;
            case u'\b':
                *p++ = 'b';
                break;
            case u'\f':
                *p++ = 'f';
                break;
            case u'\n':
                *p++ = 'n';
                break;
            case u'\r':
                *p++ = 'r';
                break;
            case u'\t':
                *p++ = 't';
                break;
            default:
                // The backslash is already written, so the escape starts one byte back and
                // overwrites it.
                p = PutUnicodeEscape(p - 1, c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The pair takes both units, hence the ++i: D83D DE00 is U+1F600 and becomes F0 9F 98
            // 80.
            const char32_t code = QChar::surrogateToUcs4(c, text[++i].unicode());
            *p++ = char(0xF0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3F));
            *p++ = char(0x80 | ((code >> 6) & 0x3F));
            *p++ = char(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            p = PutUnicodeEscape(p, c);
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    // Cuts off the unused part of the worst-case room.
    out.truncate(p - out.constData());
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

// Adds no newline. Line breaks inside the strings are escaped, so each object stays on one output
// line.
void AppendLogLineJson(QByteArray& out, const QString& markup, TMessageColor color)
{
    // The keys in the order Qt's writer puts them: sorted.
    out.append("{\"color\":");
    AppendJsonString(out, ColorName(color));
    out.append(",\"markup\":");
    AppendJsonString(out, markup);
    out.append(",\"text\":");
    AppendJsonString(out, MarkupToPlainText(markup));
    out.append('}');
}

TCliHost::TCliHost(const QString& firstRowText, TStyle style) : FFirstRowText(firstRowText), FStyle(style) {}

void TCliHost::InstallInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Restartable system calls interrupted by the first signal carry on instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void TCliHost::RunStarted()
{
    FLogLines.clear();
}

void TCliHost::RunFinished()
{
    // A run that stops before its last row leaves both flags set, so they are reset here.
    // ClearProgress flushes only when a bar is shown, hence the flush of its own below.
    FImportingRows = false;
    FProgressActive = false;
    ClearProgress();
    BlockOutput::Flush();
}

void TCliHost::PostMessageLine(const QString& text, TMessageColor color)
{
    if (FStyle.KeepLog)
        FLogLines += BuildLogLine(text, color);

    // With a bar on screen, this and the redraw below both go through WriteError, which flushes,
    // so lines gather in the block only when no bar is drawn.
    ClearProgress();
    FLine.clear();
    if (FStyle.Json) {
        AppendLogLineJson(FLine, text, color);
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

// The count is never set back, so once true this stays true for the rest of the process.
bool TCliHost::IsStopRequested()
{
    return GInterrupts.load() > 0;
}

void TCliHost::PostProgress(int rowsDone, int rowsTotal)
{
    // Set even when no bar is wanted, because PostMessageLine's flushing depends on it. At 10 of
    // 10 rows, or 0 of 0, it is false and lines are written at once again.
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

// FProgressShown tells whether a bar is on screen, FProgressActive whether one should come back
// after other output. The sequence returns to the line's start and erases to its end.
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
    // The 64-bit product cannot overflow at large row counts, and a total of zero is not divided
    // by. 3 of 8 rows give 40 * 3 / 8 = 15 marks and 25 dashes.
    const int filled = FRowsTotal > 0 ? int(qint64(KWidth) * FRowsDone / FRowsTotal) : 0;
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(KWidth - filled, '-');
    // No newline is written, so the next \r draws over this bar; the final erase removes what a
    // longer one left behind.
    WriteError("\r[" + bar + "] " + QByteArray::number(FRowsDone) + '/' + QByteArray::number(FRowsTotal) +
               "\x1b[K");
    FProgressShown = true;
}
