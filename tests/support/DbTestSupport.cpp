/*
 * Gives the tests their databases and the means to look into them. The Use functions point a
 * TDbConnection at an SQLite file, directly or through ODBC, or at a sandbox SQL Server, whose
 * connection string is worked out once per process, with a database claimed from a pool if one is
 * configured. Set-up and inspection of SQLite files go through short-lived connections apart from
 * the one under test, while ExecSql and QueryInt work on a connection that the caller has opened.
 * A loopback listener stands in for a server that never answers.
 */
#include "support/DbTestSupport.h"

#include "base/ImportError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <clocale>
#include <fcntl.h>
#include <langinfo.h>
#include <netinet/in.h>
#include <sys/file.h>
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
    // Replaces an ODBC string that an earlier UseSqliteOdbc or UseMssql call may have set on the
    // same connection.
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

// Needs both halves of the path: Qt's QODBC plugin, and a driver registered under the very name
// that UseSqliteOdbc puts in its connection string.
bool SqliteOdbcAvailable()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        return false;
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    return ini.open(QIODevice::ReadOnly) && ini.readAll().contains("[SQLite3]");
}

namespace {

// Takes one database of the pool for the rest of the process: the first whose lock file no
// other process holds, else (all busy) waits for one. The lock goes with the process.
int ClaimPoolDatabase(const QString& database, int poolSize)
{
    const QString lockDir = QDir::tempPath();
    // Database "crm" with index 2 gives "verlomant-mssql-crm-2.lock". The files are left in place;
    // what counts is the lock on them, not their existence.
    auto lockPath = [&](int index) {
        return QFile::encodeName(
            QStringLiteral("%1/verlomant-mssql-%2-%3.lock").arg(lockDir, database).arg(index));
    };
    // The first pass never waits: LOCK_NB makes flock fail at once on a database that is taken,
    // and the next index is tried.
    for (int index = 1; index <= poolSize; ++index) {
        // O_CLOEXEC keeps the descriptor out of programs that this process starts; an inherited
        // copy would hold the lock after the process has ended.
        const int fd = ::open(lockPath(index).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
            return index; // the descriptor stays open, and with it the lock
        if (fd >= 0)
            ::close(fd);
    }
    // With all databases busy, the process id spreads the waiting processes over the pool: id 4711
    // and a pool of 4 give 3 + 1, so database 4.
    const int index = int(getpid() % poolSize) + 1;
    const int fd = ::open(lockPath(index).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        throw TImportError(QStringLiteral("cannot lock a database of the SQL Server test pool"));
    return index;
}

} // namespace

std::optional<QString> MssqlConnectionString()
{
    // The static makes the claim happen once, so later calls return the same database; without it
    // a second call could lock and name another one. If the initialiser throws, the next call
    // tries again.
    static const std::optional<QString> claimed = []() -> std::optional<QString> {
        QString value = qEnvironmentVariable("VERLOMANT_TEST_MSSQL");
        if (value.trimmed().isEmpty())
            return std::nullopt;
        // With a pool, DATABASE names its stem and the databases are STEM_1 ... STEM_N, so that
        // tests running at the same time never share one.
        const int poolSize = qEnvironmentVariableIntValue("VERLOMANT_TEST_MSSQL_POOL");
        // An unset or non-numeric pool variable reads as 0, and the string is then used as it
        // stands.
        if (poolSize > 0) {
            // The second group is the bare database name: it begins after an optional opening
            // brace and ends before ";" or "}".
            static const QRegularExpression databasePair(QStringLiteral("(DATABASE=\\{?)([^;}]*)"),
                                                         QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch match = databasePair.match(value);
            if (!match.hasMatch())
                throw TImportError(QStringLiteral("VERLOMANT_TEST_MSSQL names no DATABASE for the pool"));
            const int index = ClaimPoolDatabase(match.captured(2), poolSize);
            // Inserting at the end of the name keeps the suffix inside the braces:
            // "DATABASE={crm};" with index 2 becomes "DATABASE={crm_2};".
            value.insert(match.capturedEnd(2), QStringLiteral("_%1").arg(index));
        }
        return value;
    }();
    return claimed;
}

std::optional<TMssqlSandbox> MssqlSandbox()
{
    const std::optional<QString> connectionString = MssqlConnectionString();
    if (!connectionString)
        return std::nullopt;
    TMssqlSandbox sandbox;
    QString host;
    QString port;
    for (const QString& pair : connectionString->split(u';', Qt::SkipEmptyParts)) {
        // Splits at the first "=", so a value may itself contain the sign: "PWD=a=b" gives "a=b".
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0)
            continue;
        // Keys are compared in upper case, so "Server" and "SERVER" are the same; keys not listed
        // below are ignored.
        const QString key = pair.left(equals).trimmed().toUpper();
        QString value = pair.mid(equals + 1).trimmed();
        if (value.startsWith(u'{') && value.endsWith(u'}'))
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("SERVER"))
            host = value;
        else if (key == QLatin1String("PORT"))
            port = value;
        else if (key == QLatin1String("UID"))
            sandbox.User = value;
        else if (key == QLatin1String("PWD"))
            sandbox.Password = value;
        else if (key == QLatin1String("DATABASE"))
            sandbox.Database = value;
    }
    // SQL Server's notation puts a comma before the port: host "db" and port "1433" give
    // "db,1433".
    sandbox.Server = port.isEmpty() ? host : host + u',' + port;
    return sandbox;
}

void UseMssql(TDbConnection& connection, const QString& connectionString)
{
    connection.SetOdbcConnectionString(connectionString, TSqlDialect::SqlServer);
}

const QStringList& CrmTables()
{
    static const QStringList tables = {
        QStringLiteral("pz_serwis_urzadzenia"),
        QStringLiteral("pz_serwis_urzadzenia_wyposazenie"),
        QStringLiteral("pz_serwis_urzadzenia_adnotacje"),
        QStringLiteral("pz_podmioty"),
        QStringLiteral("pz_mp_fat"),
        QStringLiteral("pz_slownik"),
        QStringLiteral("pz_powiazania"),
        QStringLiteral("pz_powiazania_obiekty"),
    };
    return tables;
}

void RecreateMssqlSchema(TDbConnection& connection)
{
    // The script is opened before anything is dropped, so an unreadable file leaves the old schema
    // standing.
    QFile file(QStringLiteral(VERLOMANT_SCHEMA_DIR "/mssql.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw TImportError(QStringLiteral("cannot read schema/mssql.sql"));
    // The table of recorded refresh calls is added here because CrmTables() lists only what the
    // import itself writes.
    const QStringList tables = CrmTables() + QStringList{QStringLiteral("pz_updatelinks_calls")};
    // The existence tests here and in the loop let the same code run on an empty database as well
    // as on a used one.
    ExecSql(connection, QStringLiteral("IF OBJECT_ID('dbo.pz_updatelinks', 'P') IS NOT NULL DROP PROCEDURE "
                                       "dbo.pz_updatelinks"));
    for (const QString& table : tables)
        ExecSql(connection,
                QStringLiteral("IF OBJECT_ID('dbo.%1', 'U') IS NOT NULL DROP TABLE dbo.%1").arg(table));
    // Batches are separated by lines holding only GO.
    QString batch;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines) {
        // GO is a separator of the client tools and not a T-SQL statement; the server would reject
        // it, so the script is cut up here.
        if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
            if (!batch.trimmed().isEmpty())
                ExecSql(connection, batch);
            batch.clear();
        } else if (!line.trimmed().startsWith(QLatin1String("--"))) {
            batch += line + u'\n';
        }
    }
    // Runs the last batch when the script does not end with a GO line.
    if (!batch.trimmed().isEmpty())
        ExecSql(connection, batch);
}

namespace {

// Qt's connection names are shared by the whole process, and adding a name twice replaces the
// first connection; the counter keeps each name unique.
std::atomic<int> InspectorCounter{0};

// Runs `work` with a QSQLITE connection of its own to the file, removed afterwards.
template <typename F> auto WithSqlite(const QString& path, F work)
{
    const QString name = QStringLiteral("verlomant-test-inspect-%1").arg(++InspectorCounter);
    // Declared before db so that it is destroyed after it: removeDatabase must run when no handle
    // to the connection is left. It also cleans up when open() fails and throws.
    struct TRemove
    {
        QString Name;
        ~TRemove() { QSqlDatabase::removeDatabase(Name); }
    } remove{name};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open())
        throw TImportError(db.lastError().text());
    // Destroyed first, even if work throws: it closes the connection and empties the handle before
    // TRemove takes the name away.
    struct TClose
    {
        QSqlDatabase& Db;
        ~TClose()
        {
            Db.close();
            Db = QSqlDatabase();
        }
    } close{db};
    // The result is formed before the connection closes, so work must return plain values and no
    // query still tied to it.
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
        // A statement without rows gives an invalid QVariant, which callers read as 0 or an empty
        // string.
        return query.next() ? query.value(0) : QVariant();
    });
}

int CountSqliteRows(const QString& path, const QString& table, const QString& where)
{
    // Table and condition go into the statement exactly as given, so they must already be valid
    // SQL.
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
    // Reads the field straight after Open, without asking whether there is a row; the statement
    // must yield one, as SELECT COUNT(*) does.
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
    // Port 0 lets the system pick a free port, so tests running at the same time do not collide.
    address.sin_port = 0;
    // Nothing ever calls accept: the system completes the connections by itself and queues them,
    // so a client connects and then waits for an answer.
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 16) != 0)
        throw TImportError(QStringLiteral("cannot listen on 127.0.0.1"));
    // Only the bound socket knows which port was picked; it is read back and turned from network
    // byte order.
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
    // The -1 set below makes a second call do nothing, so the destructor may follow an explicit
    // Close(). FPort is kept, and Port() goes on naming the port that was just given up.
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}
