#pragma once

#include "base/MessageColor.h"
#include "worker/CellBuffer.h"
#include "worker/RunOutcome.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TDbConnection;
class TDbQuery;
class TRunHost;
class TWorkbook;

// One import run: load the workbook into the cell buffer, connect, import every row
// inside one transaction, commit, refresh the link data. It reports to its host and
// never touches a widget. The stages live in worker/ (run, database), worker/workbook/
// and worker/crm/.
class TImportRun
{
public:
    explicit TImportRun(TRunHost& host);
    ~TImportRun();
    TImportRun(const TImportRun&) = delete;
    TImportRun& operator=(const TImportRun&) = delete;

    // Settings, written by the front end before Execute.
    TDbConnection& Connection() { return *FConnection; }
    void SetFileName(const QString& fileName) { FFileName = fileName; }
    const QString& FileName() const { return FFileName; }
    // A trial run: everything as usual, then a rollback in place of the commit, no link refresh.
    void SetDryRun(bool dryRun) { FDryRun = dryRun; }

    // The whole run. Never raises: every failure is reported to the host and in the outcome.
    TRunOutcome Execute();

    // Reporting.
    void AddMessage(const QString& text, TMessageColor color);
    void ReportError(const QString& text);
    bool StopRequested();

    // Workbook input (worker/workbook/).
    void LoadWorkbook();
    QString ReadCell(int row, int column);

    // Database (worker/).
    void ConnectDatabase();
    void RefreshLinks();

    // CRM records (worker/crm/).
    void ImportDevices();
    qint32 FindOrAddEntity(const QString& name, qint32 folderId);
    qint32 AddFolder(TDbQuery& query, qint32 parentId, const QString& name);
    qint32 FindOrAddDictionaryValue(const QString& dictionaryName, const QString& value);
    void AddLink(TDbQuery& query, const QString& kindA, qint32 idA, const QString& kindB, qint32 idB);
    void EnsureObjectEntry(TDbQuery& query, const QString& kind, qint32 id);

    // The cell buffer: ten trimmed texts per spreadsheet row, in row order.
    TCellBuffer& Cells() { return FCells; }
    const TRunOutcome& Outcome() const { return FOutcome; }
    // The spreadsheet row whose records are being written; none between rows.
    const std::optional<qint32>& RowInProgress() const { return FRowInProgress; }

private:
    TRunHost& FHost;
    std::unique_ptr<TWorkbook> FWorkbook; // the workbook read by LoadWorkbook; its active
                                          // sheet is what ReadCell reads
    TCellBuffer FCells;
    std::unique_ptr<TDbConnection> FConnection;
    std::unique_ptr<TDbQuery> FQuery; // used by RefreshLinks only
    QString FFileName;
    bool FDryRun = false;

    // Kept up to date by the stages: ImportDevices counts rows and sets the row in progress
    // (the spreadsheet row whose records are being written, none between rows).
    TRunOutcome FOutcome;
    std::optional<qint32> FRowInProgress;
    bool FStopSeen = false;
};
