#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// Runs the built command line and reads SQLite files, for the reliability tests.

struct TCliResult
{
    int ExitCode = -1;
    bool Crashed = false;  // ended by a signal
    bool TimedOut = false; // killed by the runner
    QByteArray Stdout;
    QByteArray Stderr;
    QList<QJsonObject> Lines; // the log lines of --json output, in order
    QJsonObject Summary;      // the summary object of --json output
    qint64 ElapsedMs = 0;

    QStringList RedTexts() const;
    QStringList Texts() const;
    // Every output the run produced, for searches.
    QByteArray AllOutput() const { return Stdout + Stderr; }
};

struct TCliOptions
{
    QByteArray Stdin;
    QMap<QString, QString> Environment; // added to the test's environment
    int TimeoutMs = 60000;
    // Called once the process has started, with its pid; lets a test watch or kill it.
    std::function<void(QProcess&)> OnStarted;
    // Runs in the child between fork and exec (limits, a user of its own).
    std::function<void()> ChildSetup;
    // The executable to run; the built command line when empty.
    QString Program;
};

QString CliPath();
// QProcess wants an application object.
void EnsureApplication();
TCliResult RunCli(const QStringList& arguments, const TCliOptions& options = {});

// A SQLite database file opened through the C API.
class TDbFile
{
public:
    explicit TDbFile(const QString& path);
    ~TDbFile();
    TDbFile(const TDbFile&) = delete;
    TDbFile& operator=(const TDbFile&) = delete;

    // Runs statements; throws std::runtime_error with SQLite's message on failure.
    void Exec(const QString& sql);
    // The first column of the first row of a query, as text.
    QString Scalar(const QString& sql);
    // Every row of a query, its columns joined by '|'.
    QStringList Rows(const QString& sql);
    QStringList Tables();
    // Row counts of every table.
    QMap<QString, qint64> Counts();

private:
    struct sqlite3* FDb = nullptr;
};

// Row counts of every table of a database file; empty when the file does not exist.
QMap<QString, qint64> TableCounts(const QString& path);
// "ok" when the file passes PRAGMA integrity_check.
QString IntegrityCheck(const QString& path);
// A readable form of table counts for failure messages.
QString FormatCounts(const QMap<QString, qint64>& counts);

// The table that records link-refresh calls.
inline constexpr char KRefreshTable[] = "pz_updatelinks_calls";
