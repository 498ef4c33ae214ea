#include "support/DbTestSupport.h"

#include "base/ImportError.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <clocale>
#include <langinfo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TTempSqliteDatabase::TTempSqliteDatabase()
{
    if (!FDir.isValid())
        throw TImportError(QStringLiteral("cannot create a temporary folder"));
}

QString TTempSqliteDatabase::Path() const
{
    return FDir.filePath(QStringLiteral("crm.db"));
}

QString TTempSqliteDatabase::Server() const
{
    return QStringLiteral("sqlite:") + Path();
}

QString TTempSqliteDatabase::DirPath() const
{
    return FDir.path();
}

void UseSqlite(TDbConnection& connection, const QString& path)
{
    connection.SetOdbcConnectionString(QString(), TSqlDialect::SqlServer);
    connection.SetServer(QStringLiteral("sqlite:") + path);
}

void UseSqliteOdbc(TDbConnection& connection, const QString& path)
{
    // The SQLite ODBC driver takes the file as Database and knows no braced values: the path
    // must not hold ";" (temporary paths do not).
    if (path.contains(u';'))
        throw TImportError(QStringLiteral("an SQLite ODBC database path must not contain ';'"));
    // Debian's SQLite ODBC driver has no wide-character entry points: the driver manager
    // converts statement texts to the locale's character set, which must be UTF-8 for
    // Polish letters in literals to survive.
    if (QByteArray(nl_langinfo(CODESET)) != "UTF-8")
        setlocale(LC_CTYPE, "C.UTF-8");
    connection.SetOdbcConnectionString(QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(path),
                                       TSqlDialect::Sqlite);
}

bool SqliteOdbcAvailable()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        return false;
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    return ini.open(QIODevice::ReadOnly) && ini.readAll().contains("[SQLite3]");
}

std::optional<QString> MssqlConnectionString()
{
    const QString value = qEnvironmentVariable("VERLOMANT_TEST_MSSQL");
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

void UseMssql(TDbConnection& connection, const QString& connectionString)
{
    connection.SetOdbcConnectionString(connectionString, TSqlDialect::SqlServer);
}

void RecreateMssqlSchema(TDbConnection& connection)
{
    QFile file(QStringLiteral(VERLOMANT_SCHEMA_DIR "/mssql.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw TImportError(QStringLiteral("cannot read schema/mssql.sql"));
    const QStringList tables = {
        QStringLiteral("pz_serwis_urzadzenia"),
        QStringLiteral("pz_serwis_urzadzenia_wyposazenie"),
        QStringLiteral("pz_serwis_urzadzenia_adnotacje"),
        QStringLiteral("pz_podmioty"),
        QStringLiteral("pz_mp_fat"),
        QStringLiteral("pz_slownik"),
        QStringLiteral("pz_powiazania"),
        QStringLiteral("pz_powiazania_obiekty"),
        QStringLiteral("pz_updatelinks_calls"),
    };
    ExecSql(connection, QStringLiteral("IF OBJECT_ID('dbo.pz_updatelinks', 'P') IS NOT NULL DROP PROCEDURE "
                                       "dbo.pz_updatelinks"));
    for (const QString& table : tables)
        ExecSql(connection,
                QStringLiteral("IF OBJECT_ID('dbo.%1', 'U') IS NOT NULL DROP TABLE dbo.%1").arg(table));
    // Batches are separated by lines holding only GO.
    QString batch;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines) {
        if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
            if (!batch.trimmed().isEmpty())
                ExecSql(connection, batch);
            batch.clear();
        } else if (!line.trimmed().startsWith(QLatin1String("--"))) {
            batch += line + u'\n';
        }
    }
    if (!batch.trimmed().isEmpty())
        ExecSql(connection, batch);
}

namespace {

std::atomic<int> InspectorCounter{0};

// Runs `work` with a QSQLITE connection of its own to the file, removed afterwards.
template <typename F> auto WithSqlite(const QString& path, F work)
{
    const QString name = QStringLiteral("verlomant-test-inspect-%1").arg(++InspectorCounter);
    struct TRemove
    {
        QString Name;
        ~TRemove() { QSqlDatabase::removeDatabase(Name); }
    } remove{name};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open())
        throw TImportError(db.lastError().text());
    struct TClose
    {
        QSqlDatabase& Db;
        ~TClose()
        {
            Db.close();
            Db = QSqlDatabase();
        }
    } close{db};
    return work(db);
}

} // namespace

void ExecSqlite(const QString& path, const QString& statement)
{
    WithSqlite(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw TImportError(query.lastError().text());
        return 0;
    });
}

QVariant QuerySqliteValue(const QString& path, const QString& statement)
{
    return WithSqlite(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw TImportError(query.lastError().text());
        return query.next() ? query.value(0) : QVariant();
    });
}

int CountSqliteRows(const QString& path, const QString& table, const QString& where)
{
    QString statement = QStringLiteral("SELECT count(*) FROM ") + table;
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where;
    return QuerySqliteValue(path, statement).toInt();
}

void ExecSql(TDbConnection& connection, const QString& statement)
{
    TDbQuery query(&connection);
    query.SetSQL(statement);
    query.Execute();
}

qint32 QueryInt(TDbConnection& connection, const QString& statement)
{
    TDbQuery query(&connection);
    query.SetSQL(statement);
    query.Open();
    return query.FieldAsInteger(0);
}

TLoopbackListener::TLoopbackListener()
{
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (FSocket < 0)
        throw TImportError(QStringLiteral("socket() failed"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 16) != 0)
        throw TImportError(QStringLiteral("cannot listen on 127.0.0.1"));
    socklen_t length = sizeof address;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    Close();
}

void TLoopbackListener::Close()
{
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}
