#pragma once

#include <QString>
#include <memory>

enum class TAuthentication
{
    auServer,  // a SQL Server login with the user name and password
    auWindows, // the account of the process (Kerberos through FreeTDS on Linux)
};

// The SQL that the database behind a connection speaks.
enum class TSqlDialect
{
    SqlServer, // statements go as written
    Sqlite,    // statements pass through MapToSqlite (db/SqlText.h) first
};

// The one database connection of a run. A Server of the form "sqlite:PATH" selects the
// embedded SQLite database file at PATH; any other Server is a SQL Server reached through
// ODBC. Connect, the statements and the release all happen on the thread that connects.
class TDbConnection
{
public:
    TDbConnection();
    ~TDbConnection(); // disconnects; an open transaction is rolled back
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    void SetAuthentication(TAuthentication authentication);
    void SetServer(const QString& server);
    void SetUsername(const QString& username);
    void SetPassword(const QString& password);
    void SetDatabase(const QString& database);
    // The ODBC driver for SQL Server: the environment variable VERLOMANT_ODBC_DRIVER when it
    // is set, else "FreeTDS".
    void SetOdbcDriver(const QString& driver);
    // Encryption of the FreeTDS login: "request" (also when empty: encrypted whenever the
    // server offers TLS) or "require" (a server that cannot is refused). The environment
    // variable VERLOMANT_ODBC_ENCRYPTION when it is set.
    void SetOdbcEncryption(const QString& encryption);

    TAuthentication Authentication() const;
    QString Server() const;
    QString Username() const;
    QString Password() const;
    QString Database() const;
    QString OdbcDriver() const;
    QString OdbcEncryption() const;

    // Connects through ODBC with this connection string exactly as given, in place of the one
    // built from the settings; `dialect` names what the database speaks. Meant for tests and
    // tools (the SQLite ODBC driver, a sandbox SQL Server); an empty string returns to the
    // settings.
    void SetOdbcConnectionString(const QString& connectionString, TSqlDialect dialect);
    QString OdbcConnectionString() const;

    // Opens the connection or raises TImportError with the client's message (escaped).
    void Connect();
    // Closes the connection (rolling back an open transaction) and removes it. No-op when closed.
    void Disconnect();
    bool Connected() const;
    // The dialect of the open connection.
    TSqlDialect Dialect() const;

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    struct TImpl;
    TImpl& Impl() const { return *FImpl; }

private:
    std::unique_ptr<TImpl> FImpl;
};

// One statement at a time on a connection: assign the text, set the named parameters
// (":name"; a name used twice takes the value in both places; ":name" inside a quoted
// literal is no parameter), then Open (row-returning; the whole result is fetched) or
// Execute. Every failure raises TImportError with the client's or server's message.
//
// Each distinct statement text is parsed (db/SqlText.h), mapped for SQLite where the
// connection speaks it, and prepared once per connection by the connection's engine
// (db/DbEngine.h; over ODBC a text without parameters is sent directly each time instead);
// queries that assign the same text share the prepared statement, which is free again as
// soon as Open or Execute returns (the result is read whole and the cursor closed first, as
// FreeTDS allows one active result per connection). Texts reach SQL Server as NVARCHAR.
// Parameter names and column names compare without regard to case.
// A parameter that the statement lacks, or one left unset at Open/Execute, is an error.
class TDbQuery
{
public:
    explicit TDbQuery(TDbConnection* connection = nullptr);
    ~TDbQuery();
    TDbQuery(const TDbQuery&) = delete;
    TDbQuery& operator=(const TDbQuery&) = delete;

    void SetConnection(TDbConnection* connection);

    // Replaces the statement; an open result is closed; no parameter value is carried over.
    void SetSQL(const QString& text);
    QString SQL() const;

    // An empty text is bound as an empty string, never as NULL.
    void SetParamAsString(const QString& name, const QString& value);
    void SetParamAsInteger(const QString& name, qint32 value);

    void Open();
    void Execute();

    // Rows of the open result; 0 when it has none.
    int RecordCount() const;
    // A column of the first row as a 32-bit integer; no row or NULL reads 0. Integers that
    // arrive as decimal text or numbers ("12", "12.0", 12.0) are read; anything else, or a value
    // outside 32 bits, and an unknown column are errors.
    qint32 FieldAsInteger(const QString& name) const;
    qint32 FieldAsInteger(int index) const;
    // Rows changed by the last Execute.
    int RowsAffected() const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};
