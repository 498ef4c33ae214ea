/*
 * Gives each test an import run connected over the route its parameter names, and a side
 * connection, registered under FSideName, for preparing and inspecting the same database. SetUp
 * connects the run first and opens the side connection last; TearDown closes them in the same
 * order. Exec and Rows pass their SQL through ForRoute, and Value, Count and Text are built on
 * Rows. A test usually prepares rows and triggers, fills the cell buffer, lets the run work inside
 * a transaction and reads the outcome once that has ended.
 */
#include "CrmFixture.h"

#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

// SQL Server reads a plain literal in the database's code page: the test's literals go as
// national ones there, so that Polish letters survive.
QString ForRoute(TCrmRoute route, const QString& sql)
{
    if (route != TCrmRoute::SqlServer)
        return sql;
    // A quote outside a literal opens one and gets the N; a doubled quote inside is copied as a
    // pair and leaves the state alone. So 'a''b' becomes N'a''b', and the empty '' becomes N''.
    // Callers write plain literals, since a prefix of their own would be doubled.
    QString out;
    bool inLiteral = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql[i] == u'\'') {
            if (!inLiteral)
                out += u'N';
            else if (i + 1 < sql.size() && sql[i + 1] == u'\'') {
                out += QStringLiteral("''");
                ++i;
                continue;
            }
            inLiteral = !inLiteral;
        }
        out += sql[i];
    }
    return out;
}

} // namespace

std::string RouteName(const ::testing::TestParamInfo<TCrmRoute>& info)
{
    switch (info.param) {
    case TCrmRoute::Sqlite:
        return "Sqlite";
    case TCrmRoute::SqliteOdbc:
        return "SqliteOdbc";
    case TCrmRoute::SqlServer:
        return "SqlServer";
    }
    return "Unknown";
}

// gtest finds this by argument-dependent lookup, so it has to stay in QString's own namespace, the
// global one.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

void TCrmTest::SetUpTestSuite()
{
    // The database drivers run as they do in the program: inside an application object,
    // which also takes the character set of the process from its environment.
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they are static like the
        // application and outlive it. The instance check matters because a process may hold only
        // one application object.
        static int argc = 1;
        static char name[] = "test_crm";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// The assertion, skip and failure macros return from here at once, and gtest still calls TearDown
// afterwards. Whatever TearDown releases may therefore not exist yet.
void TCrmTest::SetUp()
{
    ASSERT_TRUE(FDir.isValid());
    FPath = FDir.filePath(QStringLiteral("crm.sqlite"));
    FRun = std::make_unique<TImportRun>(FHost);
    TDbConnection& connection = FRun->Connection();
    // The side connection uses Qt's own SQLite driver on both SQLite routes, so with SqliteOdbc
    // only the run itself goes through ODBC.
    QString sideDriver = QStringLiteral("QSQLITE");
    QString sideDatabase = FPath;
    switch (GetParam()) {
    case TCrmRoute::Sqlite:
        UseSqlite(connection, FPath);
        break;
    case TCrmRoute::SqliteOdbc:
        if (!SqliteOdbcAvailable())
            GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        UseSqliteOdbc(connection, FPath);
        break;
    case TCrmRoute::SqlServer: {
        const std::optional<QString> connectionString = MssqlConnectionString();
        if (!connectionString)
            GTEST_SKIP() << "VERLOMANT_TEST_MSSQL is not set";
        UseMssql(connection, *connectionString);
        sideDriver = QStringLiteral("QODBC");
        sideDatabase = *connectionString;
        break;
    }
    }
    try {
        connection.Connect();
        if (IsSqlServer())
            RecreateMssqlSchema(connection);
    } catch (const TImportError& error) {
        FAIL() << error.Message().toStdString();
    }

    // Qt registers connections by name for the whole process, and adding a name again replaces the
    // earlier connection; the UUID keeps the names apart. A non-empty FSideName also tells
    // TearDown that there is a connection to remove.
    FSideName = QStringLiteral("crm-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase side = QSqlDatabase::addDatabase(sideDriver, FSideName);
    side.setDatabaseName(sideDatabase);
    // Both connections share one SQLite file, so a statement waits up to five seconds for the
    // other's lock instead of failing at once. The option belongs to the QSQLITE driver and is not
    // set for QODBC.
    if (!IsSqlServer())
        side.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    ASSERT_TRUE(side.open()) << side.lastError().text().toStdString();
}

void TCrmTest::Begin()
{
    FRun->Connection().StartTransaction();
}

void TCrmTest::TearDown()
{
    // FRun is null when the temporary directory could not be made.
    if (FRun)
        FRun->Connection().Disconnect();
    FRun.reset();
    if (!FSideName.isEmpty()) {
        // The handle is a temporary that is gone before the next statement, because removeDatabase
        // expects no QSqlDatabase object for the name to be in use. The false keeps the lookup
        // from opening a closed connection.
        QSqlDatabase::database(FSideName, false).close();
        QSqlDatabase::removeDatabase(FSideName);
    }
}

void TCrmTest::Exec(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(FSideName, false));
    query.setForwardOnly(true); // any other cursor is a server cursor on SQL Server
    // A failed assertion leaves only this function; the calling test goes on unless it checks for
    // fatal failures.
    ASSERT_TRUE(query.exec(ForRoute(GetParam(), sql)))
        << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

std::vector<QStringList> TCrmTest::Rows(const QString& sql)
{
    std::vector<QStringList> rows;
    QSqlQuery query(QSqlDatabase::database(FSideName, false));
    query.setForwardOnly(true);
    if (!query.exec(ForRoute(GetParam(), sql))) {
        // The ASSERT macros need a void function, so a failed query is recorded here and yields no
        // rows.
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return rows;
    }
    while (query.next()) {
        QStringList row;
        const int columns = query.record().count();
        // NULL gets a text of its own so that a test can tell it from an empty string.
        for (int i = 0; i < columns; ++i)
            row += query.value(i).isNull() ? QStringLiteral("<NULL>") : query.value(i).toString();
        rows.push_back(row);
    }
    return rows;
}

QString TCrmTest::Value(const QString& sql)
{
    const std::vector<QStringList> rows = Rows(sql);
    if (rows.empty() || rows.front().isEmpty()) {
        ADD_FAILURE() << "no value from " << sql.toStdString();
        return {};
    }
    return rows.front().front();
}

int TCrmTest::Count(const QString& tableAndCondition)
{
    // The argument lands right after FROM, so it may carry a WHERE clause. If the query fails,
    // Value has recorded that and the count is 0.
    return Value(QStringLiteral("SELECT COUNT(*) FROM ") + tableAndCondition).toInt();
}

QString TCrmTest::Text(const QString& table, const QString& column, int id)
{
    if (!IsSqlServer())
        return Value(QStringLiteral("SELECT %1 FROM %2 WHERE id = %3").arg(column, table).arg(id));
    QString text;
    // SUBSTRING counts from 1, so the pieces start at 1, 101, 201 and so on. A text of 250
    // characters comes as 100, 100 and 50, and the empty piece at 301 ends the loop. COALESCE
    // turns NULL into an empty piece, so on SQL Server a NULL column reads as an empty text.
    for (int from = 1;; from += 100) {
        const QString piece =
            Value(QStringLiteral("SELECT COALESCE(SUBSTRING(%1, %2, 100), '') FROM %3 WHERE id = %4")
                      .arg(column)
                      .arg(from)
                      .arg(table)
                      .arg(id));
        if (piece.isEmpty())
            return text;
        text += piece;
    }
}

// The trigger is named after the table, so a table can have one of these at a time. The message is
// pasted into a quoted literal, so any quote in it must already be doubled.
void TCrmTest::AddFailingTrigger(const QString& table, const QString& message, const QString& condition)
{
    const QString name = QStringLiteral("fail_") + table;
    QString newRow = condition;
    if (IsSqlServer()) {
        // SQL Server fires once per statement, with the new rows in the table inserted, so one
        // matching row fails the whole insert. With {new}.id = 5 the test becomes EXISTS (SELECT 1
        // FROM inserted AS n WHERE n.id = 5), while SQLite gets WHEN NEW.id = 5 for each row.
        const QString test = condition.isEmpty()
                                 ? QStringLiteral("1 = 1")
                                 : QStringLiteral("EXISTS (SELECT 1 FROM inserted AS n WHERE %1)")
                                       .arg(newRow.replace(QStringLiteral("{new}"), QStringLiteral("n")));
        Exec(QStringLiteral("CREATE TRIGGER %1 ON %2 AFTER INSERT AS BEGIN IF %3 THROW 50000, '%4', 1; END")
                 .arg(name, table, test, message));
        return;
    }
    const QString when =
        condition.isEmpty()
            ? QString()
            : QStringLiteral("WHEN ") + newRow.replace(QStringLiteral("{new}"), QStringLiteral("NEW"));
    Exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
             .arg(name, table, when, message));
}

void TCrmTest::AddIgnoringTrigger(const QString& table)
{
    const QString name = QStringLiteral("ignore_") + table;
    if (IsSqlServer()) {
        // An INSTEAD OF trigger takes the place of the insert, and since its body inserts nothing,
        // the statement succeeds without storing a row. RAISE(IGNORE) does the same for SQLite.
        Exec(QStringLiteral("CREATE TRIGGER %1 ON %2 INSTEAD OF INSERT AS BEGIN SET NOCOUNT ON; END")
                 .arg(name, table));
        return;
    }
    Exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 BEGIN SELECT RAISE(IGNORE); END")
             .arg(name, table));
}

void TCrmTest::Rename(const QString& table, const QString& newName)
{
    if (IsSqlServer())
        Exec(QStringLiteral("EXEC sp_rename '%1', '%2', 'OBJECT'").arg(table, newName));
    else
        Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, newName));
}

void TCrmTest::SetCells(const std::vector<TRow>& rows)
{
    TCellBuffer& cells = FRun->Cells();
    // Clearing first makes a second call replace the earlier rows rather than add to them.
    cells.clear();
    for (const TRow& row : rows)
        cells << row.Owner << row.Annotation << row.Date << row.Name << row.Serial << row.Group
              << row.Producer << row.Kind << row.Equipment1 << row.Equipment2;
}

namespace {

// A text as a quoted literal, which Exec makes a Unicode one on SQL Server. The side connection
// goes through Qt's ODBC driver, which would bind a text parameter as 8-bit data in the
// server's code page.
QString Literal(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

int TCrmTest::InsertFolder(const QString& name, int parent, const QString& usuniety, const QString& rodzaj)
{
    const QString insert =
        QStringLiteral("INSERT INTO pz_mp_fat (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, "
                       "content_id, rozmiar, datautworzenia, dodal, datadodania, modyfikowal, otwieral, "
                       "pzr_read, pzr_write, pzr_del, db) VALUES(%1, 0, %2, %3, %4, 0, 0, "
                       "CURRENT_TIMESTAMP, 1, CURRENT_TIMESTAMP, 0, 0, 1, 1, 1, 1)");
    if (IsSqlServer()) {
        // The first arg call fills the three texts in one pass, leaving %4 for the number.
        Exec(insert.arg(Literal(usuniety), Literal(rodzaj), Literal(name)).arg(parent));
    } else {
        QSqlQuery query(QSqlDatabase::database(FSideName, false));
        // The same statement gets question marks here, so the values below must be bound in the
        // order of %1 to %4.
        query.prepare(
            insert.arg(QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")));
        query.addBindValue(usuniety);
        query.addBindValue(rodzaj);
        query.addBindValue(name);
        query.addBindValue(parent);
        if (!query.exec()) {
            ADD_FAILURE() << query.lastError().text().toStdString();
            return 0;
        }
    }
    // Takes the highest id as that of the new row, which relies on ids growing and on nobody else
    // inserting in between.
    return Value(QStringLiteral("SELECT MAX(id) FROM pz_mp_fat")).toInt();
}

int TCrmTest::InsertEntity(const QString& nazwa, const QString& nazwaWew, const QString& usuniety)
{
    const QString insert =
        QStringLiteral("INSERT INTO pz_podmioty (nazwa, nazwa_wew, usuniety, pzr_read, pzr_write, pzr_del, "
                       "dodal, datadodania, poziomz) VALUES(%1, %2, %3, 1, 1, 1, 1, CURRENT_TIMESTAMP, "
                       "'Brak danych')");
    if (IsSqlServer()) {
        Exec(insert.arg(Literal(nazwa), Literal(nazwaWew), Literal(usuniety)));
    } else {
        QSqlQuery query(QSqlDatabase::database(FSideName, false));
        // Binding needs no quoting, so the texts go in as they are, without Literal or ForRoute.
        query.prepare(insert.arg(QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")));
        query.addBindValue(nazwa);
        query.addBindValue(nazwaWew);
        query.addBindValue(usuniety);
        if (!query.exec()) {
            ADD_FAILURE() << query.lastError().text().toStdString();
            return 0;
        }
    }
    return Value(QStringLiteral("SELECT MAX(id) FROM pz_podmioty")).toInt();
}

void TCrmTest::Commit()
{
    FRun->Connection().Commit();
}

void TCrmTest::Rollback()
{
    FRun->Connection().Rollback();
}

// An empty result means the import was committed. Only a TImportError from ImportDevices leads to
// the rollback; any other exception passes through to the test.
QString TCrmTest::ImportAndCommit()
{
    Begin();
    try {
        FRun->ImportDevices();
    } catch (const TImportError& error) {
        Rollback();
        return error.Message();
    }
    Commit();
    return {};
}
