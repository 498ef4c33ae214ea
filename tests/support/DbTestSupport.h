#pragma once

#include "db/DbConnection.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <optional>

// A temporary folder that holds one SQLite database file (created when first connected).
class TTempSqliteDatabase
{
public:
    TTempSqliteDatabase();

    QString Path() const;   // the database file
    QString Server() const; // "sqlite:" + Path(): the server setting of the embedded engine
    QString DirPath() const;

private:
    QTemporaryDir FDir;
};

// Points the connection at the file through the embedded engine (QSQLITE).
void UseSqlite(TDbConnection& connection, const QString& path);

// Points the connection at the file through Qt's QODBC driver and the SQLite ODBC driver
// ("SQLite3", Debian libsqliteodbc): the ODBC code path, SQLite dialect.
void UseSqliteOdbc(TDbConnection& connection, const QString& path);
bool SqliteOdbcAvailable();

// The ODBC connection string of a sandbox SQL Server database from VERLOMANT_TEST_MSSQL, if set.
// With VERLOMANT_TEST_MSSQL_POOL=N the string's DATABASE is the stem of N databases STEM_1 to
// STEM_N, and the process takes one of them for its lifetime (a lock file in the temporary
// folder), so that tests running in parallel never meet in one database.
std::optional<QString> MssqlConnectionString();

// The same sandbox as the settings that the window and the command line take.
struct TMssqlSandbox
{
    QString Server; // "host" or "host,port"
    QString User;
    QString Password;
    QString Database;
};
std::optional<TMssqlSandbox> MssqlSandbox();

// Points the connection at the sandbox SQL Server of VERLOMANT_TEST_MSSQL.
void UseMssql(TDbConnection& connection, const QString& connectionString);

// The tables that the import writes.
const QStringList& CrmTables();

// Drops the CRM tables and the procedure of schema/mssql.sql and creates them afresh (the
// connection must be open).
void RecreateMssqlSchema(TDbConnection& connection);

// Statements and look-ups on a connection of their own (QSQLITE), for setting up and
// inspecting a database file outside the connection under test.
void ExecSqlite(const QString& path, const QString& statement);
QVariant QuerySqliteValue(const QString& path, const QString& statement); // first column, first row
int CountSqliteRows(const QString& path, const QString& table, const QString& where = QString());

// Runs one statement on an open connection through TDbQuery (Execute).
void ExecSql(TDbConnection& connection, const QString& statement);
// The first column of the first row of a statement on an open connection, as an integer.
qint32 QueryInt(TDbConnection& connection, const QString& statement);

// A TCP listener on 127.0.0.1 that accepts connections and never answers; or, after Close(),
// a port on which nothing listens.
class TLoopbackListener
{
public:
    TLoopbackListener();
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    int Port() const { return FPort; }
    void Close();

private:
    int FSocket = -1;
    int FPort = 0;
};
