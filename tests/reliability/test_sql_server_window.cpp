// The window (offscreen) importing the sample into a SQL Server with the server fields filled
// in as an operator would (the sandbox of VERLOMANT_TEST_MSSQL). Skipped without a server.

#include "WindowRun.h"
#include "app/Form1.h"
#include "app/LogList.h"
#include "base/Html.h"
#include "base/MessageColor.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"
#include "tests/app/BoxDriver.h"

#include <gtest/gtest.h>

// Runs one import through the main window against a real SQL Server and checks it from two sides:
// the log lines that the window shows and the row counts that a second connection reads back. Both
// sides reach the same database, since the form fields and the second connection come from one
// claimed connection string. The schema is recreated before the window starts, so the counts hold
// this run's rows alone.
TEST(SqlServerWindow, SampleImportFromTheWindowIsCommittedWithItsLog)
{
    const std::optional<TMssqlSandbox> sandbox = MssqlSandbox();
    if (!sandbox)
        GTEST_SKIP() << "VERLOMANT_TEST_MSSQL names no sandbox SQL Server";
    EnsureWindowApplication();
    TDbConnection check;
    UseMssql(check, *MssqlConnectionString());
    check.Connect();
    RecreateMssqlSchema(check);

    Form1 = new TForm1();
    Form1->show();
    Form1->source1->setText(QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls"));
    Form1->acbAuth->setCurrentIndex(0);
    Form1->eServer->setText(sandbox->Server);
    Form1->eUsername->setText(sandbox->User);
    Form1->ePassword->setText(sandbox->Password);
    Form1->eDatabase->setText(sandbox->Database);
    TBoxDriver driver; // Yes to the question; records any error box
    ASSERT_TRUE(RunImportInWindow(120000)) << "the run did not end";

    const QStringList lines = Form1->Messages->Lines();
    // Exactly one box, the question, may appear; a second one means that the run reported an
    // error.
    EXPECT_EQ(driver.Boxes.size(), 1u) << "an error box: " << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(BuildLogLine(QStringLiteral("Połączony"), clGreen)));
    EXPECT_TRUE(lines.contains(BuildLogLine(QStringLiteral("OK - Zaimportowano 195 wiersz(-y)."), clGreen)))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.last(), BuildLogLine(QStringLiteral("<b>Import zakończony</b>"), clGreen));
    EXPECT_EQ(QueryInt(check, QStringLiteral("SELECT COUNT(*) FROM pz_serwis_urzadzenia")), 195);
    // One recorded call for each refreshed object kind: Podmiot, Folder and SerwisUrzadzenie.
    EXPECT_EQ(QueryInt(check, QStringLiteral("SELECT COUNT(*) FROM pz_updatelinks_calls")), 3);

    delete Form1;
    Form1 = nullptr;
}
