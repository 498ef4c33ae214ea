#pragma once

// The engines behind TDbConnection and TDbQuery: one per kind of database, each in its own
// file, chosen once when the connection opens (db/DbConnection.cpp). Everything here runs on
// the thread that opened the connection.

#include "db/DbConnection.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

// A parameter value: a text or a 32-bit integer.
struct TParamValue
{
    bool Set = false;
    bool IsInteger = false;
    qint32 Integer = 0;
    QString Text;
};

// What one run of a statement leaves behind.
struct TStatementResult
{
    int RecordCount = 0;            // rows of the result (Open)
    QStringList Columns;            // of the result (Open)
    std::vector<QVariant> FirstRow; // of the result (Open); empty without rows; NULL is invalid
    int RowsAffected = 0;           // rows changed (Execute)
};

// One statement text, prepared once on its connection and run any number of times.
class TDbStatement
{
public:
    virtual ~TDbStatement() = default;
    // Binds the values for the markers of the statement (marker i takes values[markers[i]],
    // all set), runs it, reads every result whole and frees the cursor before returning, so
    // the connection is free for the next statement whatever happens. With `open` the first
    // result's rows are counted and its first row kept; otherwise the rows changed are
    // counted. Raises TImportError with the database's message, escaped, on failure.
    virtual void Run(const std::vector<TParamValue>& values, bool open, TStatementResult& result) = 0;
};

// One open database connection's engine.
class TDbEngine
{
public:
    virtual ~TDbEngine() = default;
    // `text` is the statement as the engine receives it: "?" markers, already in the engine's
    // dialect; `markers` gives, for each "?", the index of its value.
    virtual std::unique_ptr<TDbStatement> Prepare(const QString& text, const QList<int>& markers) = 0;
    virtual void StartTransaction() = 0;
    // On failure the transaction is still open: a rollback or closing the connection ends it.
    virtual void Commit() = 0;
    // A transaction that the database has already ended (an error that aborted it) is rolled
    // back without an error.
    virtual void Rollback() = 0;
};

// The embedded engine: statements prepared with SQLite itself on the handle of Qt's QSQLITE
// connection `db` (open).
std::unique_ptr<TDbEngine> MakeSqliteEngine(QSqlDatabase& db);

// The ODBC engine, connected through the driver manager with this connection string (never
// prompting; a login time-out of 15 s) or raising TImportError with the driver's message. For
// SQL Server every text goes as NVARCHAR (UTF-16) and transactions are T-SQL statements; for
// an SQLite database behind ODBC texts go as UTF-8 character data and transactions through
// the driver.
std::unique_ptr<TDbEngine> ConnectOdbcEngine(const QString& connectionString, TSqlDialect dialect);

// Writes the UTF-8 form of the text into `out` (replacing its content); `out` keeps its
// storage from one call to the next. An unpaired surrogate becomes U+FFFD.
void EncodeUtf8(QStringView text, std::string& out);

// The message for a failure that carries no text of its own.
QString UnknownDatabaseError();
