// Damaged and unreadable workbooks: the reader refuses each with a message that says what
// is wrong, and never crashes, hangs or reads out of bounds (the ASan build checks that).

#include "BadWorkbooks.h"
#include "base/Html.h"
#include "base/ImportError.h"
#include "support/CaseName.h"
#include "xls/XlsWorkbook.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class BadWorkbook : public ::testing::TestWithParam<TBadWorkbook>
{
};

TEST_P(BadWorkbook, ReaderRefusesItWithAMessage)
{
    const TBadWorkbook& bad = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = bad.Make(dir.path());
    // The cases are cut from the sample, which itself reads.
    const std::unique_ptr<TXlsWorkbook> sample = TXlsWorkbook::OpenData(SampleWorkbookBytes());
    try {
        const std::unique_ptr<TXlsWorkbook> read = TXlsWorkbook::Open(path);
        ASSERT_TRUE(bad.MayReadIntact) << "read without an error";
        for (int row = 1; row <= 250; ++row) {
            for (int column = 1; column <= 10; ++column) {
                const TXlsCellValue got = read->Cell(row, column);
                const TXlsCellValue want = sample->Cell(row, column);
                ASSERT_TRUE(got.Kind == want.Kind && got.Text == want.Text && got.Number == want.Number)
                    << "cell " << row << "," << column << " differs";
            }
        }
    } catch (const TImportError& error) {
        const QString text = MarkupToPlainText(error.Message());
        EXPECT_GT(text.size(), 20) << text.toStdString();
        if (!bad.Expected.isEmpty()) {
            EXPECT_TRUE(text.contains(bad.Expected)) << text.toStdString();
        }
        std::printf("[ %-55s ] %s\n", bad.Name, text.toStdString().c_str());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not a TImportError: " << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadWorkbook, ::testing::ValuesIn(BadWorkbooks()),
                         [](const ::testing::TestParamInfo<TBadWorkbook>& info) {
                             return CaseName(info.param.Name);
                         });

} // namespace
