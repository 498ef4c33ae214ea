// The loader on the .xlsx twins of the committed .xls workbooks (the same cells, formats,
// comments and active sheet, written by another program): every run must give the same
// buffer, lines and errors as on the .xls file. The reader is chosen by the file's content.

#include "base/ImportError.h"
#include "support/RecordingHost.h"
#include "worker/ImportRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

QString Fixture(const QString& name)
{
    return QStringLiteral(VERLOMANT_FIXTURES_DIR "/") + name;
}

struct TLoadResult
{
    QStringList Cells;
    QStringList Lines;
    QString Error;
};

TLoadResult Load(const QString& path, const QString& firstRow)
{
    TRecordingHost host;
    host.FirstRowText = firstRow;
    TImportRun run(host);
    run.SetFileName(path);
    TLoadResult result;
    try {
        run.LoadWorkbook();
    } catch (const TImportError& error) {
        result.Error = error.Message();
    }
    result.Cells = run.Cells();
    result.Lines = host.Texts();
    return result;
}

struct TTwinCase
{
    const char* Name;
    const char* Workbook; // path without the extension, from the fixtures folder
    const char* FirstRow;
};

void PrintTo(const TTwinCase& c, std::ostream* out)
{
    *out << c.Name;
}

class XlsxTwin : public testing::TestWithParam<TTwinCase>
{
};

TEST_P(XlsxTwin, LoadsLikeTheXlsWorkbook)
{
    const TTwinCase& c = GetParam();
    const QString base = Fixture(QString::fromUtf8(c.Workbook));
    const TLoadResult xls = Load(base + QStringLiteral(".xls"), QString::fromUtf8(c.FirstRow));
    const TLoadResult xlsx = Load(base + QStringLiteral(".xlsx"), QString::fromUtf8(c.FirstRow));
    EXPECT_EQ(xlsx.Error.toStdString(), xls.Error.toStdString());
    EXPECT_EQ(xlsx.Lines, xls.Lines);
    ASSERT_EQ(xlsx.Cells.size(), xls.Cells.size());
    for (qsizetype i = 0; i < xls.Cells.size(); ++i)
        EXPECT_EQ(xlsx.Cells[i].toStdString(), xls.Cells[i].toStdString()) << "text " << i;
}

const TTwinCase TwinCases[] = {
    {"DevicesFromRow5", "cells", "5"},
    // Rows 11 to 29, one case per row, up to C30, which is no date and fails the load.
    {"CasesUpToTheFirstBadDate", "cells", "11"},
    {"OnlyColumnA", "cells", "2"},
    {"BlankColumnA", "cells", "1"},
    {"Dates1904", "date1904", "1"},
    {"AfterAChartSheet", "after_chart", "1"},
    {"ChartSheetActive", "chart_active", "1"},
    {"Sample", "../../samples/devices", "1"},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, XlsxTwin, testing::ValuesIn(TwinCases),
                         [](const testing::TestParamInfo<TTwinCase>& info) { return info.param.Name; });

// The file's first bytes choose the reader: a workbook under the other format's name loads.
TEST(WorkbookFormat, IsChosenByContentNotByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString xlsxNamedXls = dir.filePath(QStringLiteral("urzadzenia.xls"));
    const QString xlsNamedXlsx = dir.filePath(QStringLiteral("urzadzenia.xlsx"));
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("cells.xlsx")), xlsxNamedXls));
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("cells.xls")), xlsNamedXlsx));
    const TLoadResult a = Load(xlsxNamedXls, QStringLiteral("5"));
    const TLoadResult b = Load(xlsNamedXlsx, QStringLiteral("5"));
    EXPECT_EQ(a.Error, QString());
    EXPECT_EQ(b.Error, QString());
    EXPECT_EQ(a.Cells.size(), 30);
    EXPECT_EQ(a.Cells, b.Cells);
}

} // namespace
