/*
 * Turns the argument list into a TCliParseResult, and also supplies the help text and the check of
 * the first-row text. Parsing stops at the first problem with Error set, so Options may then be
 * half filled and counts only when Error is empty. Nothing is opened or converted while parsing:
 * the first row stays text, and the caller passes it to CheckFirstRowText as a second step after
 * looking at Error and Help.
 */
#include "cli/CliOptions.h"

#include "base/TextRules.h"

#include <QCommandLineParser>

namespace {

const char* const KProgram = "verlomant-import-cli";

} // namespace

// The defaults quoted here (row 1, login sa, database verlomantdmo, server authentication) are
// typed by hand and take effect in TCliOptions, and the exit statuses come from cli/main.cpp. A
// change in either place has to be repeated in this text.
QString CliUsageText()
{
    return QStringLiteral(
        "Usage: verlomant-import-cli --workbook FILE [--first-row N]\n"
        "           (--sqlite DBFILE | --server SERVER [--auth server|windows] [--user NAME] [--database "
        "NAME])\n"
        "           [--password-stdin] [--html REPORT.html] [--json] [--dry-run]\n"
        "\n"
        "Imports the service devices of a workbook (.xls, .xlsx or .xlsm) into the CRM database in\n"
        "one transaction and prints the result log.\n"
        "\n"
        "  --workbook FILE     the workbook, .xls or .xlsx/.xlsm (told apart by content, not by\n"
        "                      name); its active worksheet is read\n"
        "  --first-row N       the first spreadsheet row to import (default 1)\n"
        "  --sqlite DBFILE     the embedded SQLite database; a new file gets the CRM's tables\n"
        "  --server SERVER     a SQL Server reached through ODBC\n"
        "  --auth KIND         server (a SQL Server login, default) or windows (Kerberos)\n"
        "  --user NAME         the login name (default sa)\n"
        "  --database NAME     the CRM database (default verlomantdmo)\n"
        "  --password-stdin    read the password from the first line of standard input;\n"
        "                      otherwise it is taken from VERLOMANT_PASSWORD, else empty\n"
        "  --html REPORT.html  save the log as an HTML report, whatever the outcome\n"
        "  --json              one JSON object per log line, then a summary object\n"
        "  --dry-run           run everything, then roll back instead of committing\n"
        "  --help              show this text\n"
        "\n"
        "Ctrl-C stops after the row in progress and commits the rows so far; a second Ctrl-C\n"
        "ends at once without committing (exit status 130).\n"
        "\n"
        "Exit status: 0 success, 1 the import failed or the report could not be saved,\n"
        "2 bad usage or first row, 3 stopped.\n");
}

TCliParseResult ParseCliArguments(const QStringList& arguments)
{
    TCliParseResult result;
    TCliOptions& options = result.Options;

    // The password has no option on purpose: every user of the machine can read a command line.
    for (const QString& argument : arguments) {
        // This scan runs before the parser and does not know which words are values, so "--user
        // -p" is refused too. "--password-stdin" passes, because the prefix test includes the
        // equals sign.
        if (argument == QLatin1String("--password") || argument.startsWith(QLatin1String("--password=")) ||
            argument == QLatin1String("-p")) {
            result.Error = QStringLiteral("the password is never taken from the command line; "
                                          "use --password-stdin or VERLOMANT_PASSWORD");
            return result;
        }
    }

    QCommandLineParser parser;
    // With this mode "-json" means "--json"; the parser's default would read it as the bundled
    // short options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions stay empty because the help comes from CliUsageText. A value name is what
    // makes an option take a value; those declared without one are plain switches.
    const QCommandLineOption workbook(QStringLiteral("workbook"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption firstRow(QStringLiteral("first-row"), QString(), QStringLiteral("N"));
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), QString(), QStringLiteral("DBFILE"));
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("SERVER"));
    const QCommandLineOption auth(QStringLiteral("auth"), QString(), QStringLiteral("KIND"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"));
    const QCommandLineOption html(QStringLiteral("html"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    parser.addOptions(
        {workbook, firstRow, sqlite, server, auth, user, database, passwordStdin, html, json, dryRun, help});

    // parse() reports failure to the caller, where process() would print and exit by itself. It
    // skips the first element as the program name, which the caller has already cut off, so one is
    // put back.
    if (!parser.parse(QStringList{QLatin1String(KProgram)} + arguments)) {
        result.Error = parser.errorText();
        return result;
    }
    // Help is looked at before the required options, so "--help" alone is enough. An unknown
    // option beside it still fails above.
    if (parser.isSet(help)) {
        options.Help = true;
        return result;
    }
    // For example "--password-stdin abc" ends here, as that switch takes no value and "abc" is
    // left over.
    if (!parser.positionalArguments().isEmpty()) {
        result.Error = QStringLiteral("unexpected argument; options start with --");
        return result;
    }

    if (!parser.isSet(workbook)) {
        result.Error = QStringLiteral("--workbook FILE is required");
        return result;
    }
    options.Workbook = parser.value(workbook);
    if (parser.isSet(firstRow))
        options.FirstRowText = parser.value(firstRow);

    // The two sides are equal both when neither target is given and when both are, so one test
    // refuses both cases.
    if (parser.isSet(sqlite) == parser.isSet(server)) {
        result.Error = QStringLiteral("give either --sqlite DBFILE or --server SERVER");
        return result;
    }
    if (parser.isSet(sqlite)) {
        // Options that would have no effect on a file are refused instead of being ignored.
        // "--password-stdin" is not among them and is accepted with either target.
        if (parser.isSet(auth) || parser.isSet(user) || parser.isSet(database)) {
            result.Error = QStringLiteral("--auth, --user and --database go with --server");
            return result;
        }
        if (parser.value(sqlite).isEmpty()) {
            result.Error = QStringLiteral("--sqlite needs a file name");
            return result;
        }
        // The prefix is how TDbConnection::Connect tells the two targets apart: "--sqlite crm.db"
        // becomes "sqlite:crm.db".
        options.Server = QStringLiteral("sqlite:") + parser.value(sqlite);
    } else {
        options.Server = parser.value(server);
    }

    // The comparison is case-sensitive, so "Windows" is refused. Without the option the struct's
    // default, auServer, stays.
    if (parser.isSet(auth)) {
        const QString kind = parser.value(auth);
        if (kind == QLatin1String("server")) {
            options.Authentication = TAuthentication::auServer;
        } else if (kind == QLatin1String("windows")) {
            options.Authentication = TAuthentication::auWindows;
        } else {
            result.Error = QStringLiteral("--auth takes server or windows");
            return result;
        }
    }
    // An option that is absent keeps the default, while one given with an empty value replaces it:
    // --user "" sends an empty name, not sa.
    if (parser.isSet(user))
        options.Username = parser.value(user);
    if (parser.isSet(database))
        options.Database = parser.value(database);

    options.PasswordFromStdin = parser.isSet(passwordStdin);
    if (parser.isSet(html)) {
        options.HtmlReport = parser.value(html);
        // An empty HtmlReport means "no report" to the caller, so an empty name has to be refused
        // here or the request would be lost silently.
        if (options.HtmlReport.isEmpty()) {
            result.Error = QStringLiteral("--html needs a file name");
            return result;
        }
    }
    options.Json = parser.isSet(json);
    options.DryRun = parser.isSet(dryRun);
    return result;
}

// Returns the message to show, so a filled optional means failure. An empty field is tested first
// because it has a message of its own. After that only the conversion counts: the number is
// dropped, no range is checked here, and the text itself goes on to the host.
std::optional<QString> CheckFirstRowText(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("Należy wprowadzic numer pierwszego wiersza przed rozpoczęciem importu");
    if (!TryStrToInt(text))
        return QStringLiteral("Nieprawidłowa wartość w polu 'Numer pierwszego wiersza do importu'.");
    return std::nullopt;
}
