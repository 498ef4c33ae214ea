// The fault table: every kind of statement that an import issues fails in turn, provoked by
// a trigger in the database itself, and the device insert that writes no row. Each time the
// command line shows exactly one red line (the same error on standard error and in the
// summary), exits with 1, and the database holds nothing of the run; a failing link refresh
// leaves the import and the calls before it committed and makes no later call.

#include "CliSupport.h"
#include "XlsFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

const QString KSample = QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls");
const QString KRowPrefix = QStringLiteral("Import zakończony niepowodzeniem. Komunikat: ");

enum class TWhere
{
    FolderSetUp, // before the first row: no row is named
    InRow,       // inside a row: the summary names it
    Refresh,     // after the commit
};

struct TFault
{
    const char* Table;
    int After;   // the trigger fires once the run has written this many rows of the table
    bool Ignore; // RAISE(IGNORE) in place of RAISE(ABORT)
    TWhere Where;
};

void PrintTo(const TFault& fault, std::ostream* out)
{
    *out << fault.Table << " after " << fault.After << (fault.Ignore ? " (ignore)" : "");
}

// "pz_slownik_after_2", "pz_serwis_urzadzenia_after_4_ignored".
std::string FaultName(const ::testing::TestParamInfo<TFault>& info)
{
    return info.param.Table + std::string("_after_") + std::to_string(info.param.After) +
           (info.param.Ignore ? "_ignored" : "");
}

QStringList Arguments(const QString& workbook, const QString& db)
{
    return {QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"), db, QStringLiteral("--json")};
}

// Spreadsheet rows of the imported-row lines.
QList<int> ImportedRows(const TCliResult& result)
{
    const QString prefix = QStringLiteral("Zaimportowano wiersz nr: ");
    QList<int> rows;
    for (const QString& text : result.Texts())
        if (text.startsWith(prefix))
            rows += text.mid(prefix.size()).toInt();
    return rows;
}

QString WriteWorkbook(const QString& path, const QList<QStringList>& rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(BuildTextWorkbook(rows)) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// The databases every fault starts from, and what a clean run does to them.
struct TFaultBase
{
    QTemporaryDir Dir;
    QString Base;       // holds an earlier import
    QString SchemaOnly; // holds the tables alone
    QMap<QString, qint64> BaseCounts;
    QMap<QString, qint64> FullCounts; // Base after a whole import of the sample
    QList<int> ImportedRows;          // the rows of the sample that the whole import imports
};

class FaultTable : public ::testing::TestWithParam<TFault>
{
protected:
    // Made by the first case that runs, then shared by the suite's cases in this process.
    static const TFaultBase& Base() { return *FBase; }

    void SetUp() override
    {
        if (!FBase)
            PrepareBase();
    }

    static void TearDownTestSuite() { FBase.reset(); }

private:
    static void PrepareBase();

    static inline std::unique_ptr<TFaultBase> FBase;
};

void FaultTable::PrepareBase()
{
    auto made = std::make_unique<TFaultBase>();
    ASSERT_TRUE(made->Dir.isValid());
    // The run under test lands on a database that already holds an earlier import, so that
    // "nothing of the run" is told apart from "nothing at all".
    const QString earlier =
        WriteWorkbook(made->Dir.filePath(QStringLiteral("wcześniej.xls")),
                      {{"Zakład Energetyczny", "", "2020-01-02", "Licznik", "WCZ-1", "Liczniki", "Apator",
                        "Elektroniczny", "Plomba", ""},
                       {"Gmina Brzeg", "", "-", "Pompa", "WCZ-2", "Pompy", "Grundfos", "Obiegowa", "", ""}});
    made->Base = made->Dir.filePath(QStringLiteral("base.sqlite"));
    made->SchemaOnly = made->Dir.filePath(QStringLiteral("schema.sqlite"));
    ASSERT_EQ(RunCli(Arguments(earlier, made->Base)).ExitCode, 0);
    ASSERT_EQ(
        RunCli(Arguments(earlier, made->SchemaOnly) + QStringList{QStringLiteral("--dry-run")}).ExitCode, 0);
    made->BaseCounts = TableCounts(made->Base);
    const QMap<QString, qint64>& baseCounts = made->BaseCounts;
    ASSERT_TRUE(baseCounts.contains(KRefreshTable)) << FormatCounts(baseCounts).toStdString();

    // The clean run: what a whole import of the sample writes, and the rows it imports.
    const QString clean = made->Dir.filePath(QStringLiteral("clean.sqlite"));
    ASSERT_TRUE(QFile::copy(made->Base, clean));
    const TCliResult reference = RunCli(Arguments(KSample, clean));
    ASSERT_EQ(reference.ExitCode, 0) << reference.Stderr.toStdString();
    made->FullCounts = TableCounts(clean);
    const QMap<QString, qint64>& fullCounts = made->FullCounts;
    made->ImportedRows = ImportedRows(reference);
    ASSERT_GE(made->ImportedRows.size(), 10);
    for (const char* table :
         {"pz_serwis_urzadzenia", "pz_serwis_urzadzenia_wyposazenie", "pz_serwis_urzadzenia_adnotacje",
          "pz_podmioty", "pz_mp_fat", "pz_slownik", "pz_powiazania", "pz_powiazania_obiekty"})
        ASSERT_GE(fullCounts.value(table) - baseCounts.value(table), 5) << table << " is not exercised";
    ASSERT_EQ(fullCounts.value(KRefreshTable) - baseCounts.value(KRefreshTable), 3);
    FBase = std::move(made);
}

TEST_P(FaultTable, FailingStatementEndsTheRunCleanly)
{
    const TFault& fault = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool setUp = fault.Where == TWhere::FolderSetUp;
    const QString db = dir.filePath(QStringLiteral("fault.sqlite"));
    ASSERT_TRUE(QFile::copy(setUp ? Base().SchemaOnly : Base().Base, db));
    const QMap<QString, qint64> before = TableCounts(db);
    const QString message = QStringLiteral("odmowa <%1> \"%2\"").arg(fault.Table).arg(fault.After);
    {
        TDbFile file(db);
        file.Exec(
            QStringLiteral("CREATE TRIGGER fault BEFORE INSERT ON %1 WHEN (SELECT count(*) FROM %1) >= %2 "
                           "BEGIN SELECT %3; END")
                .arg(fault.Table)
                .arg(before.value(fault.Table) + fault.After)
                .arg(fault.Ignore ? QStringLiteral("RAISE(IGNORE)")
                                  : QStringLiteral("RAISE(ABORT, '%1')").arg(message)));
    }

    const TCliResult result = RunCli(Arguments(KSample, db));
    EXPECT_FALSE(result.Crashed);
    EXPECT_EQ(result.ExitCode, 1);
    const QStringList red = result.RedTexts();
    ASSERT_EQ(red.size(), 1) << result.Stdout.toStdString();
    ASSERT_FALSE(result.Lines.isEmpty());
    EXPECT_EQ(result.Lines.last().value(QStringLiteral("color")).toString(), QStringLiteral("red"));
    EXPECT_EQ(QString::fromUtf8(result.Stderr), red.first() + QLatin1Char('\n'));
    EXPECT_EQ(result.Summary.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(result.Summary.value(QStringLiteral("error")).toString(), red.first());
    const QString expected =
        fault.Ignore ? KRowPrefix + QStringLiteral("Dodawanie urzadzenia zakonczone niepowodzeniem!")
                     : message;
    EXPECT_TRUE(red.first().contains(expected)) << red.first().toStdString();
    // Only a failure inside a row carries the row's prefix, and only once.
    const bool inRow = fault.Where == TWhere::InRow;
    EXPECT_EQ(red.first().startsWith(KRowPrefix), inRow) << red.first().toStdString();
    EXPECT_EQ(red.first().count(KRowPrefix), inRow ? 1 : 0) << red.first().toStdString();
    EXPECT_FALSE(result.Texts().contains(QStringLiteral("Import zakończony")));

    const QJsonValue failedRow = result.Summary.value(QStringLiteral("failed_row"));
    if (inRow) {
        EXPECT_TRUE(failedRow.isDouble());
        if (QLatin1String(fault.Table) == QLatin1String("pz_serwis_urzadzenia")) {
            EXPECT_EQ(failedRow.toInt(), Base().ImportedRows.value(fault.After));
        }
    } else {
        EXPECT_TRUE(failedRow.isNull());
    }

    EXPECT_EQ(IntegrityCheck(db), QStringLiteral("ok"));
    QMap<QString, qint64> after = TableCounts(db);
    if (fault.Where == TWhere::Refresh) {
        // The import and the calls before the failing one stay; no later call is made.
        EXPECT_EQ(after.value(KRefreshTable), before.value(KRefreshTable) + fault.After);
        QMap<QString, qint64> expectedCounts = Base().FullCounts;
        expectedCounts[KRefreshTable] = after.value(KRefreshTable);
        EXPECT_EQ(FormatCounts(after), FormatCounts(expectedCounts));
        const QStringList texts = result.Texts();
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Uaktulnienie powiązań..."));
    } else {
        EXPECT_EQ(FormatCounts(after), FormatCounts(before));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultTable,
                         ::testing::Values(TFault{"pz_mp_fat", 0, false, TWhere::FolderSetUp},
                                           TFault{"pz_mp_fat", 3, false, TWhere::InRow},
                                           TFault{"pz_podmioty", 3, false, TWhere::InRow},
                                           TFault{"pz_slownik", 2, false, TWhere::InRow},
                                           TFault{"pz_serwis_urzadzenia", 5, false, TWhere::InRow},
                                           TFault{"pz_serwis_urzadzenia", 4, true, TWhere::InRow},
                                           TFault{"pz_serwis_urzadzenia_wyposazenie", 3, false,
                                                  TWhere::InRow},
                                           TFault{"pz_serwis_urzadzenia_adnotacje", 2, false, TWhere::InRow},
                                           TFault{"pz_powiazania", 7, false, TWhere::InRow},
                                           TFault{"pz_powiazania_obiekty", 7, false, TWhere::InRow},
                                           TFault{KRefreshTable, 0, false, TWhere::Refresh},
                                           TFault{KRefreshTable, 1, false, TWhere::Refresh},
                                           TFault{KRefreshTable, 2, false, TWhere::Refresh}),
                         FaultName);

} // namespace
