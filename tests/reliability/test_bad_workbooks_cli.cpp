// Damaged and unreadable workbooks through the command line: each run fails with its one
// clear red line before it connects, so the database file is never even created.

#include "BadWorkbooks.h"
#include "CliSupport.h"
#include "support/CaseName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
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

// The .xlsx sample, cut short or with its sheet's compressed bytes damaged, written into dir.
QString DamagedXlsxSample(const QString& dir, bool truncate)
{
    QFile sample(QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xlsx"));
    if (!sample.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read samples/devices.xlsx");
    QByteArray bytes = sample.readAll();
    if (truncate) {
        bytes.truncate(bytes.size() / 2);
    } else {
        const qsizetype sheet = bytes.indexOf("xl/worksheets/sheet1.xml");
        if (sheet < 0)
            throw std::runtime_error("samples/devices.xlsx has no xl/worksheets/sheet1.xml");
        for (qsizetype i = sheet + 200; i < sheet + 260; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
    }
    const QString path = QDir(dir).filePath(QStringLiteral("skoroszyt.xlsx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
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
        {".xlsx: chart sheet active",
         [](const QString&) { return QStringLiteral(VERLOMANT_FIXTURES_DIR "/chart_active.xlsx"); },
         {}},
        {".xlsx: truncated", [](const QString& dir) { return DamagedXlsxSample(dir, true); }, {}},
        {".xlsx: damaged", [](const QString& dir) { return DamagedXlsxSample(dir, false); }, {}},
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
