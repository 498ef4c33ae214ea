// The embedded engine: which files it opens, and connections of their own per run and thread.
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"

#include <QFile>
#include <QSqlDatabase>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Covers what is particular to the embedded engine: files it cannot open, connections on several
// threads, text encoding, texts with more than one statement, and the recorded link refresh. Each
// test makes a TTempSqliteDatabase of its own and opens TDbConnection objects on its path. Results
// are read back either through a connection or, once it is closed, straight from the file with the
// helper functions. The thread tests create, use and close a connection on one and the same
// thread.
TEST(SqliteEngine, RefusesWhatIsNoDatabaseFile)
{
    TTempSqliteDatabase db;
    QFile junk(db.DirPath() + QStringLiteral("/junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file exists and can be opened, but its first bytes are not SQLite's header. SQLite
    // notices this only when it first reads the file, so Connect has to get that far to report it.
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    struct TCase
    {
        QString Server;
        const char* Expected; // part of the message
    };
    // No path at all, a path in a folder that does not exist, and a file that is no database. The
    // last two expected texts are SQLite's own wording, so the engine's message has to reach the
    // caller.
    const TCase cases[] = {
        {QStringLiteral("sqlite:"), "sqlite:ŚCIEŻKA"},
        {QStringLiteral("sqlite:") + db.DirPath() + QStringLiteral("/no/such/folder/crm.db"),
         "unable to open"},
        {QStringLiteral("sqlite:") + junk.fileName(), "not a database"},
    };
    for (const TCase& c : cases) {
        TDbConnection connection;
        connection.SetServer(c.Server);
        try {
            connection.Connect();
            ADD_FAILURE() << "connected to " << c.Server.toStdString();
        } catch (const TImportError& error) {
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Expected)))
                << error.Message().toStdString();
        }
        EXPECT_FALSE(connection.Connected());
    }
    // Nothing is left registered with Qt after the failures.
    for (const QString& name : QSqlDatabase::connectionNames())
        EXPECT_FALSE(name.startsWith(QLatin1String("verlomant-db-"))) << name.toStdString();
}

TEST(SqliteEngine, EachConnectionHasANameOfItsOwnOnItsOwnThread)
{
    TTempSqliteDatabase db;
    TDbConnection first;
    UseSqlite(first, db.Path());
    first.Connect();
    first.Connect(); // already open: nothing happens
    ExecSql(first, QStringLiteral("INSERT INTO pz_slownik (kontener, nazwa) VALUES ('k', 'main')"));

    // A second run on another thread while the first is still open, closed on that thread.
    QString failure;
    // Qt lets a database connection be used only on the thread that created it, so the second one
    // lives entirely inside this function. The error is caught here because an exception that
    // leaves a thread function ends the program.
    std::thread worker([&] {
        try {
            TDbConnection second;
            UseSqlite(second, db.Path());
            second.Connect();
            ExecSql(second,
                    QStringLiteral("INSERT INTO pz_slownik (kontener, nazwa) VALUES ('k', 'worker')"));
            second.Disconnect();
        } catch (const TImportError& error) {
            failure = error.Message();
        }
    });
    // The worker writes to failure, so it may be read only after the join.
    worker.join();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // One row from each thread: the connection that stayed open also sees what the other one
    // wrote.
    EXPECT_EQ(QueryInt(first, QStringLiteral("SELECT count(*) FROM pz_slownik WHERE kontener = 'k'")), 2);
    first.Disconnect();
    for (const QString& name : QSqlDatabase::connectionNames())
        EXPECT_FALSE(name.startsWith(QLatin1String("verlomant-db-"))) << name.toStdString();
}

TEST(SqliteEngine, RunsOpeningOneNewFileAtOnceAllSucceed)
{
    TTempSqliteDatabase db;
    std::vector<std::thread> runs;
    // Sized before the first thread starts. Each thread writes to its own element and the vector
    // does not grow, so no lock is needed.
    std::vector<QString> failures(6);
    for (size_t i = 0; i < failures.size(); ++i) {
        // The index is captured by value because the loop goes on changing i while the threads
        // run.
        runs.emplace_back([&, i] {
            try {
                TDbConnection connection;
                UseSqlite(connection, db.Path());
                connection.Connect();
            } catch (const TImportError& error) {
                failures[i] = error.Message();
            }
        });
    }
    for (std::thread& run : runs)
        run.join();
    for (const QString& failure : failures)
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Six connections may all find the file empty at the same time. Nine tables and no error mean
    // that the schema was created once and the others waited for it or found it there.
    EXPECT_EQ(CountSqliteRows(db.Path(), QStringLiteral("sqlite_master"), QStringLiteral("type = 'table'")),
              9);
}

TEST(SqliteEngine, TextsAreStoredAsUtf8)
{
    TTempSqliteDatabase db;
    TDbConnection connection;
    UseSqlite(connection, db.Path());
    connection.Connect();
    TDbQuery query(&connection);
    // A character outside the basic plane, which QString holds as two units, half of such a pair
    // on its own, and a null string stand beside the plain Polish text.
    const QString texts[] = {
        QStringLiteral("zażółć gęślą jaźń"),
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 end"),
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"),
        QString(),
    };
    for (const QString& text : texts) {
        query.SetSQL(QStringLiteral("INSERT INTO pz_slownik (kontener, nazwa) VALUES ('utf8', :nazwa)"));
        query.SetParamAsString(QStringLiteral("nazwa"), text);
        query.Execute();
    }
    connection.Disconnect();
    // A lone surrogate has no UTF-8 form, so U+FFFD is stored in its place. The null string
    // compares equal to the empty text that comes back.
    const QString expected[] = {texts[0], texts[1],
                                QStringLiteral("lone ") + QChar(0xFFFD) + QStringLiteral(" surrogate"),
                                QString()};
    // Relies on a new table numbering its rows from 1 in the order of the inserts: text i has id i
    // + 1.
    for (int i = 0; i < 4; ++i) {
        const QString stored =
            QuerySqliteValue(db.Path(),
                             QStringLiteral("SELECT nazwa FROM pz_slownik WHERE id = %1").arg(i + 1))
                .toString();
        EXPECT_EQ(stored, expected[i]) << i;
    }
}

TEST(SqliteEngine, RefusesATextOfSeveralStatements)
{
    TTempSqliteDatabase db;
    TDbConnection connection;
    UseSqlite(connection, db.Path());
    connection.Connect();
    TDbQuery query(&connection);
    query.SetSQL(QStringLiteral(
        "INSERT INTO pz_slownik (nazwa) VALUES ('a'); INSERT INTO pz_slownik (nazwa) VALUES ('b')"));
    // Neither insert may run. The count of 1 at the end shows it, as that row comes from the next
    // statement.
    EXPECT_THROW(query.Execute(), TImportError);
    // Empty statements and white space after the first statement are no second statement, so this
    // text is accepted.
    query.SetSQL(QStringLiteral("INSERT INTO pz_slownik (nazwa) VALUES ('a'); ; \n"));
    query.Execute();
    EXPECT_EQ(QueryInt(connection, QStringLiteral("SELECT count(*) FROM pz_slownik")), 1);
}

TEST(SqliteEngine, TheLinkRefreshIsRecordedAndCanBeMadeToFail)
{
    TTempSqliteDatabase db;
    TDbConnection connection;
    UseSqlite(connection, db.Path());
    connection.Connect();
    // On SQLite the EXEC is turned into an insert into pz_updatelinks_calls, so a trigger on that
    // table can make the refresh fail for one chosen obiekt.
    ExecSql(connection,
            QStringLiteral("CREATE TRIGGER t_fail BEFORE INSERT ON pz_updatelinks_calls WHEN NEW.obiekt = "
                           "'Folder' BEGIN SELECT RAISE(ABORT, 'odświeżanie nie powiodło się'); END"));
    TDbQuery query(&connection);
    query.SetSQL(QStringLiteral("EXEC pz_updatelinks @obiekt = 'Podmiot', @funkcja = 'pz_rd_podmiot(:id)'"));
    query.Execute();
    query.SetSQL(QStringLiteral("EXEC pz_updatelinks @obiekt = 'Folder', @funkcja = 'pz_rd_plik(:id)'"));
    EXPECT_THROW(query.Execute(), TImportError);
    connection.Disconnect();
    // In LIKE an underscore stands for one character and % for any rest, so the time must have the
    // shape of a date and a time of day, with or without fractions.
    EXPECT_EQ(
        CountSqliteRows(db.Path(), QStringLiteral("pz_updatelinks_calls"),
                        QStringLiteral("obiekt = 'Podmiot' AND funkcja = 'pz_rd_podmiot(:id)' AND wywolano "
                                       "LIKE '____-__-__ __:__:__%'")),
        1);
    // The refused 'Folder' call must leave no row behind, so the 'Podmiot' one is alone.
    EXPECT_EQ(CountSqliteRows(db.Path(), QStringLiteral("pz_updatelinks_calls")), 1);
}

} // namespace
