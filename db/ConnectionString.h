#pragma once

#include "db/DbConnection.h"

#include <QString>

// What an ODBC connection to SQL Server is built from: the window's five settings and the
// ODBC driver's name.
struct TOdbcSettings
{
    TAuthentication Authentication = TAuthentication::auServer;
    QString Server;
    QString Username;
    QString Password;
    QString Database;
    QString Driver = QStringLiteral("FreeTDS");
    QString Encryption; // of the FreeTDS login: "request" (the default when empty) or "require"
};

// The ODBC connection string for SQL Server. Every value stands in braces and every pair ends
// with ";", so no value can end early or add a keyword. The driver manager and the FreeTDS
// driver do not agree on a "}" inside a braced value, and a NUL would cut the string short:
// a value holding either is refused with TImportError, never altered.
//
// The server is taken in SQL Server's forms: "host", "host\instance", "host,port". With the
// FreeTDS driver "host,port" becomes Server and Port, and the string asks for UTF-8 texts
// (ClientCharset), TDS 7.4 and an encrypted login (Encryption=request: TLS whenever the server
// offers it, as SQL Server does; "require" refuses a server that cannot; any other value is
// refused with TImportError); other drivers get the server as typed. Windows authentication
// sends Trusted_Connection=yes and neither user name nor password.
QString BuildOdbcConnectionString(const TOdbcSettings& settings);

// True when the driver's name is FreeTDS's (case-insensitive; "FreeTDS", or a path to
// libtdsodbc).
bool IsFreeTdsDriver(const QString& driver);
