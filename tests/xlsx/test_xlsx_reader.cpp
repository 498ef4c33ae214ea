// The .xlsx reader on packages built here: cell types, positions, namespaces, parts found
// through relationships, comments, and the 1,048,576-row sheet in the loader.

#include "XlsxPackage.h"
#include "base/ImportError.h"
#include "support/RecordingHost.h"
#include "worker/ImportRun.h"
#include "xlsx/XlsxWorkbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Stands in the global namespace, where QString lives, because GoogleTest finds PrintTo by the
// argument's namespace. Without it a failed comparison would not show readable text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Shared strings: a plain one, rich-text runs, a run with phonetic text, an escape, blanks.
const QByteArray SharedStrings = "<si><t>Zażółć</t></si>"
                                 "<si><r><rPr><b/></rPr><t>Pralka </t></r><r><t>automatyczna</t></r></si>"
                                 "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh></si>"
                                 "<si><t>A_x000D_B _x005F_x0041_</t></si>"
                                 "<si><t xml:space=\"preserve\">  z odstępami  </t></si>";
// Styles: 0 plain, 1 built-in date 14, 2 a custom date, 3 a custom number, 4 a time.
const QByteArray NumFmts = "<numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/>"
                           "<numFmt numFmtId=\"165\" formatCode=\"#,##0.00 &quot;zł&quot;\"/>"
                           "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>";
// A cell's s attribute is a zero-based index into this list, and numFmtId then leads to a built-in
// format or to an entry of NumFmts: s="2" gives 164 and so dd.mm.yyyy. A new xf belongs at the
// end, or the s values in TypesPackage and LargeRows point to other formats.
const QByteArray CellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                           "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>";

// The cells are tied to TypeCases by position, so moving one here means changing its row and
// column there. The strict namespace test reads the same package.
TXlsxSheetPackage TypesPackage()
{
    TXlsxSheetPackage p;
    p.SharedStrings = SharedStrings;
    p.NumFmts = NumFmts;
    p.CellXfs = CellXfs;
    // Row 1 holds texts, row 2 numbers and a formatted blank, row 3 booleans, errors and ISO
    // dates. Serial 38426 is 2005-03-15, and the fraction .4375 is 10.5/24, that is 10:30.
    p.Rows =
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c>"
        "<c r=\"F1\" t=\"inlineStr\"><is><r><t>Kocioł </t></r><r><t>gazowy</t></r></is></c>"
        "<c r=\"G1\" t=\"str\"><f>\"ab\"&amp;\"cd\"</f><v>abcd</v></c>"
        "</row><row r=\"2\">"
        "<c r=\"A2\"><v>38426</v></c><c r=\"B2\" s=\"1\"><v>38426</v></c><c r=\"C2\" "
        "s=\"2\"><v>38426.4375</v></c>"
        "<c r=\"D2\" s=\"3\"><v>1234.5</v></c><c r=\"E2\" s=\"4\"><v>0.4375</v></c><c "
        "r=\"F2\"><v>-1.25E-3</v></c>"
        "<c r=\"G2\"><f>2*21</f><v>42</v></c><c r=\"H2\" s=\"1\"/><c r=\"I2\"><v>12345678901234</v></c>"
        "</row><row r=\"3\">"
        "<c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"b\"><v>0</v></c>"
        "<c r=\"C3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"D3\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"E3\" t=\"d\"><v>2005-03-15T10:30:00</v></c><c r=\"F3\" t=\"d\" s=\"2\"><v>2005-03-15</v></c>"
        "</row>";
    return p;
}

// Kind decides which of the later fields the test compares; for Blank and Empty it is Kind alone.
struct TExpectedCell
{
    const char* Name;
    int Row;
    int Column;
    TCellKind Kind;
    // For an Error cell this is the error as written in the sheet, for example #N/A.
    QString Text;
    // For a Bool cell 1 stands for true and 0 for false.
    double Number;
    bool IsDate;
};

void PrintTo(const TExpectedCell& c, std::ostream* out)
{
    *out << c.Name;
}

class XlsxCellTypes : public testing::TestWithParam<TExpectedCell>
{
};

TEST_P(XlsxCellTypes, ReadAsTheirKindAndValue)
{
    const TExpectedCell& c = GetParam();
    // The package is built and opened again for each parameter, so the cases share no state and
    // can run alone.
    const auto book = TXlsxWorkbook::OpenData(BuildSheetPackage(TypesPackage()));
    const TCellValue value = book->Cell(c.Row, c.Column);
    EXPECT_EQ(value.Kind, c.Kind);
    // Switches on the expected kind, not the one read, so a wrong kind also shows what the value
    // fields held.
    switch (c.Kind) {
    case TCellKind::Text:
        EXPECT_EQ(value.Text, c.Text);
        break;
    case TCellKind::Number:
        EXPECT_DOUBLE_EQ(value.Number, c.Number);
        EXPECT_EQ(value.IsDate, c.IsDate);
        break;
    case TCellKind::Bool:
        EXPECT_EQ(value.Bool, c.Number != 0);
        break;
    case TCellKind::Error:
        // The reader keeps a code for the error; turning it back to text lets the table use the
        // sheet's own spelling.
        EXPECT_EQ(CellErrorText(value.ErrorCode), c.Text);
        break;
    default:
        break;
    }
}

// EscapesDecoded needs a single pass: _x000D_ becomes a carriage return and _x005F_ an underscore,
// which leaves the literal _x0041_; a second pass would turn that into "A". FormattedBlank is a
// cell element with a style and no value and reads as Blank, while NoCell has no element at all
// and reads as Empty. The formula cases expect the stored v value, such as 42 for 2*21, so nothing
// is calculated.
const TExpectedCell TypeCases[] = {
    {"SharedString", 1, 1, TCellKind::Text, QStringLiteral("Zażółć"), 0, false},
    {"RichTextRunsJoined", 1, 2, TCellKind::Text, QStringLiteral("Pralka automatyczna"), 0, false},
    {"PhoneticRunSkipped", 1, 3, TCellKind::Text, QStringLiteral("漢字"), 0, false},
    {"EscapesDecoded", 1, 4, TCellKind::Text, QStringLiteral("A\rB _x0041_"), 0, false},
    {"BlanksKept", 1, 5, TCellKind::Text, QStringLiteral("  z odstępami  "), 0, false},
    {"InlineString", 1, 6, TCellKind::Text, QStringLiteral("Kocioł gazowy"), 0, false},
    {"FormulaTextCachedValue", 1, 7, TCellKind::Text, QStringLiteral("abcd"), 0, false},
    {"PlainNumber", 2, 1, TCellKind::Number, QString(), 38426, false},
    {"BuiltInDateFormat", 2, 2, TCellKind::Number, QString(), 38426, true},
    {"CustomDateFormat", 2, 3, TCellKind::Number, QString(), 38426.4375, true},
    {"CustomNumberFormatIsNoDate", 2, 4, TCellKind::Number, QString(), 1234.5, false},
    {"ElapsedTimeFormat", 2, 5, TCellKind::Number, QString(), 0.4375, true},
    {"ExponentNumber", 2, 6, TCellKind::Number, QString(), -0.00125, false},
    {"FormulaNumberCachedValue", 2, 7, TCellKind::Number, QString(), 42, false},
    {"FormattedBlank", 2, 8, TCellKind::Blank, QString(), 0, false},
    {"NumberBeyond32Bits", 2, 9, TCellKind::Number, QString(), 12345678901234.0, false},
    {"BoolTrue", 3, 1, TCellKind::Bool, QString(), 1, false},
    {"BoolFalse", 3, 2, TCellKind::Bool, QString(), 0, false},
    {"FormulaError", 3, 3, TCellKind::Error, QStringLiteral("#DIV/0!"), 0, false},
    {"ErrorValue", 3, 4, TCellKind::Error, QStringLiteral("#N/A"), 0, false},
    {"IsoDateWithTime", 3, 5, TCellKind::Number, QString(), 38426.4375, true},
    {"IsoDate", 3, 6, TCellKind::Number, QString(), 38426, true},
    {"NoCell", 4, 1, TCellKind::Empty, QString(), 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cells, XlsxCellTypes, testing::ValuesIn(TypeCases),
                         [](const testing::TestParamInfo<TExpectedCell>& info) { return info.param.Name; });

TEST(XlsxReader, StrictNamespacesReadLikeTransitionalOnes)
{
    // The packages differ in their namespaces alone, so any difference in the cells comes from how
    // the reader handles those.
    TXlsxSheetPackage strict = TypesPackage();
    strict.Strict = true;
    const auto a = TXlsxWorkbook::OpenData(BuildSheetPackage(TypesPackage()));
    const auto b = TXlsxWorkbook::OpenData(BuildSheetPackage(strict));
    EXPECT_FALSE(a->IsStrict());
    EXPECT_TRUE(b->IsStrict());
    // Must hold before the loop, which walks the cells of the first workbook and would not notice
    // extra ones in the second.
    ASSERT_EQ(a->ValueCellCount(), b->ValueCellCount());
    for (const TWorkbook::TCellPosition& at : a->UsedCells()) {
        const TCellValue x = a->Cell(at.Row, at.Column);
        const TCellValue y = b->Cell(at.Row, at.Column);
        EXPECT_EQ(int(x.Kind), int(y.Kind)) << at.Row << "," << at.Column;
        EXPECT_EQ(x.Text, y.Text);
        EXPECT_EQ(x.Number, y.Number);
        EXPECT_EQ(x.IsDate, y.IsDate);
    }
}

TEST(XlsxReader, CellsWithoutReferencesTakeTheNextPositionAndLaterDuplicatesWin)
{
    TXlsxSheetPackage p;
    // The first row has no number and becomes row 1; its cells take A1 and B1, then E1 moves the
    // position, so the next one is F1. The second row follows as row 2. Row 7 comes before row 5,
    // and C7 is given twice, 73 and then 730.
    p.Rows = "<row><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
             "<row><c><v>10</v></c></row>"
             "<row r=\"7\"><c r=\"C7\"><v>73</v></c><c r=\"A7\"><v>71</v></c><c r=\"C7\"><v>730</v></c></row>"
             "<row r=\"5\"><c r=\"B5\"><v>52</v></c></row>";
    const auto book = TXlsxWorkbook::OpenData(BuildSheetPackage(p));
    const std::pair<std::pair<int, int>, double> expected[] = {
        {{1, 1}, 1},  {{1, 2}, 2},  {{1, 5}, 5},  {{1, 6}, 6},
        {{2, 1}, 10}, {{5, 2}, 52}, {{7, 1}, 71}, {{7, 3}, 730},
    };
    for (const auto& [at, number] : expected)
        EXPECT_EQ(book->Cell(at.first, at.second).Number, number) << at.first << "," << at.second;
    // UsedCells must come sorted by row and then column, not in file order: row 5 before row 7 and
    // A7 before C7, with the repeated C7 listed once.
    QList<std::pair<int, int>> order;
    for (const TWorkbook::TCellPosition& at : book->UsedCells())
        order.append({at.Row, at.Column});
    EXPECT_EQ(order,
              (QList<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 5}, {1, 6}, {2, 1}, {5, 2}, {7, 1}, {7, 3}}));
}

TEST(XlsxReader, PartsAreFoundThroughRelationshipsAndTheActiveTabCountsEverySheet)
{
    // Odd part names, an absolute and a "../" target, a chart sheet before the active one.
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray pkg =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The trail to follow is: the package relationship names /dane/Skoroszyt.xml, whose own
    // relationships lie in dane/_rels. Its target /inne/B%C4%85.xml is percent-encoded UTF-8 for
    // inne/Bą.xml, and ../teksty.xml, counted from dane, is teksty.xml at the root. The targets of
    // the chart and macro sheets are not in the archive, so opening the workbook must not depend
    // on them. The workbook also uses the x: prefix, so elements have to be matched by namespace.
    const QList<TXlsxPart> parts = {
        {QStringLiteral("_rels/.rels"), pkg + "<Relationship Id=\"a\" Type=\"" + rel +
                                            "/officeDocument\" Target=\"/dane/Skoroszyt.xml\"/>"
                                            "</Relationships>"},
        {QStringLiteral("dane/Skoroszyt.xml"),
         "<x:workbook xmlns:x=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><x:workbookPr date1904=\"true\"/><x:bookViews><x:workbookView activeTab=\"2\"/>"
             "<x:workbookView activeTab=\"0\"/></x:bookViews><x:sheets>"
             "<x:sheet name=\"Pierwszy\" sheetId=\"1\" r:id=\"s1\"/><x:sheet name=\"Wykres\" sheetId=\"2\" "
             "r:id=\"s2\"/>"
             "<x:sheet name=\"Urządzenia\" sheetId=\"3\" r:id=\"s3\"/><x:sheet name=\"Makra\" sheetId=\"4\" "
             "r:id=\"s4\"/>"
             "</x:sheets></x:workbook>"},
        {QStringLiteral("dane/_rels/Skoroszyt.xml.rels"),
         pkg + "<Relationship Id=\"s1\" Type=\"" + rel +
             "/worksheet\" Target=\"arkusze/a.xml\"/>"
             "<Relationship Id=\"s2\" Type=\"" +
             rel +
             "/chartsheet\" Target=\"wykresy/w.xml\"/>"
             "<Relationship Id=\"s3\" Type=\"" +
             rel +
             "/worksheet\" Target=\"/inne/B%C4%85.xml\"/>"
             "<Relationship Id=\"s4\" "
             "Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" Target=\"m.xml\"/>"
             "<Relationship Id=\"t\" Type=\"" +
             rel +
             "/sharedStrings\" Target=\"../teksty.xml\"/>"
             "</Relationships>"},
        {QStringLiteral("teksty.xml"), "<sst xmlns=\"" + main + "\"><si><t>z tabeli</t></si></sst>"},
        {QStringLiteral("dane/arkusze/a.xml"),
         "<worksheet xmlns=\"" + main +
             "\"><sheetData><row><c t=\"inlineStr\"><is><t>NIE TEN</t></is>"
             "</c></row></sheetData></worksheet>"},
        {QStringLiteral("inne/Bą.xml"),
         "<worksheet xmlns=\"" + main +
             "\"><sheetData><row r=\"3\"><c r=\"D3\" t=\"s\"><v>0</v></c></row>"
             "</sheetData></worksheet>"},
    };
    const auto book = TXlsxWorkbook::OpenData(BuildZip(parts));
    ASSERT_EQ(book->Sheets().size(), 4);
    // The kind comes from the relationship type; the sheet elements of the workbook look alike for
    // all four.
    EXPECT_EQ(book->Sheets()[1].Kind, TSheetKind::Chart);
    EXPECT_EQ(book->Sheets()[3].Kind, TSheetKind::Macro);
    // activeTab counts from zero over all sheets, chart included, so 2 is "Urządzenia"; without
    // the chart it would be "Makra". The second view says 0, so this also shows that the first
    // view decides.
    EXPECT_EQ(book->ActiveSheetIndex(), 2);
    EXPECT_EQ(book->Sheets()[2].Name, QStringLiteral("Urządzenia"));
    EXPECT_TRUE(book->Uses1904DateSystem());
    // D3 holds index 0 of the shared strings, so the text proves that both the sheet and the
    // string table were found.
    EXPECT_EQ(book->Cell(3, 4).Text, QStringLiteral("z tabeli"));
    // The first worksheet has a filled cell too; a count of 1 shows that just the active sheet's
    // cells are counted.
    EXPECT_EQ(book->ValueCellCount(), 1);
}

TEST(XlsxReader, CommentsGiveTheTextOfEveryRun)
{
    TXlsxSheetPackage p;
    p.Rows = "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>";
    // The B2 text is split into two runs with the line break at the start of the second, and must
    // come out joined with nothing added. The C9 text carries a phonetic run, whose "x" must be
    // left out.
    p.Comments = "<comment ref=\"B2\" authorId=\"0\"><text><r><rPr><b/></rPr><t>Anna:</t></r>"
                 "<r><t xml:space=\"preserve\">\nPrzegląd co rok</t></r></text></comment>"
                 "<comment ref=\"C9\" authorId=\"0\"><text><t>Na pustej komórce</t>"
                 "<rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></text></comment>";
    const auto book = TXlsxWorkbook::OpenData(BuildSheetPackage(p));
    EXPECT_EQ(book->Comment(2, 2), QStringLiteral("Anna:\nPrzegląd co rok"));
    EXPECT_EQ(book->Comment(9, 3), QStringLiteral("Na pustej komórce"));
    // C2 is the neighbour of the commented B2; swapped or shifted coordinates would show up here
    // or at C9, which is row 9, column 3.
    EXPECT_FALSE(book->HasComment(2, 3));
    EXPECT_EQ(book->CommentCount(), 2);
    // A comment on an unfilled position must not create a cell there.
    EXPECT_EQ(book->Cell(9, 3).Kind, TCellKind::Empty);
}

// The loader's stop-row rule on the last row of an .xlsx sheet: a filled row 1,048,576 is
// read, and the row after it cannot be addressed.
TEST(XlsxReader, TheLoaderReadsRow1048576AndNoFurther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pelny.xlsx"));
    TXlsxSheetPackage p;
    // Only the last two rows are filled. XFD is column 16384, so XFD1048576 is the far corner of
    // the sheet.
    p.Rows = "<row r=\"1048575\"><c r=\"A1048575\" t=\"inlineStr\"><is><t>przedostatni</t></is></c></row>"
             "<row r=\"1048576\"><c r=\"A1048576\" t=\"inlineStr\"><is><t>ostatni</t></is></c>"
             "<c r=\"XFD1048576\"><v>1</v></c></row>";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(BuildSheetPackage(p));
    // The import opens the file by its path, so the buffered bytes have to be on disk first.
    file.close();

    TRecordingHost host;
    // Starting at the last but one row keeps the run to two rows before it meets the end of the
    // sheet.
    host.FirstRowText = QStringLiteral("1048575");
    TImportRun run(host);
    run.SetFileName(path);
    QString message;
    try {
        run.LoadWorkbook();
    } catch (const TImportError& error) {
        message = error.Message();
    }
    // No stop row comes before the sheet ends, so the loader goes on to row 1048577 and gets this
    // error. Had nothing been thrown, message would be empty and the comparison would fail.
    EXPECT_EQ(message,
              QStringLiteral("Nie można odczytać komórki A1048577: arkusz ma wiersze od 1 do 1048576."));
    // Cells is one flat list with ten columns to a row: two rows make 20, and index 10 is column A
    // of the second. Rows read before the error stay in it.
    ASSERT_EQ(run.Cells().size(), 20);
    EXPECT_EQ(run.Cells()[0], QStringLiteral("przedostatni"));
    EXPECT_EQ(run.Cells()[10], QStringLiteral("ostatni"));
}

} // namespace

namespace {

// A sheet large enough to be read in pieces on several threads: every kind of cell, on
// rows numbered with gaps; the same sheet with one row written out of order, with one row
// without its number, and with a damaged cell far down.
QByteArray LargeRows(int rows, int unnumbered = -1, int damaged = -1, int early = -1)
{
    QByteArray xml;
    for (int i = 1; i <= rows; ++i) {
        // Row numbers are odd from 3 on, so i = 35000 normally gives row 70001 and the even rows
        // stay empty. The options count from 1 like i, which is why -1 switches one off.
        const int row = i == early ? 1 : 2 * i + 1; // row 1 is left free for the early row
        const QByteArray r = QByteArray::number(row);
        // Only the row element loses its number; its cells keep their references, for i = 40000
        // those of row 80001.
        xml += i == unnumbered ? QByteArray("<row>") : "<row r=\"" + r + "\">";
        xml +=
            "<c r=\"A" + r + "\" t=\"inlineStr\"><is><t>wiersz " + QByteArray::number(row) + "</t></is></c>";
        // Parity is taken from i, because the row number 2 * i + 1 is odd throughout. Odd i gives
        // index 1, "nieparzysty".
        xml += "<c r=\"B" + r + "\" t=\"s\"><v>" + QByteArray::number(i % 2) + "</v></c>";
        // A quarter is exact in binary, so the test can compare these numbers without a tolerance.
        xml += "<c r=\"C" + r + "\"><v>" + QByteArray::number(row) + ".25</v></c>";
        xml += i == damaged ? QByteArray("<c r=\"D" + r + "\"><v>zła</v></c>")
                            : QByteArray("<c r=\"D" + r + "\" s=\"1\"><v>38426</v></c>");
        xml += "</row>";
    }
    return xml;
}

// Uses the styles of the small package, where s="1" is the built-in date format, and a string
// table whose order must match i % 2 in LargeRows.
TXlsxSheetPackage LargePackage(const QByteArray& rows)
{
    TXlsxSheetPackage p;
    p.SharedStrings = "<si><t>parzysty</t></si><si><t>nieparzysty</t></si>";
    p.NumFmts = NumFmts;
    p.CellXfs = CellXfs;
    p.Rows = rows;
    return p;
}

TEST(XlsxReader, ALargeSheetReadsAlikeInPiecesAndInOnePass)
{
    constexpr int Rows = 60000; // about 9 MB of XML
    // The variants share one set of expectations, so a row that breaks the regular order must not
    // change what is read. Both odd rows lie deep in the sheet, well away from its start.
    for (const char* variant : {"in order", "one row early", "one row without its number"}) {
        // string_view compares the characters; comparing the pointers would not be reliable.
        const bool early = std::string_view(variant) == "one row early";
        const bool unnumbered = std::string_view(variant) == "one row without its number";
        const auto book = TXlsxWorkbook::OpenData(BuildSheetPackage(
            LargePackage(LargeRows(Rows, unnumbered ? 40000 : -1, -1, early ? 35000 : -1))));
        // 60000 rows of four cells make 240000, so a row lost or read twice where two pieces meet
        // would change the count.
        ASSERT_EQ(book->ValueCellCount(), Rows * 4) << variant;
        // Sampling keeps the test short. The step is odd, so i alternates between odd and even and
        // both shared strings are checked.
        for (int i = 1; i <= Rows; i += 997) {
            const int row = early && i == 35000 ? 1 : 2 * i + 1;
            EXPECT_EQ(book->Cell(row, 1).Text, QStringLiteral("wiersz %1").arg(row)) << variant << " " << row;
            EXPECT_EQ(book->Cell(row, 2).Text,
                      i % 2 ? QStringLiteral("nieparzysty") : QStringLiteral("parzysty"));
            EXPECT_EQ(book->Cell(row, 3).Number, row + 0.25);
            EXPECT_TRUE(book->Cell(row, 4).IsDate);
            // The row after a filled one has an even number and was never written, so a value here
            // would mean shifted rows.
            EXPECT_EQ(book->Cell(row + 1, 1).Kind, TCellKind::Empty);
        }
        // Row 1 is written in place of the 35000th row, and must be found at the top all the same.
        if (early) {
            EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("wiersz 1"));
        }
    }

    // i = 50000 is row 2 * 50000 + 1 = 100001. The whole message is compared, so the error must
    // name the cell by its place in the sheet, however far down the reading had got.
    try {
        TXlsxWorkbook::OpenData(BuildSheetPackage(LargePackage(LargeRows(Rows, -1, 50000))));
        FAIL() << "read without an error";
    } catch (const TImportError& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral(
                      "Plik skoroszytu .xlsx jest uszkodzony: komórka D100001 ma zamiast liczby „zła”."));
    }
}

} // namespace
