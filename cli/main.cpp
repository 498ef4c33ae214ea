// verlomant-import-cli: the import run, unattended. Same run as the window's; only the
// host differs (cli/CliHost.h).

#include "base/Html.h"
#include "base/ImportError.h"
#include "cli/CliHost.h"
#include "cli/CliOptions.h"
#include "db/DbConnection.h"
#include "worker/HtmlReport.h"
#include "worker/ImportRun.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The numbers are promised to scripts in CliUsageText, so both have to change together.
enum TExitStatus
{
    esSuccess = 0,
    esFailed = 1,
    esUsage = 2,
    esStopped = 3,
};

// Messages go to standard error so that standard output carries only the log and the summary.
// Without the newline the text serves as a prompt, with the cursor left behind it.
void PrintError(const QString& text, bool newLine = true)
{
    const QByteArray bytes = newLine ? text.toUtf8() + '\n' : text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// The first line of standard input, without its line end. Typed on a terminal, it is not
// echoed.
QString ReadPasswordLine()
{
    termios saved = {};
    // Both calls must succeed before the settings are touched, as only then does saved hold
    // something to restore. Input from a pipe or file gets no prompt.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards keys typed before this point, so they do not become part of the
        // password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        PrintError(QStringLiteral("Hasło: "), false);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the line of the prompt is ended here.
        PrintError(QString());
    }
    // getline removes only the newline; a file with Windows line ends leaves "abc\r", which
    // becomes "abc". At the end of input the line is empty, and so is the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// The password of --password-stdin or VERLOMANT_PASSWORD, else empty. The variable is
// removed, so nothing started from here inherits it.
QString ReadPassword(bool fromStdin)
{
    // The value is copied before the variable goes. Under --password-stdin it is dropped, even if
    // the line read turns out empty.
    const QString fromEnvironment = qEnvironmentVariable("VERLOMANT_PASSWORD");
    qunsetenv("VERLOMANT_PASSWORD");
    return fromStdin ? ReadPasswordLine() : fromEnvironment;
}

// The "summary" key sets this object apart from the log lines, which have color, markup and text.
// A successful run of 12 rows gives
// {"summary":{"error":null,"failed_row":null,"imported":12,"outcome":"success","skipped":0}}.
QByteArray SummaryJson(const TRunOutcome& outcome)
{
    QString result;
    switch (outcome.Result) {
    case TRunResult::Success:
        result = QStringLiteral("success");
        break;
    case TRunResult::Stopped:
        result = QStringLiteral("stopped");
        break;
    case TRunResult::Failed:
        result = QStringLiteral("failed");
        break;
    }
    const bool failed = outcome.Result == TRunResult::Failed;
    const QJsonObject summary{
        {QStringLiteral("outcome"), result},
        {QStringLiteral("imported"), outcome.Imported},
        {QStringLiteral("skipped"), outcome.Skipped},
        {QStringLiteral("failed_row"), outcome.FailedRow ? QJsonValue(*outcome.FailedRow) : QJsonValue()},
        {QStringLiteral("error"), failed ? QJsonValue(MarkupToPlainText(outcome.Error)) : QJsonValue()},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("summary"), summary}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Arguments and first row are checked before the password is read or a connection is set up, so
// bad usage ends with status 2 and no prompt. Then come the run, the report and the summary, in
// that order.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verlomant-import-cli"));

    const TCliParseResult parsed = ParseCliArguments(application.arguments().mid(1));
    if (!parsed.Error.isEmpty()) {
        PrintError(QStringLiteral("verlomant-import-cli: ") + parsed.Error);
        PrintError(QStringLiteral("Try 'verlomant-import-cli --help'."));
        return esUsage;
    }
    const TCliOptions& options = parsed.Options;
    if (options.Help) {
        const QByteArray usage = CliUsageText().toUtf8();
        std::fwrite(usage.constData(), 1, size_t(usage.size()), stdout);
        return esSuccess;
    }
    if (const std::optional<QString> message = CheckFirstRowText(options.FirstRowText)) {
        PrintError(*message);
        return esUsage;
    }

    TCliHost::TStyle style;
    style.Json = options.Json;
    // Colour codes would break the JSON lines, so --json turns them off on a terminal too.
    style.Colour = !options.Json && isatty(STDOUT_FILENO);
    // Judged by standard error alone: with the log redirected to a file the bar still shows.
    style.ProgressBar = isatty(STDERR_FILENO);
    // Without this LogLines() would be empty when the report is saved below.
    style.KeepLog = !options.HtmlReport.isEmpty();
    TCliHost host(options.FirstRowText, style);

    TImportRun run(host);
    TDbConnection& connection = run.Connection();
    connection.SetAuthentication(options.Authentication);
    connection.SetServer(options.Server);
    connection.SetUsername(options.Username);
    connection.SetPassword(ReadPassword(options.PasswordFromStdin));
    connection.SetDatabase(options.Database);
    run.SetFileName(options.Workbook);
    run.SetDryRun(options.DryRun);

    TCliHost::InstallInterruptHandler();
    const TRunOutcome outcome = run.Execute();

    bool reportSaved = true;
    // The import is already over, so a report that cannot be saved changes only the exit status,
    // not the data.
    if (!options.HtmlReport.isEmpty()) {
        try {
            SaveHtmlReport(options.HtmlReport, host.LogLines());
        } catch (const TImportError& error) {
            PrintError(MarkupToPlainText(error.Message()));
            reportSaved = false;
        }
    }
    if (options.Json) {
        const QByteArray summary = SummaryJson(outcome) + '\n';
        std::fwrite(summary.constData(), 1, size_t(summary.size()), stdout);
        std::fflush(stdout);
    }

    // A lost report outranks a stop: a stopped run whose report was not saved ends with 1, not 3.
    if (outcome.Result == TRunResult::Failed || !reportSaved)
        return esFailed;
    return outcome.Result == TRunResult::Stopped ? esStopped : esSuccess;
}
