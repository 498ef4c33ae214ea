// What the reader reads from the committed test workbooks, written by other programs.

#include "xls/XlsWorkbook.h"

#include <gtest/gtest.h>

namespace {

// The generator's long texts: a unit repeated up to a length.
QString Repeat(const QString& unit, int length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    return text.left(length);
}

std::unique_ptr<TXlsWorkbook> OpenFixture(const char* name)
{
    return TXlsWorkbook::Open(QStringLiteral(VERLOMANT_FIXTURES_DIR "/") + QLatin1String(name));
}

TEST(XlsFixtures, CellsWorkbookReadsItsActiveSheet)
{
    const auto book = OpenFixture("cells.xls");
    EXPECT_EQ(book->BiffVersion(), 8);
    EXPECT_EQ(book->ActiveSheetIndex(), 1);
    ASSERT_EQ(book->Sheets().size(), 3);
    EXPECT_EQ(book->Sheets()[1].Name, QStringLiteral("Urządzenia"));
    EXPECT_EQ(book->Sheets()[2].Name, QStringLiteral("Słowniki"));
    for (const TXlsWorkbook::TCellPosition& at : book->UsedCells())
        EXPECT_NE(book->Cell(at.Row, at.Column).Text, QStringLiteral("NIE TEN ARKUSZ"));

    // Dates by their cell format; plain numbers; blank and empty cells.
    EXPECT_TRUE(book->Cell(11, 3).IsDate);
    EXPECT_EQ(book->Cell(11, 3).Number, 38426);
    EXPECT_FALSE(book->Cell(12, 3).IsDate);
    EXPECT_EQ(book->Cell(13, 3).Number, 38426.4375);
    EXPECT_TRUE(book->Cell(24, 3).IsDate);
    EXPECT_TRUE(book->Cell(35, 4).IsDate); // hh:mm
    EXPECT_EQ(book->Cell(17, 3).Kind, TXlsCellKind::Blank);
    EXPECT_EQ(book->Cell(16, 3).Kind, TXlsCellKind::Empty);
    EXPECT_EQ(book->Cell(13, 4).Number, 123456789);

    // Booleans, errors and the cached results of formulas.
    EXPECT_EQ(book->Cell(22, 4).Kind, TXlsCellKind::Bool);
    EXPECT_TRUE(book->Cell(22, 4).Bool);
    EXPECT_FALSE(book->Cell(23, 4).Bool);
    EXPECT_EQ(XlsErrorText(book->Cell(24, 4).ErrorCode), QStringLiteral("#DIV/0!"));
    EXPECT_EQ(XlsErrorText(book->Cell(25, 4).ErrorCode), QStringLiteral("#DIV/0!"));
    EXPECT_TRUE(book->Cell(26, 4).Bool);
    EXPECT_EQ(book->Cell(27, 4).Text, QStringLiteral("abcd"));
    EXPECT_EQ(book->Cell(28, 4).Number, 42);
    EXPECT_EQ(XlsErrorText(book->Cell(29, 4).ErrorCode), QStringLiteral("#N/A"));
    EXPECT_TRUE(book->Cell(22, 3).IsDate); // DATE(2005,3,15)

    // Texts as they are, long shared strings over CONTINUE records included.
    EXPECT_EQ(book->Cell(11, 4).Text, QStringLiteral("  Tekst z odstępami \t"));
    EXPECT_EQ(book->Cell(12, 4).Text, QStringLiteral("Wiersz pierwszy\nWiersz drugi\n"));
    EXPECT_EQ(book->Cell(32, 4).Text, Repeat(QStringLiteral("Serial-0123456789 "), 9000));
    EXPECT_EQ(book->Cell(33, 4).Text, Repeat(QStringLiteral("Zażółć gęślą jaźń "), 10000));
}

TEST(XlsFixtures, CellsWorkbookReadsItsComments)
{
    const auto book = OpenFixture("cells.xls");
    EXPECT_EQ(book->Comment(11, 2), QStringLiteral("Jedna linia"));
    EXPECT_EQ(book->Cell(11, 2).Text, QStringLiteral("wartość"));
    EXPECT_EQ(book->Comment(12, 2), QStringLiteral("Linia 1\nLinia 2\nZażółć gęślą jaźń"));
    EXPECT_EQ(book->Comment(13, 2), QStringLiteral("\n  Z odstępami  \n"));
    EXPECT_EQ(book->Cell(14, 2).Kind, TXlsCellKind::Empty);
    EXPECT_EQ(book->Comment(14, 2), QStringLiteral("Komentarz przy pustej komórce"));
    EXPECT_FALSE(book->HasComment(15, 2));
    // A TXO text over CONTINUE records.
    EXPECT_EQ(book->Comment(16, 2), Repeat(QStringLiteral("Zażółć gęślą jaźń "), 10000));
    EXPECT_EQ(book->Comment(17, 2), QStringLiteral("<b>x</b> & \"y\""));
    EXPECT_EQ(book->Comment(8, 2), QStringLiteral("komentarz w wierszu końca danych"));
}

TEST(XlsFixtures, Date1904WorkbookSaysSo)
{
    const auto book = OpenFixture("date1904.xls");
    EXPECT_TRUE(book->Uses1904DateSystem());
    EXPECT_TRUE(book->Cell(1, 3).IsDate);
    EXPECT_EQ(book->Cell(1, 3).Number, 36964); // 2005-03-15 counted from 1904-01-01
    EXPECT_FALSE(book->Cell(2, 3).IsDate);
}

TEST(XlsFixtures, ChartSheetsCountAmongTheSheets)
{
    const auto chart = OpenFixture("chart_active.xls");
    EXPECT_EQ(chart->ActiveSheetIndex(), 1);
    EXPECT_EQ(chart->Sheets()[1].Kind, TXlsSheetKind::Chart);
    EXPECT_TRUE(chart->UsedCells().isEmpty());

    // The chart sheet before the active one has no EOF: the sheet is reached by its offset.
    const auto after = OpenFixture("after_chart.xls");
    EXPECT_EQ(after->ActiveSheetIndex(), 2);
    EXPECT_EQ(after->Sheets()[2].Name, QStringLiteral("Lista"));
    EXPECT_EQ(after->Cell(1, 1).Text, QStringLiteral("Wiśniewska Zofia"));
    EXPECT_EQ(after->Cell(1, 5).Number, 20230915);
    EXPECT_EQ(after->Cell(2, 1).Text, QStringLiteral("Zieliński Paweł"));
}

} // namespace
