// verlomant-import-cli end to end: the built executable against real embedded databases.

#include "base/Html.h"
#include "base/MessageColor.h"
#include "support/DbTestSupport.h"
#include "support/ImportChecks.h"
#include "worker/HtmlReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString KSample = QStringLiteral(VERLOMANT_SAMPLE_WORKBOOK);
// The letter ł has different bytes in UTF-8 and Windows-1250, so a search for this password has to
// try both forms.
const QString KPassword = QStringLiteral("Tajne-Hasło#4711");

// What one finished run of the executable left behind. The defaults describe a run that did not
// end properly, so an unfilled result cannot pass for success.
struct TCliResult
{
    int ExitCode = -1;
    QProcess::ExitStatus ExitStatus = QProcess::CrashExit;
    QByteArray Out;
    QByteArray Err;

    QString OutText() const { return QString::fromUtf8(Out); }
    QString ErrText() const { return QString::fromUtf8(Err); }
    // Empty pieces are dropped, which removes the one after the final line end but would also hide
    // blank lines inside the output.
    QStringList OutLines() const { return OutText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// The output of a --json run taken apart: the object inside the "summary" line goes to Summary,
// and the other lines keep their order.
struct TJsonRun
{
    QList<QJsonObject> Lines; // the log lines
    QJsonObject Summary;
};

// Reads one JSON object per line. The checks are non-fatal, so a malformed line is reported with
// its text and the rest is still parsed.
TJsonRun ParseJson(const QByteArray& out)
{
    TJsonRun run;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // Summary is filled by the summary line, so if it is already set here, another line has
        // followed what must be the last one.
        EXPECT_TRUE(run.Summary.isEmpty()) << "a line after the summary: " << line.toStdString();
        const QJsonObject object = document.object();
        if (object.contains(QStringLiteral("summary")))
            run.Summary = object.value(QStringLiteral("summary")).toObject();
        else
            run.Lines += object;
    }
    return run;
}

QStringList Texts(const TJsonRun& run)
{
    QStringList texts;
    for (const QJsonObject& line : run.Lines)
        texts += line.value(QStringLiteral("text")).toString();
    return texts;
}

// Turns a colour name from the JSON back into the constant BuildLogLine takes. An unknown name
// fails the calling test and then counts as black, so callers can also use it purely as a check.
TMessageColor ColorOfName(const QString& name)
{
    if (name == QLatin1String("green"))
        return clGreen;
    if (name == QLatin1String("blue"))
        return clBlue;
    if (name == QLatin1String("red"))
        return clRed;
    EXPECT_EQ(name, QStringLiteral("black"));
    return clBlack;
}

// The spreadsheet rows of the imported-row lines, in order.
QList<int> ImportedRows(const TJsonRun& run)
{
    const QString prefix = QStringLiteral("Zaimportowano wiersz nr: ");
    QList<int> rows;
    // Whatever follows the prefix must be a bare number, as toInt gives 0 for anything else.
    for (const QString& text : Texts(run))
        if (text.startsWith(prefix))
            rows += text.mid(prefix.size()).toInt();
    return rows;
}

// Runs the built executable as a child process. Each test object has its own temporary folder, so
// databases and reports never carry over between tests, while several runs inside one test can
// share a database through DbPath.
class CliTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must outlive this function. The existing instance is reused if another suite made
        // one.
        static int argc = 1;
        static char name[] = "test_cli";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString DbPath() const { return Path(QStringLiteral("crm.sqlite")); }

    // Kept apart from starting the process, so that a test can add a child process modifier in
    // between.
    static void Prepare(QProcess& process, const QStringList& arguments,
                        const QProcessEnvironment& environment)
    {
        process.setProgram(QStringLiteral(VERLOMANT_CLI_PATH));
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
    }

    // Removes a password set in the developer's own environment, which would otherwise reach each
    // child and change what the tests see.
    static QProcessEnvironment CleanEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("VERLOMANT_PASSWORD"));
        return environment;
    }

    // Waits up to two minutes and collects the output. QProcess goes on reading both pipes while
    // it waits, so a child held up by a full pipe can continue. Output the caller has already read
    // is not included.
    static TCliResult Finish(QProcess& process)
    {
        TCliResult result;
        EXPECT_TRUE(process.waitForFinished(120000));
        result.ExitCode = process.exitCode();
        result.ExitStatus = process.exitStatus();
        result.Out += process.readAllStandardOutput();
        result.Err += process.readAllStandardError();
        return result;
    }

    // Runs the command from start to end. Closing the write channel after the input gives the
    // child an end of file, so reading standard input cannot make it wait forever.
    static TCliResult RunCli(const QStringList& arguments, const QByteArray& input = {},
                             const QProcessEnvironment& environment = CleanEnvironment())
    {
        QProcess process;
        Prepare(process, arguments, environment);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        return Finish(process);
    }

    QStringList SampleArguments(const QString& db) const
    {
        return {QStringLiteral("--workbook"), KSample, QStringLiteral("--sqlite"), db};
    }
    QStringList SampleArguments() const { return SampleArguments(DbPath()); }

    QTemporaryDir FDir;
};

// One command line that must be refused, with a piece of the message expected on standard error.
struct TUsageCase
{
    const char* Name;
    QStringList Arguments; // after --workbook SAMPLE --sqlite DB when WithTarget
    bool WithTarget;
    QString Error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TUsageCase& usage, std::ostream* out)
{
    *out << usage.Name;
}

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<TUsageCase>
{
};

// A refused command exits with 2, writes nothing to standard output and creates no database. The
// folder is new for each case, so a file at DbPath could only come from this run. The password
// must not be echoed even when it was part of the refused arguments.
TEST_P(CliUsageTest, RefusesBeforeTouchingAnything)
{
    const TUsageCase& usage = GetParam();
    const QStringList arguments = usage.WithTarget ? SampleArguments() + usage.Arguments : usage.Arguments;
    const TCliResult result = RunCli(arguments);

    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_TRUE(result.Out.isEmpty()) << result.Out.toStdString();
    EXPECT_TRUE(result.ErrText().contains(usage.Error)) << result.Err.toStdString();
    EXPECT_FALSE(result.ErrText().contains(KPassword));
    EXPECT_FALSE(QFile::exists(DbPath()));
}

const QString KBadFirstRow =
    QStringLiteral("Nieprawidłowa wartość w polu 'Numer pierwszego wiersza do importu'.");

// Cases with a target append their arguments to a complete, valid command, so the addition alone
// causes the refusal: "TwoDatabases" adds --server to a command that already has --sqlite. The
// value 2147483648 is one more than a 32-bit integer holds. The lambda uses Name as the test name
// suffix, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsageTest,
    ::testing::Values(
        TUsageCase{"NoArguments", {}, false, QStringLiteral("--workbook FILE is required")},
        TUsageCase{
            "NoDatabase", {QStringLiteral("--workbook"), KSample}, false, QStringLiteral("give either")},
        TUsageCase{"TwoDatabases",
                   {QStringLiteral("--server"), QStringLiteral("db1")},
                   true,
                   QStringLiteral("give either")},
        TUsageCase{"UnknownAuthentication",
                   {QStringLiteral("--workbook"), KSample, QStringLiteral("--server"), QStringLiteral("db1"),
                    QStringLiteral("--auth"), QStringLiteral("kerberos")},
                   false,
                   QStringLiteral("--auth takes server or windows")},
        TUsageCase{"UserWithSqlite",
                   {QStringLiteral("--user"), QStringLiteral("jan")},
                   true,
                   QStringLiteral("go with --server")},
        TUsageCase{"PasswordOption",
                   {QStringLiteral("--password"), KPassword},
                   true,
                   QStringLiteral("never taken from the command line")},
        TUsageCase{"PasswordOptionWithValue",
                   {QStringLiteral("--password=") + KPassword},
                   true,
                   QStringLiteral("never taken from the command line")},
        TUsageCase{"UnknownOption", {QStringLiteral("--verbose")}, true, QStringLiteral("verbose")},
        TUsageCase{
            "StrayArgument", {QStringLiteral("devices.xls")}, true, QStringLiteral("unexpected argument")},
        TUsageCase{"MissingValue", {QStringLiteral("--first-row")}, true, QStringLiteral("first-row")},
        TUsageCase{"EmptyFirstRow",
                   {QStringLiteral("--first-row"), QString()},
                   true,
                   QStringLiteral("Należy wprowadzic numer pierwszego wiersza przed rozpoczęciem importu")},
        TUsageCase{
            "FirstRowNotANumber", {QStringLiteral("--first-row"), QStringLiteral("12a")}, true, KBadFirstRow},
        TUsageCase{"FirstRowOutOfRange",
                   {QStringLiteral("--first-row"), QStringLiteral("2147483648")},
                   true,
                   KBadFirstRow}),
    [](const ::testing::TestParamInfo<TUsageCase>& info) { return std::string(info.param.Name); });

TEST_F(CliTest, HelpDescribesTheOptions)
{
    const TCliResult result = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_TRUE(result.OutText().startsWith(QStringLiteral("Usage: verlomant-import-cli --workbook FILE")));
    EXPECT_TRUE(result.OutText().contains(QStringLiteral("--password-stdin")));
}

// Three runs: a JSON run into a new database, a plain run into another new one, and a repeat over
// the first. The number of imported-row lines in the first run is the measure for the summary, the
// table and the later runs.
TEST_F(CliTest, SampleImportsOnceAndIsSkippedTheSecondTime)
{
    const TCliResult first = RunCli(SampleArguments() + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(first.ExitCode, 0) << first.Err.toStdString();
    EXPECT_TRUE(first.Err.isEmpty()) << first.Err.toStdString();
    const TJsonRun json = ParseJson(first.Out);
    ASSERT_FALSE(json.Lines.isEmpty());
    for (const QJsonObject& line : json.Lines) {
        EXPECT_EQ(line.value(QStringLiteral("text")).toString(),
                  MarkupToPlainText(line.value(QStringLiteral("markup")).toString()));
        // Called only for its check that the name is a known colour.
        ColorOfName(line.value(QStringLiteral("color")).toString());
    }
    EXPECT_EQ(Texts(json).first(), QStringLiteral("Rozpoczęcie importu"));
    EXPECT_EQ(json.Lines.last().value(QStringLiteral("markup")).toString(),
              QStringLiteral("<b>Import zakończony</b>"));
    EXPECT_EQ(json.Lines.last().value(QStringLiteral("color")).toString(), QStringLiteral("green"));

    const int imported = int(ImportedRows(json).size());
    EXPECT_GT(imported, 0);
    EXPECT_EQ(json.Summary.value(QStringLiteral("outcome")).toString(), QStringLiteral("success"));
    EXPECT_EQ(json.Summary.value(QStringLiteral("imported")).toInt(), imported);
    // The default -1 makes a missing or non-numeric count fail the next check instead of passing
    // as 0.
    const int skipped = json.Summary.value(QStringLiteral("skipped")).toInt(-1);
    EXPECT_GE(skipped, 0);
    EXPECT_TRUE(json.Summary.value(QStringLiteral("failed_row")).isNull());
    EXPECT_TRUE(json.Summary.value(QStringLiteral("error")).isNull());
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), imported);

    // Plain text: the same lines, tags and entities gone, no colour when not on a terminal.
    const TCliResult plain = RunCli(SampleArguments(Path(QStringLiteral("other.sqlite"))));
    EXPECT_EQ(plain.ExitCode, 0);
    // Both runs start from an empty database, so their logs can be compared line by line. OutLines
    // leaves out empty lines, so this also relies on no log text being empty.
    EXPECT_EQ(plain.OutLines(), Texts(json));
    EXPECT_FALSE(plain.Out.contains('\x1b'));

    // The second run over the same database skips every device.
    const TCliResult second = RunCli(SampleArguments());
    EXPECT_EQ(second.ExitCode, 0);
    // Rows skipped in the first run are skipped again along with those it imported: 10 imported
    // and 2 skipped would give 12 such lines.
    EXPECT_EQ(second.OutText().count(QStringLiteral("znajduje się już w bazie danych - pominięto.")),
              imported + skipped);
    EXPECT_TRUE(second.OutLines().contains(QStringLiteral("OK - Zaimportowano 0 wiersz(-y).")));
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), imported);
}

// The first-row text goes to the run as typed; the run converts it where it needs it.
TEST_F(CliTest, FirstRowTextReachesTheRun)
{
    // The texts cover plain decimal, a leading space with $ for hex (A is 10), and a plus sign
    // with 0x (0b is 11).
    for (const auto& [text, row] : {std::pair{"7", 7}, std::pair{" $A", 10}, std::pair{"+0x0b", 11}}) {
        SCOPED_TRACE(text);
        // Each text gets its own database. In a shared one, rows imported by an earlier pass would
        // be skipped and missing from the list.
        const QString db = Path(QStringLiteral("row%1.sqlite").arg(row));
        const TCliResult result =
            RunCli(SampleArguments(db) + QStringList{QStringLiteral("--json"), QStringLiteral("--first-row"),
                                                     QString::fromLatin1(text)});
        EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        const QList<int> rows = ImportedRows(ParseJson(result.Out));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first(), row);
    }
}

TEST_F(CliTest, FailingRowIsNamedInTheSummary)
{
    // A clean run tells which spreadsheet row is the fourth to be inserted. That need not be the
    // fourth row of the sheet, since skipped rows are not in the list.
    const QList<int> cleanRows = ImportedRows(ParseJson(
        RunCli(SampleArguments(Path(QStringLiteral("clean.sqlite"))) + QStringList{QStringLiteral("--json")})
            .Out));
    ASSERT_GE(cleanRows.size(), 4);

    // The tables must exist before the run, because the trigger is attached to one of them.
    CreateCrmDatabase(DbPath());
    // The condition counts the rows already present, so three inserts pass and the fourth is
    // aborted. The quotes, ampersand and angle brackets in the message show whether it survives
    // the way through markup and JSON unchanged.
    ExecSqlite(DbPath(),
               QStringLiteral("CREATE TRIGGER refuse_fourth BEFORE INSERT ON pz_serwis_urzadzenia "
                              "WHEN (SELECT COUNT(*) FROM pz_serwis_urzadzenia) >= 3 "
                              "BEGIN SELECT RAISE(ABORT, 'odmowa \"czwartego\" & <ostatniego>'); END"));

    const TCliResult result = RunCli(SampleArguments() + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(result.ExitCode, 1);
    const TJsonRun json = ParseJson(result.Out);
    EXPECT_EQ(json.Summary.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(json.Summary.value(QStringLiteral("failed_row")).toInt(), cleanRows[3]);
    // Nothing counts as imported although three rows went in before the failure; they are rolled
    // back, as the empty table at the end confirms. The default -1 keeps a missing count from
    // looking like 0.
    EXPECT_EQ(json.Summary.value(QStringLiteral("imported")).toInt(-1), 0);
    const QString error = json.Summary.value(QStringLiteral("error")).toString();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Import zakończony niepowodzeniem. Komunikat: ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("odmowa \"czwartego\" & <ostatniego>"))) << error.toStdString();
    ASSERT_FALSE(json.Lines.isEmpty());
    EXPECT_EQ(json.Lines.last().value(QStringLiteral("text")).toString(), error);
    EXPECT_EQ(json.Lines.last().value(QStringLiteral("color")).toString(), QStringLiteral("red"));
    EXPECT_EQ(result.ErrText(), error + QLatin1Char('\n'));
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), 0);
}

TEST_F(CliTest, FailureOutsideARowHasNoFailedRow)
{
    // The workbook does not exist, so the run fails before it reaches a row, and failed_row must
    // be null rather than some row number.
    const TCliResult result = RunCli({QStringLiteral("--workbook"), Path(QStringLiteral("brak.xls")),
                                      QStringLiteral("--sqlite"), DbPath(), QStringLiteral("--json")});
    EXPECT_EQ(result.ExitCode, 1);
    const TJsonRun json = ParseJson(result.Out);
    EXPECT_EQ(json.Summary.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    EXPECT_TRUE(json.Summary.value(QStringLiteral("failed_row")).isNull());
    EXPECT_EQ(json.Summary.value(QStringLiteral("error")).toString(),
              QStringLiteral("Brak pliku bazy urządzeń!"));
    EXPECT_EQ(result.ErrText(), QStringLiteral("Brak pliku bazy urządzeń!\n"));
}

// The report holds exactly the lines of the log, as the window saves them, whatever the outcome.
TEST_F(CliTest, HtmlReportHoldsTheLog)
{
    // The first pass succeeds and the second fails on a missing workbook. Both write to the same
    // path, so the second report also has to replace the first.
    for (const QString& workbook : {KSample, Path(QStringLiteral("brak.xls"))}) {
        SCOPED_TRACE(workbook.toStdString());
        const QString report = Path(QStringLiteral("raport.html"));
        const TCliResult result =
            RunCli({QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"), DbPath(),
                    QStringLiteral("--json"), QStringLiteral("--html"), report});
        // Exit code 2 is a refusal of the arguments, in which case there would be no log to
        // compare.
        EXPECT_NE(result.ExitCode, 2);
        QStringList logLines;
        // The log is rebuilt from the markup and colour of each JSON line and passed through the
        // same report builder, so the comparison covers each byte of the file.
        for (const QJsonObject& line : ParseJson(result.Out).Lines)
            logLines += BuildLogLine(line.value(QStringLiteral("markup")).toString(),
                                     ColorOfName(line.value(QStringLiteral("color")).toString()));
        ASSERT_FALSE(logLines.isEmpty());
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), BuildHtmlReport(logLines));
    }
}

TEST_F(CliTest, UnwritableReportFailsTheCommand)
{
    // The parent folder of the report is missing. The arguments are valid, so this is a failure
    // with code 1 and not a refusal with code 2.
    const TCliResult result = RunCli(
        SampleArguments() + QStringList{QStringLiteral("--html"), Path(QStringLiteral("brak/raport.html"))});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(result.ErrText().contains(QStringLiteral("brak/raport.html"))) << result.Err.toStdString();
}

TEST_F(CliTest, DryRunWritesNothing)
{
    const TCliResult dry =
        RunCli(SampleArguments() + QStringList{QStringLiteral("--json"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.ExitCode, 0) << dry.Err.toStdString();
    const TJsonRun json = ParseJson(dry.Out);
    const int imported = json.Summary.value(QStringLiteral("imported")).toInt();
    EXPECT_GT(imported, 0);
    const QStringList texts = Texts(json);
    ASSERT_GE(texts.size(), 2);
    // The notice that everything was undone comes just before the closing line. The size check
    // above keeps this index in range.
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Import próbny: wszystkie zmiany importu wycofano."));
    EXPECT_FALSE(texts.contains(QStringLiteral("Uaktulnienie powiązań...")));
    EXPECT_EQ(CountImportedRecords(DbPath()), 0);

    // A real run over the same database must import the same number. Devices left behind by the
    // dry run would be skipped here and lower the count.
    const TCliResult real = RunCli(SampleArguments() + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(ParseJson(real.Out).Summary.value(QStringLiteral("imported")).toInt(), imported);
}

// The password comes from standard input or the environment and ends up nowhere: not in
// the output, the error, the report or the command line, also when connecting fails.
TEST_F(CliTest, PasswordNeverShows)
{
    struct TSource
    {
        const char* Name;
        bool FromStdin;
    };
    // The listener serves only to obtain a local port. It is closed before any run, so connecting
    // to that port fails and the error path is exercised.
    TLoopbackListener refusing;
    refusing.Close();
    for (const TSource source : {TSource{"stdin", true}, TSource{"environment", false}}) {
        SCOPED_TRACE(source.Name);
        // Each pass starts without the variable, so the password reaches the child through one
        // source only.
        QProcessEnvironment environment = CleanEnvironment();
        if (!source.FromStdin)
            environment.insert(QStringLiteral("VERLOMANT_PASSWORD"), KPassword);
        const QString report = Path(QStringLiteral("raport.html"));
        QStringList arguments{QStringLiteral("--workbook"),
                              KSample,
                              QStringLiteral("--server"),
                              QStringLiteral("127.0.0.1,%1").arg(refusing.Port()),
                              QStringLiteral("--user"),
                              QStringLiteral("operator"),
                              QStringLiteral("--json"),
                              QStringLiteral("--html"),
                              report};
        if (source.FromStdin)
            arguments += QStringLiteral("--password-stdin");
        const TCliResult result =
            RunCli(arguments,
                   source.FromStdin ? (KPassword + QStringLiteral("\nnext line\n")).toUtf8() : QByteArray(),
                   environment);

        EXPECT_EQ(result.ExitCode, 1);
        const QString error = ParseJson(result.Out).Summary.value(QStringLiteral("error")).toString();
        EXPECT_TRUE(error.startsWith(
            QStringLiteral("Próba połączenia z bazą danych została zakończona niepowodzeniem. Komunikat: ")))
            << error.toStdString();
        QFile file(report);
        // The report has to exist although the run never got a connection; otherwise the search
        // below would have nothing to look through.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The report is in Windows-1250 and the streams are in UTF-8, so both forms are searched
        // for everywhere. The plain ASCII beginning also catches a password whose ł was escaped or
        // encoded in some other way.
        for (const QByteArray& form :
             {KPassword.toUtf8(), EncodeWindows1250(KPassword), QByteArray("Tajne")}) {
            EXPECT_FALSE(result.Out.contains(form));
            EXPECT_FALSE(result.Err.contains(form));
            EXPECT_FALSE(bytes.contains(form));
        }
        EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(KPassword));
    }
}

// On a terminal: coloured lines on standard output and a progress bar on standard error,
// cleared before each line and at the end. Both streams go to one pseudo-terminal.
TEST_F(CliTest, TerminalGetsColoursAndAProgressBar)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QProcess process;
    Prepare(process, SampleArguments(), CleanEnvironment());
    // This runs in the child between fork and exec, after QProcess has set up its pipes. The
    // terminal replaces both output pipes, so the output must be read from master and not through
    // QProcess.
    process.setChildProcessModifier([slave] {
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
    });
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    // The parent's own copy of the slave has to be closed as well. While it stayed open, reading
    // master would not report the end after the child exits.
    process.closeWriteChannel();
    ::close(slave);

    QByteArray screen;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // A minute without output ends the loop too, so a hanging child leads to a failed check
        // below and not to an endless wait.
        if (poll(&ready, 1, 60000) <= 0)
            break;
        char buffer[4096];
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0)
            break; // EIO: the child has closed the terminal
        screen.append(buffer, count);
    }
    ::close(master);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);

    const QString text = QString::fromUtf8(screen);
    // Code 32 is green and 34 is blue. The program ends a line with \n alone; the terminal turns
    // it into \r\n.
    EXPECT_TRUE(text.contains(QStringLiteral("\x1b[32mPołączony\x1b[0m\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\x1b[34mUrzadzenie ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Rozpoczęcie importu\r\n")));
    // A drawn bar looks like "[##--] 5/10": it starts with a return to the line's beginning and
    // ends with the code that erases the rest of the line.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\r\\[#*-*\\] \\d+/\\d+\x1b\\[K"))));
    // Nothing may follow the closing line, not even a cleared bar. The check after this one
    // demands that a bar is followed by a carriage return, as any other character would be text
    // written onto the bar's line.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\x1b[32mImport zakończony\x1b[0m\r\n")));
    // The bar never stays on a line of the log.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\d+/\\d+\x1b\\[K[^\r]"))));
}

// Ctrl-C. The child's standard output is a pipe of one page that the test stops reading, so
// the import waits inside its stage for the test, however fast the machine is.
class CliInterruptTest : public CliTest
{
protected:
    // Starts the import and returns once the first imported row shows in the output. A failed
    // ASSERT leaves only this helper, not the calling test.
    void StartSample(QProcess& process)
    {
        Prepare(process, SampleArguments() + QStringList{QStringLiteral("--json")}, CleanEnvironment());
        // Set in the child before exec. With the usual, larger pipe the child could write much
        // more of its log ahead of the reader and perhaps finish before the signal arrives.
        process.setChildProcessModifier([] { fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4096); });
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        process.closeWriteChannel();
        // Read until the first row is imported; from then on the child can run at most a page ahead.
        while (!FOut.contains("Zaimportowano wiersz nr: ")) {
            // Output is added up in FOut because one read can end in the middle of a line, so the
            // searched text may arrive in two pieces. QProcess takes in data only while the test
            // waits on it, so the pipe fills after this loop.
            ASSERT_TRUE(process.waitForReadyRead(60000)) << FOut.toStdString();
            FOut += process.readAllStandardOutput();
        }
    }

    // Waits until the child is blocked writing its output: mid-import, with rows still to come.
    // /proc/PID/syscall names the call the child waits in; where the kernel does not offer
    // it, the wait channel does.
    static void WaitUntilBlockedOnOutput(qint64 pid)
    {
        // The file starts with the call number and its first argument in hex, so on x86-64, where
        // write is call 1, the text is "1 0x1 ". The final space keeps descriptor 0x10 from
        // matching descriptor 1.
        const QByteArray writing = QByteArray::number(SYS_write) + " 0x1 ";
        // A file that cannot be opened gives empty bytes, which match neither check, so the loop
        // simply tries again.
        const auto read = [pid](const char* name) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // 6000 rounds of 5 ms make at least 30 seconds before giving up.
        for (int i = 0; i < 6000; ++i) {
            if (read("syscall").startsWith(writing) || read("wchan").contains("pipe_write"))
                return;
            QThread::msleep(5);
        }
        FAIL() << "the child never blocked on its output";
    }

    // Waits until the child has taken a SIGINT sent to it (it is pending no more).
    static void WaitUntilInterruptTaken(qint64 pid)
    {
        // Signal n has bit n - 1 in the masks, so SIGINT, number 2, gives the value 2.
        const quint64 bit = 1ull << (SIGINT - 1);
        for (int i = 0; i < 6000; ++i) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            bool pending = false;
            if (status.open(QIODevice::ReadOnly)) {
                // SigPnd lists signals pending for the thread and ShdPnd those for the whole
                // process; a signal sent with kill shows in the second. Both labels are seven
                // characters long, and the mask after them is hex, so "0000000000000002" means a
                // waiting SIGINT.
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
                        pending = pending || (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit);
            }
            if (!pending)
                return;
            QThread::msleep(5);
        }
        FAIL() << "the child never took the interrupt";
    }

    // What StartSample has already read. Finish returns only the later output, so a test that
    // needs the whole log must put this in front.
    QByteArray FOut;
};

// One interrupt is a request to stop: the run keeps the rows it has finished, commits them and
// still writes its closing lines and summary, with exit code 3.
TEST_F(CliInterruptTest, FirstInterruptStopsAfterTheRowAndCommits)
{
    // A complete run gives the number of rows the interrupted one must stay below, which proves
    // that the stop came in the middle.
    const int total =
        int(ImportedRows(ParseJson(RunCli(SampleArguments(Path(QStringLiteral("clean.sqlite"))) +
                                          QStringList{QStringLiteral("--json")})
                                       .Out))
                .size());

    QProcess process;
    StartSample(process);
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    TCliResult result = Finish(process);
    // Without the part read earlier, the first JSON line could be cut in half and the imported
    // rows would be counted short.
    result.Out.prepend(FOut);

    EXPECT_EQ(result.ExitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.ExitCode, 3) << result.Err.toStdString();
    const TJsonRun json = ParseJson(result.Out);
    EXPECT_EQ(json.Summary.value(QStringLiteral("outcome")).toString(), QStringLiteral("stopped"));
    const int imported = json.Summary.value(QStringLiteral("imported")).toInt();
    EXPECT_GT(imported, 0);
    EXPECT_LT(imported, total);
    EXPECT_EQ(ImportedRows(json).size(), imported);

    const QString stop = QStringLiteral("Przerwano na życzenie użytkownika!");
    const QStringList texts = Texts(json);
    ASSERT_GE(texts.size(), 4);
    // The stop message appears twice, before and after the count of imported rows, and the usual
    // closing line still ends the log.
    EXPECT_EQ(texts.mid(texts.size() - 4),
              (QStringList{stop, QStringLiteral("OK - Zaimportowano %1 wiersz(-y).").arg(imported), stop,
                           QStringLiteral("Import zakończony")}));
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), imported);
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_updatelinks_calls")), 0);
}

// A second interrupt gives up the orderly stop: no summary is written and the rows inserted so far
// are lost with the open transaction.
TEST_F(CliInterruptTest, SecondInterruptEndsAtOnceWithoutCommitting)
{
    QProcess process;
    StartSample(process);
    const qint64 pid = process.processId();
    // Once blocked, the child cannot complete its row until the test reads again, so both signals
    // arrive while the import is still open.
    WaitUntilBlockedOnOutput(pid);
    ASSERT_EQ(::kill(pid_t(pid), SIGINT), 0);
    // Ordinary signals do not queue. A second SIGINT sent while the first is still pending would
    // merge with it, and the child would see only one.
    WaitUntilInterruptTaken(pid);
    ASSERT_EQ(::kill(pid_t(pid), SIGINT), 0);
    const TCliResult result = Finish(process);

    // The child must exit by itself with 128 + 2 = 130. Death by the signal itself would be
    // reported as CrashExit.
    EXPECT_EQ(result.ExitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.ExitCode, 128 + SIGINT);
    EXPECT_FALSE(result.Out.contains("\"summary\""));
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), 0);
}

} // namespace
