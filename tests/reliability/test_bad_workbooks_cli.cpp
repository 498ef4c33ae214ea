// Damaged and unreadable workbooks through the command line: each run fails with its one
// clear red line before it connects, so the database file is never even created.

#include "BadWorkbooks.h"
#include "CliSupport.h"
#include "support/CaseName.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct TCliCase
{
    std::string Name;
    // Writes the case into dir and returns the path to hand to --workbook.
    std::function<QString(const QString& dir)> Make;
    QString Expected; // the whole message, or empty when any clear message will do
};

void PrintTo(const TCliCase& c, std::ostream* out)
{
    *out << c.Name;
}

// A few unreadable paths, then every damaged workbook that the reader must refuse.
std::vector<TCliCase> CliCases()
{
    const QString missingFile = QStringLiteral("Brak pliku bazy urządzeń!");
    std::vector<TCliCase> cases = {
        {"chart sheet active",
         [](const QString&) { return QStringLiteral(VERLOMANT_FIXTURES_DIR "/chart_active.xls"); },
         {}},
        {"a directory", [](const QString& dir) { return dir; }, missingFile},
        {"a missing path",
         [](const QString& dir) { return QDir(dir).filePath(QStringLiteral("brak/skoroszyt.xls")); },
         missingFile},
    };
    for (const TBadWorkbook& bad : BadWorkbooks()) {
        if (!bad.MayReadIntact)
            cases.push_back({bad.Name, bad.Make, {}});
    }
    return cases;
}

class BadWorkbookCli : public ::testing::TestWithParam<TCliCase>
{
};

TEST_P(BadWorkbookCli, CommandLineFailsBeforeTouchingTheDatabase)
{
    const TCliCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString workbook = c.Make(dir.path());
    const QString db = dir.filePath(QStringLiteral("crm.sqlite"));
    const TCliResult result = RunCli(
        {QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"), db, QStringLiteral("--json")});
    EXPECT_FALSE(result.Crashed);
    EXPECT_EQ(result.ExitCode, 1);
    const QStringList red = result.RedTexts();
    ASSERT_EQ(red.size(), 1) << result.Stdout.toStdString();
    EXPECT_EQ(result.Lines.last().value(QStringLiteral("color")).toString(), QStringLiteral("red"));
    EXPECT_EQ(QString::fromUtf8(result.Stderr), red.first() + QLatin1Char('\n'));
    EXPECT_NE(red.first(), QStringLiteral("Wystąpił nieznany błąd!"));
    if (!c.Expected.isEmpty()) {
        EXPECT_EQ(red.first(), c.Expected);
    } else {
        EXPECT_GT(red.first().size(), 20) << red.first().toStdString();
    }
    EXPECT_TRUE(result.Summary.value(QStringLiteral("failed_row")).isNull());
    EXPECT_FALSE(result.Texts().contains(QStringLiteral("Lączenie z bazą danych...")));
    EXPECT_FALSE(QFileInfo::exists(db));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadWorkbookCli, ::testing::ValuesIn(CliCases()),
                         [](const ::testing::TestParamInfo<TCliCase>& info) {
                             return CaseName(info.param.Name);
                         });

} // namespace
