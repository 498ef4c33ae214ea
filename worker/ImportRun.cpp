#include "worker/ImportRun.h"

#include "base/ImportError.h"
#include "base/Workbook.h"
#include "db/DbConnection.h"
#include "worker/RunHost.h"

TImportRun::TImportRun(TRunHost& host)
    : FHost(host), FConnection(std::make_unique<TDbConnection>()),
      FQuery(std::make_unique<TDbQuery>(FConnection.get()))
{
}

TImportRun::~TImportRun()
{
    // The query goes first: it must never outlive its connection.
    FQuery.reset();
    FConnection.reset();
}

void TImportRun::AddMessage(const QString& text, TMessageColor color)
{
    FHost.PostMessageLine(text, color);
}

void TImportRun::ReportError(const QString& text)
{
    AddMessage(text, clRed);
    FHost.PostErrorBox(text);
}

bool TImportRun::StopRequested()
{
    if (!FHost.IsStopRequested())
        return false;
    FStopSeen = true;
    AddMessage(QStringLiteral("Przerwano na życzenie użytkownika!"), clBlack);
    return true;
}

TRunOutcome TImportRun::Execute()
{
    FHost.RunStarted();
    bool failed = false;
    bool committed = false;
    try {
        AddMessage(QStringLiteral("Rozpoczęcie importu"), clBlack);

        if (!StopRequested())
            LoadWorkbook();
        FOutcome.RowsRead = int(FCells.size() / 10);

        bool connected = false;
        if (!StopRequested()) {
            ConnectDatabase();
            connected = true;
        }

        // Transaction guard: a stop before connecting leaves no transaction to end.
        if (connected)
            FConnection->StartTransaction();
        try {
            if (!StopRequested()) {
                ImportDevices();
                // Between rows from here on: a failing commit is no row's failure.
                FRowInProgress.reset();
            }
            if (connected && FDryRun) {
                FConnection->Rollback();
            } else if (connected) {
                FConnection->Commit();
                committed = true;
            }
        } catch (const TImportError& error) {
            if (connected && FConnection->InTransaction()) {
                try {
                    FConnection->Rollback();
                } catch (const TImportError&) {
                    // Closing the connection at the end of the run rolls back all the same.
                }
            }
            throw TImportError(error.Message());
        }

        if (!StopRequested() && !FDryRun)
            RefreshLinks();

        if (connected && FDryRun)
            AddMessage(QStringLiteral("Import próbny: wszystkie zmiany importu wycofano."), clBlack);
        AddMessage(QStringLiteral("<b>Import zakończony</b>"), clGreen);
    } catch (const TImportError& error) {
        failed = true;
        FOutcome.Error = error.Message();
        ReportError(error.Message());
    } catch (...) {
        failed = true;
        FOutcome.Error = QStringLiteral("Wystąpił nieznany błąd!");
        ReportError(FOutcome.Error);
    }

    if (failed) {
        FOutcome.Result = TRunResult::Failed;
        FOutcome.FailedRow = FRowInProgress;
        // Nothing of a failed run stays in the database unless it failed after the commit.
        if (!committed)
            FOutcome.Imported = 0;
    } else {
        FOutcome.Result = FStopSeen ? TRunResult::Stopped : TRunResult::Success;
    }

    // The workbook and the connection are released before the host hears that the run is
    // over, so a transaction left open by an unknown failure is rolled back by then and a
    // run started right afterwards never meets this one's locks. The connection belongs to
    // this thread, so it is closed here and not by whoever destroys the run.
    FWorkbook.reset();
    try {
        FConnection->Disconnect();
    } catch (...) {
        // Disconnecting reports nothing; a connection that cannot close cleanly is gone anyway.
    }
    FHost.RunFinished();
    return FOutcome;
}
