#pragma once

#include "support/RecordingHost.h"
#include "worker/ImportRun.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The ways the import reaches a database: the embedded SQLite engine, SQLite through the
// ODBC layer, and a SQL Server named by VERLOMANT_TEST_MSSQL.
enum class TCrmRoute
{
    Sqlite,
    SqliteOdbc,
    SqlServer,
};

// One buffered row, column by column (A to J).
struct TRow
{
    QString Owner{};
    QString Annotation{};
    QString Date{};
    QString Name{};
    QString Serial{};
    QString Group{};
    QString Producer{};
    QString Kind{};
    QString Equipment1{};
    QString Equipment2{};
};

std::string RouteName(const ::testing::TestParamInfo<TCrmRoute>& info);

// Prints a QString as text in test failures.
void PrintTo(const QString& text, std::ostream* out);

// A run connected to a fresh database, and a second connection of the test's own to set up
// rows and triggers and to read back what the run wrote once it has committed.
class TCrmTest : public ::testing::TestWithParam<TCrmRoute>
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Statements on the test's own connection, outside the run's transaction.
    void Exec(const QString& sql);
    std::vector<QStringList> Rows(const QString& sql);
    QString Value(const QString& sql);
    int Count(const QString& tableAndCondition);
    // A text column of the row with this id. On SQL Server it is read in pieces: Qt's ODBC
    // driver reads longer texts from the test server as NULL.
    QString Text(const QString& table, const QString& column, int id);

    // A trigger that makes an insert into the table fail with the message, or one that
    // silently drops every row. A condition limits the failure to the rows it holds for;
    // "{new}" in it names the row being inserted.
    void AddFailingTrigger(const QString& table, const QString& message, const QString& condition = {});
    void AddIgnoringTrigger(const QString& table);
    void Rename(const QString& table, const QString& newName);

    // The cell buffer: ten cells per row, in row order.
    void SetCells(const std::vector<TRow>& rows);
    // A row of the file store, as the CRM would hold it (a folder, or another kind such as a
    // file); returns its id.
    int InsertFolder(const QString& name, int parent, const QString& usuniety = QStringLiteral("Nie"),
                     const QString& rodzaj = QStringLiteral("Folder"));
    // An entity row; returns its id.
    int InsertEntity(const QString& nazwa, const QString& nazwaWew,
                     const QString& usuniety = QStringLiteral("Nie"));

    // The run's transaction; the side connection writes only outside it.
    void Begin();
    void Commit();
    void Rollback();
    // ImportDevices in a transaction of its own: committed, or on a TImportError rolled
    // back with the message returned.
    QString ImportAndCommit();

    bool IsSqlServer() const { return GetParam() == TCrmRoute::SqlServer; }

    QTemporaryDir FDir;
    QString FPath;
    QString FSideName;
    TRecordingHost FHost;
    std::unique_ptr<TImportRun> FRun;
};
