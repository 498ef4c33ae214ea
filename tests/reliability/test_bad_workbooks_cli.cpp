// Damaged and unreadable workbooks through the command line: each run fails with its one
// clear red line before it connects, so the database file is never even created.

#include "BadWorkbooks.h"
#include "CliSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TCase
{
    QString Name;
    QString Path;
    QString Expected; // the whole message, or empty when any clear message will do
};

} // namespace

TEST(BadWorkbooks, CommandLineFailsBeforeTouchingTheDatabase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missingFile = QStringLiteral("Brak pliku bazy urządzeń!");
    std::vector<TCase> cases = {
        {QStringLiteral("chart sheet active"),
         QStringLiteral(VERLOMANT_FIXTURES_DIR "/chart_active.xls"),
         {}},
        {QStringLiteral("a directory"), dir.path(), missingFile},
        {QStringLiteral("a missing path"), dir.filePath(QStringLiteral("brak/skoroszyt.xls")), missingFile},
        {QStringLiteral(".xlsx: chart sheet active"),
         QStringLiteral(VERLOMANT_FIXTURES_DIR "/chart_active.xlsx"),
         {}},
    };
    // The .xlsx sample cut short, and with its sheet's compressed bytes damaged.
    QFile sample(QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xlsx"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray xlsx = sample.readAll();
    QByteArray damaged = xlsx;
    const qsizetype sheet = damaged.indexOf("xl/worksheets/sheet1.xml");
    ASSERT_GT(sheet, 0);
    for (qsizetype i = sheet + 200; i < sheet + 260; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    for (const auto& [name, bytes] :
         {std::pair{"truncated", xlsx.left(xlsx.size() / 2)}, std::pair{"damaged", damaged}}) {
        const QString path = dir.filePath(QStringLiteral("%1.xlsx").arg(QLatin1String(name)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        cases.push_back({QStringLiteral(".xlsx: ") + QLatin1String(name), path, {}});
    }
    int number = 0;
    for (const TBadWorkbook& bad : BadWorkbooks()) {
        if (bad.MayReadIntact)
            continue;
        const QString caseDir = dir.filePath(QString::number(++number));
        QDir().mkpath(caseDir);
        cases.push_back({QString::fromLatin1(bad.Name), bad.Make(caseDir), {}});
    }

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const QString db = dir.filePath(QStringLiteral("crm.sqlite"));
        const TCliResult result = RunCli(
            {QStringLiteral("--workbook"), c.Path, QStringLiteral("--sqlite"), db, QStringLiteral("--json")});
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
}
