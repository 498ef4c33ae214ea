/*
 * Runs a command line as a child process and opens SQLite files to see what they hold. RunCli
 * prepares the environment, starts the program, feeds its input, waits or kills, and then sorts
 * the JSON lines of its output into the result that RedTexts and Texts search. TDbFile owns one
 * database handle; its queries go through Rows, and the free functions open a TDbFile just for the
 * length of one call. A failed start or an SQLite error is thrown, while a timeout or crash is
 * recorded in the result.
 */
#include "CliSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <sqlite3.h>
#include <stdexcept>

QStringList TCliResult::RedTexts() const
{
    QStringList texts;
    for (const QJsonObject& line : Lines)
        if (line.value(QStringLiteral("color")).toString() == QLatin1String("red"))
            texts += line.value(QStringLiteral("text")).toString();
    return texts;
}

QStringList TCliResult::Texts() const
{
    QStringList texts;
    for (const QJsonObject& line : Lines)
        texts += line.value(QStringLiteral("text")).toString();
    return texts;
}

QString CliPath()
{
    return QStringLiteral(VERLOMANT_CLI_PATH);
}

// QCoreApplication keeps references to argc and argv, so they are static and outlive the call. The
// object is never deleted, and an application that already exists, such as a QApplication, is
// kept.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_reliability";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

TCliResult RunCli(const QStringList& arguments, const TCliOptions& options)
{
    EnsureApplication();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A password set in the environment of the test run must not leak into the child. The removal
    // comes before the options are inserted, so a test can still set the variable itself.
    environment.remove(QStringLiteral("VERLOMANT_PASSWORD"));
    for (auto it = options.Environment.begin(); it != options.Environment.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);

    TCliResult result;
    QElapsedTimer timer;
    timer.start();
    // The modifier takes effect only if it is set before start().
    if (options.ChildSetup)
        process.setChildProcessModifier(options.ChildSetup);
    process.start(options.Program.isEmpty() ? CliPath() : options.Program, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("the command line did not start");
    if (!options.Stdin.isNull())
        process.write(options.Stdin);
    // Gives the child end of input once the data is written, even when there was none. Without it
    // a program that reads to the end would hang until the timeout.
    process.closeWriteChannel();
    if (options.OnStarted)
        options.OnStarted(process);
    if (!process.waitForFinished(options.TimeoutMs)) {
        result.TimedOut = true;
        process.kill();
        // Waits for the killed process to be gone, so that its exit status and last output can be
        // read below. A killed run counts as crashed too, hence TimedOut comes with ExitCode -1.
        process.waitForFinished(10000);
    }
    result.ElapsedMs = timer.elapsed();
    result.Crashed = process.exitStatus() == QProcess::CrashExit;
    result.ExitCode = result.Crashed ? -1 : process.exitCode();
    result.Stdout = process.readAllStandardOutput();
    result.Stderr = process.readAllStandardError();
    for (const QByteArray& line : result.Stdout.split('\n')) {
        // A line that is not JSON parses to an empty object and is skipped, as is the empty piece
        // after the last newline. An object with both keys counts as the summary.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("summary")))
            result.Summary = object.value(QStringLiteral("summary")).toObject();
        else if (object.contains(QStringLiteral("color")))
            result.Lines += object;
    }
    return result;
}

TDbFile::TDbFile(const QString& path)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
    // SQLite usually hands out a handle even on failure; it holds the message and must be closed
    // here, because the destructor does not run when the constructor throws.
    if (sqlite3_open_v2(path.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = FDb ? sqlite3_errmsg(FDb) : "out of memory";
        sqlite3_close(FDb);
        FDb = nullptr;
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + message);
    }
    // Lets a query wait up to five seconds for a lock held by another connection, such as a
    // running import's, before it fails as busy.
    sqlite3_busy_timeout(FDb, 5000);
}

TDbFile::~TDbFile()
{
    sqlite3_close(FDb);
}

void TDbFile::Exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before it is freed and thrown.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + sql.toStdString());
    }
}

// Runs only the first statement in sql. A NULL column becomes the text NULL, so a row of 7 and
// NULL reads "7|NULL".
QStringList TDbFile::Rows(const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in: " + sql.toStdString());
    QStringList rows;
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            columns += text ? QString::fromUtf8(text) : QStringLiteral("NULL");
        }
        rows += columns.join(QLatin1Char('|'));
    }
    // Finalized before the status check, so the statement is released on the failing path as well.
    sqlite3_finalize(statement);
    if (status != SQLITE_DONE)
        throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in: " + sql.toStdString());
    return rows;
}

// Returns the whole first row as Rows joins it, which is the bare value for a query of one column.
// No row gives a null string, but an SQL NULL gives the text "NULL".
QString TDbFile::Scalar(const QString& sql)
{
    const QStringList rows = Rows(sql);
    return rows.isEmpty() ? QString() : rows.first();
}

QStringList TDbFile::Tables()
{
    // Leaves out SQLite's internal tables, such as sqlite_sequence.
    return Rows(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name"));
}

QMap<QString, qint64> TDbFile::Counts()
{
    QMap<QString, qint64> counts;
    for (const QString& table : Tables())
        counts[table] = Scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toLongLong();
    return counts;
}

QMap<QString, qint64> TableCounts(const QString& path)
{
    // The check comes first because TDbFile throws for a missing file.
    if (!QFileInfo::exists(path))
        return {};
    TDbFile file(path);
    return file.Counts();
}

QString IntegrityCheck(const QString& path)
{
    TDbFile file(path);
    return file.Rows(QStringLiteral("PRAGMA integrity_check")).join(QLatin1Char('\n'));
}

// The map is sorted by table name, so equal counts give equal text, for example "a=3 b=0".
QString FormatCounts(const QMap<QString, qint64>& counts)
{
    QStringList parts;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        parts += QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return parts.isEmpty() ? QStringLiteral("(no tables)") : parts.join(QLatin1Char(' '));
}
