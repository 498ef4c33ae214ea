// The run's outcomes, each against a real embedded database and a real workbook.

#include "base/MessageColor.h"
#include "db/DbConnection.h"
#include "support/DbTestSupport.h"
#include "support/ImportChecks.h"
#include "support/RecordingHost.h"
#include "worker/ImportRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Runs the import against an SQLite file in a temporary folder and checks three records of each
// outcome against one another: the lines and boxes that the host recorded, the returned outcome,
// and what the database holds afterwards. The host is also the lever of several tests: its line
// callback runs while the import posts a line, so a test can stop the run, take a lock or throw at
// an exact point. Failures inside the database are provoked with triggers created before the run.
const QString KStarted = QStringLiteral("Rozpoczęcie importu");
const QString KStop = QStringLiteral("Przerwano na życzenie użytkownika!");
const QString KDone = QStringLiteral("<b>Import zakończony</b>");
const QString KRowPrefix = QStringLiteral("Zaimportowano wiersz nr: ");

// Spreadsheet rows of the "Zaimportowano wiersz nr: " lines, in order.
QList<int> ImportedRows(const TRecordingHost& host)
{
    QList<int> rows;
    // The text after the prefix is the row number, so "Zaimportowano wiersz nr: 7" adds 7; lines
    // of other kinds are passed over.
    for (const TRecordingHost::TLine& line : host.Lines)
        if (line.Text.startsWith(KRowPrefix))
            rows += line.Text.mid(KRowPrefix.size()).toInt();
    return rows;
}

// The object kinds of the recorded link-refresh calls, in order, comma-separated.
QString RefreshCalls(const QString& path)
{
    // The rows are sorted in a subquery so that group_concat meets them by id. With no recorded
    // calls the aggregate is NULL and the result an empty string.
    return QuerySqliteValue(path, QStringLiteral("SELECT group_concat(obiekt, ',') FROM "
                                                 "(SELECT obiekt FROM pz_updatelinks_calls ORDER BY id)"))
        .toString();
}

int CountColor(const TRecordingHost& host, TMessageColor color)
{
    int count = 0;
    for (const TRecordingHost::TLine& line : host.Lines)
        count += line.Color == color ? 1 : 0;
    return count;
}

// Each test gets a fixture object, and so a temporary folder and database path, of its own;
// nothing that one test commits is seen by the next.
class ImportRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static and not locals of this function.
        static int argc = 1;
        static char name[] = "test_import_run";
        static char* argv[] = {name, nullptr};
        // This setup runs for ImportRunTest and again for the derived ImportRunStopTest, while a
        // process may hold only one application object.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test runs with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString DbPath() const { return FDir.filePath(QStringLiteral("crm.sqlite")); }

    TRunOutcome Run(TRecordingHost& host, const QString& server, bool dryRun = false,
                    const QString& workbook = QStringLiteral(VERLOMANT_SAMPLE_WORKBOOK))
    {
        // The run object is local: it is destroyed before the caller looks into the database file,
        // so the checks see only what outlived the run.
        TImportRun run(host);
        run.Connection().SetServer(server);
        run.SetFileName(workbook);
        run.SetDryRun(dryRun);
        return run.Execute();
    }
    // Uses the fixture's own database file. Run(host, true) lands here because the second argument
    // is a bool; the other overload wants a server string there.
    TRunOutcome Run(TRecordingHost& host, bool dryRun = false)
    {
        return Run(host, QStringLiteral("sqlite:") + DbPath(), dryRun);
    }

    // The rows that a clean import of the sample imports, found with a run of its own.
    QList<int> CleanImportRows()
    {
        QTemporaryDir dir;
        TRecordingHost host;
        // The database lies in a second temporary folder, so this extra run leaves the file at
        // DbPath() untouched for the test proper.
        Run(host, QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("clean.sqlite")));
        return ImportedRows(host);
    }

    QTemporaryDir FDir;
};

TEST_F(ImportRunTest, SuccessCommitsEveryDeviceAndRefreshesLinks)
{
    TRecordingHost host;
    const TRunOutcome outcome = Run(host);

    EXPECT_EQ(host.Started, 1);
    EXPECT_EQ(host.Finished, 1);
    // Stops the test before front() and the slice of the last four lines are taken from a log that
    // is too short.
    ASSERT_GE(host.Lines.size(), 5u);
    EXPECT_EQ(host.Lines.front().Text, KStarted);
    const QStringList texts = host.Texts();
    const int imported = int(ImportedRows(host).size());
    // The closing lines are compared as one block, which fixes their order as well: the import
    // count, the refresh announcement, its OK, and the final line.
    EXPECT_EQ(texts.mid(texts.size() - 4),
              (QStringList{QStringLiteral("OK - Zaimportowano %1 wiersz(-y).").arg(imported),
                           QStringLiteral("Uaktulnienie powiązań..."), QStringLiteral("OK"), KDone}));
    EXPECT_EQ(host.Lines.back().Color, clGreen);
    EXPECT_FALSE(texts.contains(KStop));
    EXPECT_TRUE(host.ErrorBoxes.isEmpty());

    EXPECT_EQ(outcome.Result, TRunResult::Success);
    EXPECT_GT(imported, 0);
    EXPECT_EQ(outcome.Imported, imported);
    // Each skipped row is expected to post one blue line, so the colour count must match the
    // outcome; with the imported rows these add up to the rows read.
    EXPECT_EQ(outcome.Skipped, CountColor(host, clBlue));
    EXPECT_EQ(outcome.RowsRead, outcome.Imported + outcome.Skipped);
    EXPECT_FALSE(outcome.FailedRow.has_value());
    EXPECT_TRUE(outcome.Error.isEmpty());

    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), imported);
    // The order matters too: the refresh goes through the three object kinds in this sequence.
    EXPECT_EQ(RefreshCalls(DbPath()), QStringLiteral("Podmiot,Folder,SerwisUrzadzenie"));
}

// A stop raised when a given line is posted (its n-th occurrence): the lines that follow it.
struct TStopCase
{
    const char* Name;
    QString Trigger; // a line, or the start of one
    int Occurrence;
    // The complete rest of the log after the trigger line, not a sample of it; an additional or
    // missing line fails the case.
    QStringList LinesAfter;
    TRunResult Result;
    // False when the stop comes before the connection step: connecting is what creates the SQLite
    // file, so the file must then be absent.
    bool DatabaseCreated;
    int DevicesCommitted; // -1: every device that the run imported
    int RefreshCalls;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of TStopCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TStopCase& stopCase, std::ostream* out)
{
    *out << stopCase.Name;
}

class ImportRunStopTest : public ImportRunTest, public ::testing::WithParamInterface<TStopCase>
{
};

TEST_P(ImportRunStopTest, StopsAtTheNextCheck)
{
    const TStopCase& stopCase = GetParam();
    TRecordingHost host;
    int seen = 0;
    // The flag is raised while the line is being posted, so the step that posted it is already
    // under way and the run notices the stop only at its next check.
    host.OnLine = [&](const TRecordingHost::TLine& line) {
        // The counter moves only for matching lines, thanks to the short-circuit. With the row
        // prefix and Occurrence 2, the first imported row makes seen 1 and the second makes it 2
        // and raises the flag.
        if (line.Text.startsWith(stopCase.Trigger) && ++seen == stopCase.Occurrence)
            host.StopFlag = true;
    };
    const TRunOutcome outcome = Run(host);

    const QStringList texts = host.Texts();
    int trigger = -1;
    // Repeats the callback's counting over the finished log to find the index of the same line;
    // the loop ends as soon as trigger is set.
    for (int i = 0, found = 0; i < texts.size() && trigger < 0; ++i)
        if (texts[i].startsWith(stopCase.Trigger) && ++found == stopCase.Occurrence)
            trigger = i;
    // A trigger that was never posted would leave -1, and the comparison below would then take the
    // whole log as the lines after it.
    ASSERT_GE(trigger, 0) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts.mid(trigger + 1), stopCase.LinesAfter) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(host.Lines.back().Color, clGreen);
    EXPECT_TRUE(host.ErrorBoxes.isEmpty());
    EXPECT_EQ(host.Finished, 1);
    EXPECT_EQ(outcome.Result, stopCase.Result);

    // Returns before the row counts: opening the absent file with QSQLITE would create an empty
    // one, and counting in a table that does not exist throws.
    if (!stopCase.DatabaseCreated) {
        EXPECT_FALSE(QFile::exists(DbPath()));
        return;
    }
    // -1 stands for a full import, whose size depends on the workbook, so the run's own count is
    // used; the database is then held to that number.
    const int devices = stopCase.DevicesCommitted < 0 ? outcome.Imported : stopCase.DevicesCommitted;
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), devices);
    EXPECT_EQ(outcome.Imported, devices);
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_updatelinks_calls")), stopCase.RefreshCalls);
}

// The later the stop, the fewer checks are left to post KStop: four, three, then two. In
// DuringTheImport the two are split by the OK line, since the rows done so far are committed
// between the checks. The last argument turns Name into the test's name, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ImportRunStopTest,
    ::testing::Values(
        // Nothing is begun; each of the four checks posts its line.
        TStopCase{"BeforeTheFirstCheck",
                  KStarted,
                  1,
                  {KStop, KStop, KStop, KStop, KDone},
                  TRunResult::Stopped,
                  false,
                  0,
                  0},
        // The load runs to its end; each of the three remaining checks posts its line.
        TStopCase{"WhileLoading",
                  QStringLiteral("Trwa pobieranie danych towarów do bufora..."),
                  1,
                  {QStringLiteral("OK"), KStop, KStop, KStop, KDone},
                  TRunResult::Stopped,
                  false,
                  0,
                  0},
        // Connecting completes; an empty transaction is committed.
        TStopCase{"WhileConnecting",
                  QStringLiteral("Lączenie z bazą danych..."),
                  1,
                  {QStringLiteral("Połączony"), KStop, KStop, KDone},
                  TRunResult::Stopped,
                  true,
                  0,
                  0},
        // The row in progress completes; the rows so far are committed; no link refresh.
        TStopCase{"DuringTheImport",
                  KRowPrefix,
                  2,
                  {KStop, QStringLiteral("OK - Zaimportowano 2 wiersz(-y)."), KStop, KDone},
                  TRunResult::Stopped,
                  true,
                  2,
                  0},
        // The refresh has no check of its own: the run ends as if nothing happened.
        TStopCase{"DuringTheRefresh",
                  QStringLiteral("Uaktulnienie powiązań..."),
                  1,
                  {QStringLiteral("OK"), KDone},
                  TRunResult::Success,
                  true,
                  -1,
                  3}),
    [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

TEST_F(ImportRunTest, MissingWorkbookFailsBeforeConnecting)
{
    TRecordingHost host;
    const TRunOutcome outcome =
        Run(host, QStringLiteral("sqlite:") + DbPath(), false, FDir.filePath(QStringLiteral("brak.xls")));

    const QString message = QStringLiteral("Brak pliku bazy urządzeń!");
    // The whole log is compared, which also shows that a failed run ends with its error message
    // and not with the closing line KDone.
    EXPECT_EQ(host.Texts(),
              (QStringList{KStarted, QStringLiteral("Trwa otwieranie dokumentu XLS..."), message}));
    EXPECT_EQ(host.Lines.back().Color, clRed);
    EXPECT_EQ(host.ErrorBoxes, QStringList{message});
    EXPECT_EQ(outcome.Result, TRunResult::Failed);
    EXPECT_EQ(outcome.Error, message);
    EXPECT_FALSE(outcome.FailedRow.has_value());
    // SQLite creates the file on connecting, so its absence proves that the connection was never
    // tried.
    EXPECT_FALSE(QFile::exists(DbPath()));
    EXPECT_EQ(host.Finished, 1);
}

TEST_F(ImportRunTest, FailedConnectionIsReportedWithItsPrefix)
{
    TRecordingHost host;
    // SQLite creates a missing file but not a missing folder, so opening this path fails in the
    // connection step, after the workbook was loaded.
    const TRunOutcome outcome =
        Run(host, QStringLiteral("sqlite:") + FDir.filePath(QStringLiteral("brak-folderu/crm.sqlite")));

    const QStringList texts = host.Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Lączenie z bazą danych...")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Połączony")));
    EXPECT_EQ(host.Lines.back().Color, clRed);
    EXPECT_TRUE(host.Lines.back().Text.startsWith(
        QStringLiteral("Próba połączenia z bazą danych została zakończona niepowodzeniem. Komunikat: ")))
        << host.Lines.back().Text.toStdString();
    // The box, the last log line and outcome.Error must carry the same text, prefix included.
    EXPECT_EQ(host.ErrorBoxes, QStringList{host.Lines.back().Text});
    EXPECT_EQ(outcome.Result, TRunResult::Failed);
    EXPECT_EQ(outcome.Error, host.Lines.back().Text);
    EXPECT_FALSE(outcome.FailedRow.has_value());
}

TEST_F(ImportRunTest, FailingRowRollsBackTheWholeRun)
{
    const QList<int> cleanRows = CleanImportRows();
    // The third row is the one made to fail, and cleanRows[2] is read below.
    ASSERT_GE(cleanRows.size(), 3);

    CreateCrmDatabase(DbPath());
    // The trigger counts the rows already inserted, those of the open transaction included: the
    // first insert sees 0, the second 1, and the third sees 2 and is refused. ABORT undoes only
    // the refused statement, so the disappearance of the first two rows is the work of the run's
    // own rollback.
    ExecSqlite(DbPath(), QStringLiteral("CREATE TRIGGER refuse_third BEFORE INSERT ON pz_serwis_urzadzenia "
                                        "WHEN (SELECT COUNT(*) FROM pz_serwis_urzadzenia) >= 2 "
                                        "BEGIN SELECT RAISE(ABORT, 'odmowa <trzeciego> urządzenia'); END"));
    // Taken after the database is prepared, so the comparison at the end holds whatever records
    // the preparation put in.
    const int recordsBefore = CountImportedRecords(DbPath());

    TRecordingHost host;
    const TRunOutcome outcome = Run(host);

    const TRecordingHost::TLine& last = host.Lines.back();
    EXPECT_EQ(last.Color, clRed);
    EXPECT_TRUE(last.Text.startsWith(QStringLiteral("Import zakończony niepowodzeniem. Komunikat: ")))
        << last.Text.toStdString();
    // The database's text is escaped once, where it entered the message.
    EXPECT_TRUE(last.Text.contains(QStringLiteral("odmowa &lt;trzeciego&gt; urządzenia")))
        << last.Text.toStdString();
    EXPECT_EQ(CountColor(host, clRed), 1);
    EXPECT_EQ(host.ErrorBoxes, QStringList{last.Text});
    // The two rows before the failure were already logged as imported; their lines stay in the log
    // although the data is rolled back.
    EXPECT_EQ(ImportedRows(host), cleanRows.mid(0, 2));
    EXPECT_FALSE(host.Texts().contains(KDone));

    EXPECT_EQ(outcome.Result, TRunResult::Failed);
    // FailedRow is a spreadsheet row number, not a count: it equals the third number that the
    // clean run logged, which need not be 3.
    EXPECT_EQ(outcome.FailedRow, std::optional<qint32>(cleanRows[2]));
    // Counts what remains committed, so it is 0 in spite of the two logged rows.
    EXPECT_EQ(outcome.Imported, 0);
    EXPECT_EQ(outcome.Error, last.Text);
    EXPECT_EQ(CountImportedRecords(DbPath()), recordsBefore);
}

// A commit that the database refuses (a reader holds its lock until the engine gives up) is
// no row's failure; everything of the run is rolled back.
TEST_F(ImportRunTest, RefusedCommitRollsBackAndNamesNoRow)
{
    CreateCrmDatabase(DbPath());
    const int recordsBefore = CountImportedRecords(DbPath());
    // A named connection of its own, separate from the run's: the lock conflict needs two
    // connections to the same file.
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
    reader.setDatabaseName(DbPath());
    ASSERT_TRUE(reader.open());
    {
        // The query lives in an inner block because it must be gone before the connection is
        // removed below.
        QSqlQuery read(reader);
        TRecordingHost host;
        host.OnLine = [&](const TRecordingHost::TLine& line) {
            // This line is posted after the last row and before the commit, the one moment when a
            // new reader can still get in and then block the commit.
            if (line.Text.startsWith(QStringLiteral("OK - Zaimportowano "))) {
                // BEGIN alone takes no lock in SQLite; the SELECT takes the shared lock, and the
                // open transaction keeps it. A failed ASSERT in here leaves only the lambda, not
                // the test.
                ASSERT_TRUE(read.exec(QStringLiteral("BEGIN")));
                ASSERT_TRUE(read.exec(QStringLiteral("SELECT COUNT(*) FROM pz_serwis_urzadzenia")));
                ASSERT_TRUE(read.next());
            }
        };
        const TRunOutcome outcome = Run(host);
        // The statement is reset first and the transaction ended next, which releases the reader's
        // lock once the run is over.
        read.finish();
        read.exec(QStringLiteral("ROLLBACK"));

        EXPECT_TRUE(host.Lines.back().Text.contains(QStringLiteral("locked")))
            << host.Lines.back().Text.toStdString();
        EXPECT_EQ(host.Lines.back().Color, clRed);
        EXPECT_EQ(host.ErrorBoxes, QStringList{host.Lines.back().Text});
        EXPECT_FALSE(host.Texts().contains(KDone));
        EXPECT_EQ(outcome.Result, TRunResult::Failed);
        // All the rows went in without error, so there is no row to blame, and Imported falls back
        // to 0 although the log has already given a count.
        EXPECT_FALSE(outcome.FailedRow.has_value());
        EXPECT_EQ(outcome.Imported, 0);
    }
    reader.close();
    // Dropping the last handle comes before removeDatabase, which warns about a connection that is
    // still in use.
    reader = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    EXPECT_EQ(CountImportedRecords(DbPath()), recordsBefore);
}

TEST_F(ImportRunTest, FailingRefreshLeavesTheImportCommitted)
{
    CreateCrmDatabase(DbPath());
    // Refuses only the Folder call, the second of three, so the test shows what happens both to
    // the call before it and to the one after.
    ExecSqlite(
        DbPath(),
        QStringLiteral("CREATE TRIGGER refuse_folders BEFORE INSERT ON pz_updatelinks_calls "
                       "WHEN NEW.obiekt = 'Folder' BEGIN SELECT RAISE(ABORT, 'odświeżanie odrzucone'); END"));

    TRecordingHost host;
    const TRunOutcome outcome = Run(host);

    const QStringList texts = host.Texts();
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Uaktulnienie powiązań..."));
    EXPECT_EQ(host.Lines.back().Color, clRed);
    EXPECT_TRUE(host.Lines.back().Text.contains(QStringLiteral("odświeżanie odrzucone")));
    EXPECT_EQ(host.ErrorBoxes, QStringList{host.Lines.back().Text});

    EXPECT_EQ(outcome.Result, TRunResult::Failed);
    EXPECT_FALSE(outcome.FailedRow.has_value());
    // The import was committed before the refresh began, so here a Failed result goes together
    // with a non-zero count, and the rows are in the database.
    EXPECT_GT(outcome.Imported, 0);
    EXPECT_EQ(CountSqliteRows(DbPath(), QStringLiteral("pz_serwis_urzadzenia")), outcome.Imported);
    // The call before the refused one stays recorded, and the call after it is never made.
    EXPECT_EQ(RefreshCalls(DbPath()), QStringLiteral("Podmiot"));
}

TEST_F(ImportRunTest, FailureWithoutMessageIsUnknownAndRolledBack)
{
    CreateCrmDatabase(DbPath());
    const int recordsBefore = CountImportedRecords(DbPath());

    TRecordingHost host;
    int rows = 0;
    host.OnLine = [&](const TRecordingHost::TLine& line) {
        // Thrown out of the host's callback in the middle of the import, at the second row's line.
        // The exception's own text must not reach the user: the log gets the fixed message for
        // unknown errors.
        if (line.Text.startsWith(KRowPrefix) && ++rows == 2)
            throw std::runtime_error("no message");
    };
    const TRunOutcome outcome = Run(host);

    const QString message = QStringLiteral("Wystąpił nieznany błąd!");
    EXPECT_EQ(host.Lines.back().Text, message);
    EXPECT_EQ(host.Lines.back().Color, clRed);
    EXPECT_EQ(host.ErrorBoxes, QStringList{message});
    EXPECT_EQ(outcome.Result, TRunResult::Failed);
    EXPECT_EQ(outcome.Error, message);
    EXPECT_EQ(host.Finished, 1);
    // Never committed: closing the connection at the end of the run rolled it back.
    EXPECT_EQ(CountImportedRecords(DbPath()), recordsBefore);
}

TEST_F(ImportRunTest, DryRunWritesNothingAndSaysSo)
{
    CreateCrmDatabase(DbPath());
    const int recordsBefore = CountImportedRecords(DbPath());

    TRecordingHost host;
    const TRunOutcome outcome = Run(host, true);

    const QStringList texts = host.Texts();
    const int imported = int(ImportedRows(host).size());
    EXPECT_GT(imported, 0);
    // The notice of the dry run stands where a normal run has its two refresh lines, so the links
    // are not refreshed either.
    EXPECT_EQ(texts.mid(texts.size() - 3),
              (QStringList{QStringLiteral("OK - Zaimportowano %1 wiersz(-y).").arg(imported),
                           QStringLiteral("Import próbny: wszystkie zmiany importu wycofano."), KDone}));
    EXPECT_EQ(outcome.Result, TRunResult::Success);
    // A dry run reports the rows that it went through, unlike a failed one, which reports 0 after
    // its rollback.
    EXPECT_EQ(outcome.Imported, imported);
    EXPECT_EQ(CountImportedRecords(DbPath()), recordsBefore);
}

} // namespace
