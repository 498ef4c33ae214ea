// What the import's statements cost on the wire to a SQL Server (the sandbox of
// VERLOMANT_TEST_MSSQL, reached through a counting proxy with the program's own connection
// settings): one request per execution, no separate preparation per row, no server cursor, no
// transaction-manager request. Skipped without a server.

#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"
#include "support/RecordingHost.h"
#include "support/TdsCountingProxy.h"
#include "worker/ImportRun.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Counts what TDbConnection, TDbQuery and a whole TImportRun send to SQL Server. SetUp rebuilds
// the schema over a direct connection, then starts a TTdsCountingProxy in front of the same
// server. Configure points a connection at the proxy, so the traffic of a test passes through it
// and can be read from Counts. One test checks exact numbers for a small loop, one sets limits for
// a full import, and one checks that a refused login sends no request.
class RoundTrips : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<TMssqlSandbox> sandbox = MssqlSandbox();
        if (!sandbox)
            GTEST_SKIP() << "VERLOMANT_TEST_MSSQL names no sandbox SQL Server";
        FSandbox = *sandbox;
        TDbConnection setUp;
        UseMssql(setUp, *MssqlConnectionString());
        setUp.Connect();
        RecreateMssqlSchema(setUp);
        // Splits a server given as host,port at its last comma: "db1,1444" gives host "db1" and
        // port 1444. Without a comma the index is -1, for which left() returns the whole text, and
        // the port falls back to SQL Server's usual 1433.
        const qsizetype comma = FSandbox.Server.lastIndexOf(u',');
        FProxy = std::make_unique<TTdsCountingProxy>(
            FSandbox.Server.left(comma), comma < 0 ? 1433 : FSandbox.Server.mid(comma + 1).toInt());
    }

    // The program's own settings, pointed at the proxy.
    void Configure(TDbConnection& connection)
    {
        // SQL Server addresses put a comma, not a colon, between host and port.
        connection.SetServer(QStringLiteral("127.0.0.1,%1").arg(FProxy->Port()));
        connection.SetUsername(FSandbox.User);
        connection.SetPassword(FSandbox.Password);
        connection.SetDatabase(FSandbox.Database);
        connection.SetOdbcDriver(QStringLiteral("FreeTDS"));
    }

    TMssqlSandbox FSandbox;
    // Created at the end of SetUp, so it stays null when the test is skipped. The connections are
    // locals of the test bodies and are gone before the fixture destroys the proxy.
    std::unique_ptr<TTdsCountingProxy> FProxy;
};

TEST_F(RoundTrips, EachExecutionIsOneRequestAndNothingElseIsSent)
{
    TDbConnection connection;
    Configure(connection);
    connection.Connect();
    // Connecting has traffic of its own. Resetting after it leaves just the loop and its
    // transaction in the counts, which the exact numbers below depend on.
    FProxy->Reset();

    constexpr int rows = 20;
    TDbQuery query(&connection);
    connection.StartTransaction();
    for (int i = 0; i < rows; ++i) {
        query.SetSQL(QStringLiteral("INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES "
                                    "(:kontener,:nazwa,'Nie',0)"));
        query.SetParamAsString(QStringLiteral("kontener"), QStringLiteral("k"));
        query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("wartość %1").arg(i));
        query.Execute();
        query.SetSQL(QStringLiteral("SELECT @@IDENTITY;"));
        query.Open();
        // SetUp has just recreated the table, so its identity starts at 1 and row i gets id i + 1.
        EXPECT_EQ(query.FieldAsInteger(0), i + 1);
        query.SetSQL(
            QStringLiteral("SELECT id FROM pz_slownik WHERE kontener = :kontener AND nazwa = :nazwa"));
        query.SetParamAsString(QStringLiteral("kontener"), QStringLiteral("k"));
        query.SetParamAsString(QStringLiteral("nazwa"), QStringLiteral("wartość %1").arg(i));
        query.Open();
        EXPECT_EQ(query.RecordCount(), 1);
    }
    connection.Commit();
    // One statement to begin the transaction, three per row and one to commit: 1 + 3 * 20 + 1 =
    // 62.
    const int executions = 1 + 3 * rows + 1;

    const TTdsCountingProxy::TCounts counts = FProxy->Counts();
    EXPECT_EQ(counts.Requests(), executions);
    EXPECT_EQ(counts.TransactionRequests, 0);
    EXPECT_EQ(counts.Batches, 2 + rows); // the transaction's two statements and the identity reads
    EXPECT_EQ(counts.Rpc(QStringLiteral("sp_prepexec")), 2); // once per statement text
    // Two texts with parameters run 20 times each, 40 executions in all. The first run of each
    // text prepares and executes in one request, which leaves 38. With the 22 batches and the 2
    // preparing calls that makes the 62 requests.
    EXPECT_EQ(counts.Rpc(QStringLiteral("sp_execute")), 2 * rows - 2);
    for (const auto& [name, count] : counts.Rpcs)
        EXPECT_TRUE(name == QLatin1String("sp_prepexec") || name == QLatin1String("sp_execute"))
            << name.toStdString() << " sent " << count << " times";
}

TEST_F(RoundTrips, ImportSendsNoCursorPreparationOrTransactionRequestPerRow)
{
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals of the test.
    static int argc = 1;
    static char name[] = "test_db";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    TRecordingHost host;
    TImportRun run(host);
    Configure(run.Connection());
    run.SetFileName(QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls"));
    host.FirstRowText = QStringLiteral("1");
    const TRunOutcome outcome = run.Execute();
    ASSERT_EQ(outcome.Result, TRunResult::Success) << outcome.Error.toStdString();
    ASSERT_EQ(outcome.Imported, 195);

    const TTdsCountingProxy::TCounts counts = FProxy->Counts();
    EXPECT_EQ(counts.TransactionRequests, 0);
    int prepared = 0;
    for (const auto& [procedure, count] : counts.Rpcs) {
        EXPECT_TRUE(procedure == QLatin1String("sp_prepexec") || procedure == QLatin1String("sp_execute") ||
                    procedure == QLatin1String("sp_unprepare"))
            << procedure.toStdString() << " sent " << count << " times";
        // Adds up the calls that prepare or release a statement. The check above has already
        // reported a procedure outside the three names.
        if (procedure != QLatin1String("sp_execute"))
            prepared += count;
    }
    // Preparing and releasing happen once per statement text of the run, not per row.
    EXPECT_LT(prepared, 60);
    // More than ten executions of already prepared statements for each of the 195 imported rows.
    // This shows that the low number of preparations comes from reuse and not from a run that did
    // little.
    EXPECT_GT(counts.Rpc(QStringLiteral("sp_execute")), 10 * 195);
}

TEST_F(RoundTrips, RequiredLoginEncryptionRefusesAServerWithoutIt)
{
    // The T-SQL test server offers no TLS; the same settings without the requirement connect.
    TDbConnection connection;
    Configure(connection);
    connection.SetOdbcEncryption(QStringLiteral("require"));
    try {
        connection.Connect();
        GTEST_SKIP() << "the server offers TLS: the login went encrypted";
    } catch (const TImportError& error) {
        // The message has to name the setting that caused the refusal, so that a user can find it,
        // and must not give away the password.
        EXPECT_TRUE(error.Message().contains(QStringLiteral("VERLOMANT_ODBC_ENCRYPTION=require")))
            << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(FSandbox.Password));
    }
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(FProxy->Counts().Requests(), 0) << "nothing went past the login";

    // The same connection object is used again, so a failed Connect must leave it able to take a
    // new setting and open.
    connection.SetOdbcEncryption(QStringLiteral("request"));
    connection.Connect();
    EXPECT_TRUE(connection.Connected());
}

} // namespace
