#include "worker/ImportRun.h"

#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "worker/RunHost.h"
#include "xls/XlsWorkbook.h"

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

        if (connected)
            FConnection->StartTransaction();
        try {
            if (!StopRequested())
                ImportDevices();
            if (connected && FDryRun) {
                FConnection->Rollback();
                AddMessage(QStringLiteral("Import próbny: wszystkie zmiany wycofano, baza danych nie została "
                                          "zmieniona."),
                           clBlack);
            } else if (connected) {
                FConnection->Commit();
            }
        } catch (const TImportError& error) {
            if (connected) {
                try {
                    FConnection->Rollback();
                } catch (const TImportError&) {
                    // Closing the connection at the end of the run rolls back all the same.
                }
            }
            throw TImportError(error.Message());
        }
        FRowInProgress.reset();

        if (!StopRequested() && !FDryRun)
            RefreshLinks();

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
    } else {
        FOutcome.Result = FStopSeen ? TRunResult::Stopped : TRunResult::Success;
    }

    FHost.RunFinished();
    FWorkbook.reset();
    // The connection belongs to this thread: close it here, rolling back whatever is still open.
    FConnection->Disconnect();
    return FOutcome;
}
