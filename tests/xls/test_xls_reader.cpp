// What the reader reads from workbooks built record by record.

#include "XlsBytes.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbook.h"
#include "xls/XlsWorkbookImpl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A cell refers to an XF by its position among the XF records, counted from 0, so the order in
// which a test joins these records sets the numbers its cells use.
QByteArray Xf(quint16 format)
{
    return Record(0x00E0, U16(0) + U16(format) + QByteArray(16, 0));
}

// The text is written narrow, so a format string given here has to stay within Latin-1.
QByteArray Format(quint16 index, const QString& text)
{
    return Record(0x041E, U16(index) + Biff8Text(text, false));
}

// The active sheet's index counts from 0 and lies after ten bytes that are left zero here.
QByteArray Window1(quint16 active)
{
    return Record(0x003D, QByteArray(10, 0) + U16(active) + U16(0) + U16(1) + U16(600));
}

// Builds cell records that have no builder of their own in XlsBytes.h: the common row, column and
// XF head, then whatever data the record code calls for.
QByteArray Cell(quint16 code, int row0, int column0, quint16 xf, const QByteArray& rest)
{
    return Record(code, U16(quint16(row0)) + U16(quint16(column0)) + U16(xf) + rest);
}

// A formula whose cached result is not a number: type, value byte.
QByteArray FormulaResult(int row0, int column0, quint8 type, quint8 value)
{
    // The eight bytes take the place of the cached double. 0xFFFF in the last two marks a result
    // that is not a number; byte 0 then gives its type (0 text, 1 boolean, 2 error, 3 empty
    // string) and byte 2 the boolean or error code. A text is not held here but in a STRING record
    // that follows.
    QByteArray result(8, 0);
    result[0] = char(type);
    result[2] = char(value);
    result[6] = char(0xFF);
    result[7] = char(0xFF);
    return Cell(0x0006, row0, column0, 0, result + U16(0) + U32(0) + U16(0));
}

// The fields after the number are the options, an unused field and the length of the formula's
// tokens. The length is 0, so a reader has the cached result and nothing to calculate from.
QByteArray FormulaNumber(int row0, int column0, double value, quint16 xf = 0)
{
    return Cell(0x0006, row0, column0, xf, F64(value) + U16(0) + U32(0) + U16(0));
}

// NOTE (BIFF8) of a cell, pointing at an object id.
QByteArray Note(int row0, int column0, quint16 objectId)
{
    return Record(0x001C, U16(quint16(row0)) + U16(quint16(column0)) + U16(0) + U16(objectId) +
                              Biff8Text(QStringLiteral("Autor"), false) + QByteArray(1, 0));
}

// The first subrecord holds 18 bytes (0x12): type, id, flags and twelve zeros. The final four zero
// bytes are the empty subrecord that ends the list. A Note finds its text through this id.
QByteArray NoteObject(quint16 id, quint16 type = 0x0019)
{
    return Record(0x005D,
                  U16(0x0015) + U16(0x0012) + U16(type) + U16(id) + U16(0) + QByteArray(12, 0) + U32(0));
}

// Holds the character count but not the characters: they follow in CONTINUE records, each with its
// own flag byte, and the formatting runs, here 16 bytes, come in a CONTINUE after them.
QByteArray Txo(quint16 characters)
{
    return Record(0x01B6, U16(0x0212) + U16(0) + QByteArray(6, 0) + U16(characters) + U16(16) + U32(0));
}

QByteArray Continue(const QByteArray& data)
{
    return Record(0x003C, data);
}

// Characters without count or flags, for a string that goes on in the next record or whose head is
// written by hand.
QByteArray Wide(const QString& text)
{
    QByteArray out;
    for (const QChar c : text)
        out += U16(c.unicode());
    return out;
}

// Builders count rows and columns from 0 and the reader from 1, so the record at (0, 0) is read
// back as Cell(1, 1).
TEST(XlsReader, ReadsEveryKindOfCellOfBiff8)
{
    QByteArray cells;
    cells += Number(0, 0, 2.5);
    // The two low bits of an RK value are flags: bit 1 says that the upper 30 bits are a signed
    // integer, bit 0 that the value is to be divided by 100.
    cells += Cell(0x027E, 0, 1, 0, U32(quint32(123456789) << 2 | 2)); // RK integer
    cells += Cell(0x027E, 0, 2, 0, U32(quint32(-1234) << 2 | 3));     // RK integer / 100
    // One record with several cells of a row. The first RK is the integer 7; the second has both
    // flag bits clear, so it is the upper half of a double, and 0x3FF00000 gives 1.0.
    cells += Record(0x00BD,
                    U16(1) + U16(0) + U16(0) + U32(7 << 2 | 2) + U16(0) + U32(0x3FF00000) + U16(2)); // MULRK
    // The second byte tells a boolean (0) from an error code (1), so the first byte alone does not
    // say what the cell holds.
    cells += Cell(0x0205, 2, 0, 0, QByteArray("\x01\x00", 2));                                       // TRUE
    cells += Cell(0x0205, 2, 1, 0, QByteArray("\x07\x01", 2)); // #DIV/0!
    cells += Cell(0x0201, 2, 2, 0, {});                        // BLANK
    // MULBLANK covers columns 3 to 4 of row 2; with the BLANK before it, the reader sees blanks in
    // columns 3 to 5 of row 3.
    cells += Record(0x00BE, U16(2) + U16(3) + U16(0) + U16(0) + U16(4));
    cells += FormulaNumber(3, 0, 42);
    // The text result lies in the STRING record, with another record between it and the formula. A
    // reader that looked only at the very next record would lose the text.
    cells += FormulaResult(3, 1, 0, 0) + Record(0x04BC, QByteArray(8, 0)) +
             Record(0x0207, Biff8Text(QStringLiteral("wynik formuły"), true));
    cells += FormulaResult(3, 2, 1, 1);
    cells += FormulaResult(3, 3, 2, 0x2A);
    // The empty string result has no STRING record, and it reads as a Text cell with empty text,
    // not as a blank one.
    cells += FormulaResult(3, 4, 3, 0);
    cells += Label(4, 0, QStringLiteral("Łódź – zażółć"), true);
    cells += Label(4, 1, QStringLiteral("plain"), false);
    // A label with rich text: after the string come the number of formatting runs and one
    // four-byte run, which must not end up in the text.
    cells += Record(0x00D6,
                    U16(4) + U16(2) + U16(0) + Biff8Text(QStringLiteral("bogaty"), false) + U16(1) + U32(0));
    const auto book =
        TXlsWorkbook::OpenData(BuildCompoundFile(BuildStream({}, {{QStringLiteral("Dane"), 0, cells}})));

    EXPECT_EQ(book->BiffVersion(), 8);
    EXPECT_EQ(book->MaxRows(), 65536);
    EXPECT_EQ(book->Codepage(), 1200);
    EXPECT_FALSE(book->Uses1904DateSystem());

    // Checks the kind as well, since a cell of another kind could carry a number that happens to
    // match. A wrong kind is recorded and the value is still returned.
    auto number = [&](int row, int column) {
        const TXlsCellValue v = book->Cell(row, column);
        EXPECT_EQ(v.Kind, TXlsCellKind::Number) << row << "," << column;
        return v.Number;
    };
    auto text = [&](int row, int column) {
        const TXlsCellValue v = book->Cell(row, column);
        EXPECT_EQ(v.Kind, TXlsCellKind::Text) << row << "," << column;
        return v.Text;
    };
    EXPECT_EQ(number(1, 1), 2.5);
    EXPECT_EQ(number(1, 2), 123456789);
    EXPECT_EQ(number(1, 3), -12.34);
    EXPECT_EQ(number(2, 1), 7);
    EXPECT_EQ(number(2, 2), 1.0);
    EXPECT_EQ(book->Cell(3, 1).Kind, TXlsCellKind::Bool);
    EXPECT_TRUE(book->Cell(3, 1).Bool);
    EXPECT_EQ(book->Cell(3, 2).Kind, TXlsCellKind::Error);
    EXPECT_EQ(XlsErrorText(book->Cell(3, 2).ErrorCode), QStringLiteral("#DIV/0!"));
    for (int column = 3; column <= 5; ++column)
        EXPECT_EQ(book->Cell(3, column).Kind, TXlsCellKind::Blank) << column;
    // Empty means that no record describes the cell, whereas Blank is a cell that was stored
    // without a value.
    EXPECT_EQ(book->Cell(3, 6).Kind, TXlsCellKind::Empty);
    EXPECT_EQ(number(4, 1), 42);
    EXPECT_EQ(text(4, 2), QStringLiteral("wynik formuły"));
    EXPECT_TRUE(book->Cell(4, 3).Bool);
    EXPECT_EQ(XlsErrorText(book->Cell(4, 4).ErrorCode), QStringLiteral("#N/A"));
    EXPECT_EQ(text(4, 5), QString());
    EXPECT_EQ(text(5, 1), QStringLiteral("Łódź – zażółć"));
    EXPECT_EQ(text(5, 2), QStringLiteral("plain"));
    EXPECT_EQ(text(5, 3), QStringLiteral("bogaty"));

    // Positions outside the sheet, with a row or column of 0 or below or past the data, read as
    // Empty instead of failing.
    EXPECT_EQ(book->Cell(0, 1).Kind, TXlsCellKind::Empty);
    EXPECT_EQ(book->Cell(1, 0).Kind, TXlsCellKind::Empty);
    EXPECT_EQ(book->Cell(65536, 1).Kind, TXlsCellKind::Empty);
    EXPECT_EQ(book->Cell(-5, 300).Kind, TXlsCellKind::Empty);
    // The rows hold 3, 2, 5, 5 and 3 cells, which makes 18: the three blank cells are counted.
    EXPECT_EQ(book->ValueCellCount(), 18);
}

TEST(XlsReader, SharedStringsBreakAcrossContinueRecords)
{
    // "ABCDEFGŻ": three 8-bit characters, then the rest as 16-bit characters after the
    // CONTINUE's flag byte; its rich-text runs and phonetic block go on over a second
    // CONTINUE, which has no flag byte, and the next string follows them.
    QByteArray sst = Record(0x00FC, U32(3) + U32(3) + U16(8) + QByteArray(1, 0x0C) + U16(1) + U32(4) + "ABC");
    // Three characters came before, so the five here complete the count of eight. The next four
    // bytes are the formatting run, and the last two are the first half of the four-byte phonetic
    // block.
    sst += Continue(QByteArray(1, 1) + Wide(QStringLiteral("DEFGŻ")) + U32(0x00010000) + U16(0xAAAA));
    // The first two bytes finish the phonetic block; taking one of them for a flag byte would
    // shift all that follows. The third string starts here with 16-bit characters and ends in the
    // next record with 8-bit ones.
    sst += Continue(U16(0xBBBB) + U16(3) + QByteArray(1, 0) + "xyz" + U16(4) + QByteArray(1, 1) + Wide("ab"));
    sst += Continue(QByteArray(1, 0) + "cd");
    // The first and last rows use the same index, so a shared string must stay available after its
    // first use.
    const QByteArray cells = LabelSst(0, 0, 0) + LabelSst(1, 0, 1) + LabelSst(2, 0, 2) + LabelSst(3, 0, 0);
    const auto book = TXlsWorkbook::OpenData(BuildStream(sst, {{QStringLiteral("S"), 0, cells}}));
    EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("ABCDEFGŻ"));
    EXPECT_EQ(book->Cell(2, 1).Text, QStringLiteral("xyz"));
    EXPECT_EQ(book->Cell(3, 1).Text, QStringLiteral("abcd"));
    EXPECT_EQ(book->Cell(4, 1).Text, QStringLiteral("ABCDEFGŻ"));
}

TEST(XlsReader, SharedStringsSurviveEmptyContinueRecordsAndStrayBytes)
{
    // Some writers leave an empty CONTINUE, or one odd byte where a 16-bit character would
    // not fit: the characters go on after the flag byte of the next record with data.
    QByteArray sst = Record(0x00FC, U32(2) + U32(2) + U16(6) + QByteArray(1, 1) + Wide(QStringLiteral("ab")));
    // The zero byte after "cd" is half a character. Joined with the next record's first byte it
    // would make a false character and hide the flag byte, so it has to be dropped.
    sst += Continue({}) + Continue(QByteArray(1, 1) + Wide(QStringLiteral("cd")) + QByteArray(1, 0));
    sst += Continue(QByteArray(1, 0) + "ef" + U16(1) + QByteArray(1, 0) + "g");
    const QByteArray cells = LabelSst(0, 0, 0) + LabelSst(1, 0, 1);
    const auto book = TXlsWorkbook::OpenData(BuildStream(sst, {{QStringLiteral("S"), 0, cells}}));
    EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("abcdef"));
    EXPECT_EQ(book->Cell(2, 1).Text, QStringLiteral("g"));
}

TEST(XlsReader, ActiveSheetIsCountedOverEverySheetAndReachedByItsOffset)
{
    TBiffSheet first{QStringLiteral("Pierwszy"), 0, Label(0, 0, QStringLiteral("pierwszy"), false)};
    // A chart sheet without its EOF, as some writers leave it.
    TBiffSheet chart{QStringLiteral("Wykres"), 2, Record(0x1002, QByteArray(16, 0)), true, false};
    TBiffSheet third{QStringLiteral("Trzeci ąę"), 0, Label(0, 0, QStringLiteral("trzeci"), false)};

    // Index 2 is the third sheet only if the chart is counted. Since the chart has no EOF, finding
    // sheets by counting BOF and EOF pairs would go astray; the BOUNDSHEET offset leads to the
    // right place.
    const auto book = TXlsWorkbook::OpenData(BuildStream(Window1(2), {first, chart, third}));
    EXPECT_EQ(book->ActiveSheetIndex(), 2);
    ASSERT_EQ(book->Sheets().size(), 3);
    EXPECT_EQ(book->Sheets()[1].Kind, TXlsSheetKind::Chart);
    EXPECT_EQ(book->Sheets()[2].Name, QStringLiteral("Trzeci ąę"));
    EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("trzeci"));

    // An active chart sheet is no error: the workbook opens, keeps the chart's index and has no
    // used cells. It does not fall back on a worksheet.
    const auto chartActive = TXlsWorkbook::OpenData(BuildStream(Window1(1), {first, chart, third}));
    EXPECT_EQ(chartActive->ActiveSheetIndex(), 1);
    EXPECT_EQ(chartActive->Sheets()[1].Kind, TXlsSheetKind::Chart);
    EXPECT_TRUE(chartActive->UsedCells().isEmpty());

    // Without a WINDOW1 record the first sheet is the active one.
    const auto noWindow = TXlsWorkbook::OpenData(BuildStream({}, {first, chart, third}));
    EXPECT_EQ(noWindow->ActiveSheetIndex(), 0);
    EXPECT_EQ(noWindow->Cell(1, 1).Text, QStringLiteral("pierwszy"));
}

TEST(XlsReader, CommentsComeFromNoteObjAndTxoRecords)
{
    QByteArray cells = Label(0, 0, QStringLiteral("z komentarzem"), false);
    // A text box: its TXO must not attach to any note.
    cells +=
        NoteObject(1, 0x0006) + Txo(3) + Continue(QByteArray(1, 0) + "box") + Continue(QByteArray(16, 0));
    // Comment of A1: 8-bit, then 16-bit characters in a second CONTINUE, with a line break.
    cells += Record(0x00EC, QByteArray(20, 0)) + NoteObject(2);
    // The drawing record stands between the object and its TXO, so the pairing must hold across
    // it. The 11 characters are "Jan:\nz" (6) and "ażółć" (5), and the second CONTINUE changes the
    // width.
    cells += Record(0x00EC, QByteArray(8, 0)) + Txo(11);
    cells +=
        Continue(QByteArray(1, 0) + "Jan:\nz") + Continue(QByteArray(1, 1) + Wide(QStringLiteral("ażółć")));
    // The formatting runs. The character count is already reached, so these bytes must not be read
    // as text.
    cells += Continue(QByteArray(16, 0));
    // Comment of C5, a cell without a value.
    cells += NoteObject(3) + Txo(5) + Continue(QByteArray(1, 0) + "pusta") + Continue(QByteArray(16, 0));
    // The notes come after the objects and find their texts by id: A1 takes object 2, C5 takes
    // object 3, and A7 names object 99, which is nowhere in the sheet.
    cells += Note(0, 0, 2) + Note(4, 2, 3) + Note(6, 0, 99);
    const auto book = TXlsWorkbook::OpenData(BuildStream({}, {{QStringLiteral("K"), 0, cells}}));

    EXPECT_EQ(book->Comment(1, 1), QStringLiteral("Jan:\nzażółć"));
    EXPECT_TRUE(book->HasComment(5, 3));
    EXPECT_EQ(book->Comment(5, 3), QStringLiteral("pusta"));
    EXPECT_EQ(book->Cell(5, 3).Kind, TXlsCellKind::Empty);
    EXPECT_TRUE(book->HasComment(7, 1)); // a note whose text is missing reads as empty
    EXPECT_EQ(book->Comment(7, 1), QString());
    EXPECT_FALSE(book->HasComment(1, 2));
    EXPECT_EQ(book->Comment(0, 0), QString());
    // The note without a text is counted as well.
    EXPECT_EQ(book->CommentCount(), 3);

    // Cells that have only a comment count as used. The list is A1, C5, A7, so the middle one is
    // row 5, column 3.
    const QList<TXlsWorkbook::TCellPosition> used = book->UsedCells();
    ASSERT_EQ(used.size(), 3);
    EXPECT_EQ(used[1].Row, 5);
    EXPECT_EQ(used[1].Column, 3);
}

TEST(XlsReader, Biff5BookDecodesItsCodePage)
{
    // "Zażółć" in Windows-1250.
    const QByteArray polish("Za\xBF\xF3\xB3\xE6", 6);
    // BIFF5 text is a 16-bit length and bytes of the code page, with no flag byte.
    QByteArray cells = Record(0x0204, U16(0) + U16(0) + U16(0) + U16(6) + polish);
    cells += Number(1, 0, 38426, 1);
    // A NOTE whose text goes on in a second NOTE record (row 0xFFFF).
    cells += Record(0x001C, U16(0) + U16(0) + U16(8) +
                                "Ko\xB3"
                                "o");
    // The first NOTE gives the length of the whole text, 8, and stores four bytes; this one brings
    // the other four. Its row 0xFFFF marks a continuation, not a cell.
    cells += Record(0x001C, U16(0xFFFF) + U16(0) + U16(4) + "\nkot");
    // Code page 1250, the 1904 date system, then two XF records. The number in A2 uses XF 1, whose
    // built-in format 14 is a date.
    const QByteArray globals = Record(0x0042, U16(1250)) + Record(0x0022, U16(1)) + Xf(0) + Xf(14);
    QList<TBiffSheet> sheets{{QStringLiteral("Arkusz"), 0, cells}};
    const auto book =
        TXlsWorkbook::OpenData(BuildCompoundFile(BuildStream(globals, sheets, 5), QStringLiteral("Book")));

    EXPECT_EQ(book->BiffVersion(), 5);
    EXPECT_EQ(book->MaxRows(), 65536);
    EXPECT_EQ(book->Codepage(), 1250);
    EXPECT_TRUE(book->Uses1904DateSystem());
    EXPECT_EQ(book->Sheets()[0].Name, QStringLiteral("Arkusz"));
    EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("Zażółć"));
    EXPECT_TRUE(book->Cell(2, 1).IsDate);
    EXPECT_EQ(book->Comment(1, 1), QStringLiteral("Koło\nkot"));
}

TEST(XlsReader, Biff5WithoutCodepageTakesItFromTheFonts)
{
    // FONT with character set 204 (Cyrillic): the texts are in Windows-1251.
    const QByteArray font =
        Record(0x0031, U16(200) + U16(0) + U16(0x7FFF) + U16(400) + U16(0) +
                           QByteArray("\x00\x02\xCC\x00", 4) + QByteArray(1, 5) + "Arial");
    // The bytes read as "Счет" only in Windows-1251. The globals have no CODEPAGE record, so the
    // font's character set is the one hint.
    const QByteArray cells = Record(0x0204, U16(0) + U16(0) + U16(0) + U16(4) + "\xD1\xF7\xE5\xF2");
    const auto book = TXlsWorkbook::OpenData(BuildStream(font, {{QStringLiteral("A"), 0, cells}}, 5));
    EXPECT_EQ(book->Codepage(), 1251);
    EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("Счет"));
}

TEST(XlsReader, DateFormatsComeFromTheCellsFormat)
{
    QByteArray globals = Format(164, QStringLiteral("yyyy-mm-dd")) + Format(165, QStringLiteral("0.00")) +
                         Format(166, QStringLiteral("\"Dd\" 0")) + Format(167, QStringLiteral("[h]:mm")) +
                         Format(14, QStringLiteral("0.0"));
    // By position: XF 0 is General, 1 and 7 use built-in date and time formats, 2 to 5 use the
    // custom formats 164 to 167, and 6 uses the redefined 14. The format 166 has its "Dd" in
    // quotes, so those letters are text and not a day.
    globals += Xf(0) + Xf(22) + Xf(164) + Xf(165) + Xf(166) + Xf(167) + Xf(14) + Xf(45);
    QByteArray cells;
    // Row and XF number go together, and the last round uses XF 8, which is not defined: its cell
    // must read as a plain number.
    for (int xf = 0; xf < 9; ++xf)
        cells += Number(xf, 0, 38426.5, quint16(xf));
    // The date check has to work for RK and formula cells too, not just for NUMBER records.
    cells += Cell(0x027E, 0, 1, 2, U32(38426 << 2 | 2)) + FormulaNumber(0, 2, 38426, 2);
    const auto book = TXlsWorkbook::OpenData(BuildStream(globals, {{QStringLiteral("D"), 0, cells}}));
    // xf 6 uses index 14, which a FORMAT record redefines as "0.0"; xf 8 does not exist.
    const bool expected[9] = {false, true, true, false, false, true, false, true, false};
    for (int xf = 0; xf < 9; ++xf)
        EXPECT_EQ(book->Cell(xf + 1, 1).IsDate, expected[xf]) << "xf " << xf;
    EXPECT_TRUE(book->Cell(1, 2).IsDate);
    EXPECT_TRUE(book->Cell(1, 3).IsDate);
}

TEST(XlsReader, DateFormatStrings)
{
    // Date letters count only where they act as format codes. Quoted text ("dni: "), an escaped
    // letter (\d) and a color such as [Red] do not make a date, while the bracketed [h] is elapsed
    // time and does. The locale prefix [$-415] must not hide the date that follows it.
    const struct
    {
        const char* Format;
        bool IsDate;
    } cases[] = {
        {"yyyy-mm-dd", true},
        {"dd.mm.yyyy hh:mm:ss", true},
        {"[$-415]d mmmm yyyy", true},
        {"h:mm AM/PM", true},
        {"[h]:mm:ss", true},
        {"mm:ss.0", true},
        {"0.00", false},
        {"#,##0.00 \"zł\"", false},
        {"\"dni: \"0", false},
        {"[Red]0.00;[Blue]-0.00", false},
        {"General", false},
        {"@", false},
        {"0.00E+00", false},
        {"\\d0", false},
        {"_(* #,##0_)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsXlsDateFormatString(QString::fromUtf8(c.Format)), c.IsDate) << c.Format;
}

TEST(XlsReader, EmbeddedChartsAreSkippedAndTheLastRecordOfACellCounts)
{
    // The rows are out of order on purpose, and A2 gets 2 here and 3 further down.
    QByteArray cells = Number(5, 0, 6) + Number(1, 0, 2);
    // An embedded chart's substream with records that look like cells.
    cells += Bof(0x0020) + Number(0, 0, 999) + Label(9, 9, QStringLiteral("chart"), false) + Eof();
    // These records follow the chart's EOF, so that EOF must close only the nested part and not
    // the sheet. The 3 replaces the earlier 2 in A2.
    cells += Number(0, 0, 1) + Number(1, 0, 3) + Label(0, 3, QStringLiteral("d"), false);
    const auto book = TXlsWorkbook::OpenData(BuildStream({}, {{QStringLiteral("E"), 0, cells}}));
    EXPECT_EQ(book->Cell(1, 1).Number, 1);
    EXPECT_EQ(book->Cell(2, 1).Number, 3);
    EXPECT_EQ(book->Cell(6, 1).Number, 6);
    EXPECT_EQ(book->Cell(10, 10).Kind, TXlsCellKind::Empty);
    // A1, D1, A2 and A6: the repeated A2 counts once, and nothing from the chart is included.
    EXPECT_EQ(book->ValueCellCount(), 4);
    // Sorted by row and then by column, whatever the order of the records, which puts D1 second
    // and A6 last.
    const QList<TXlsWorkbook::TCellPosition> used = book->UsedCells();
    ASSERT_EQ(used.size(), 4);
    EXPECT_EQ(used[0].Row, 1);
    EXPECT_EQ(used[1].Column, 4);
    EXPECT_EQ(used[3].Row, 6);
}

TEST(XlsReader, ReadsScatteredStreamsFromMemoryAndFromTheFile)
{
    // 4096 bytes of texts: eight sectors, in two runs of four that the file holds in reverse.
    QByteArray cells;
    for (int row = 0; row < 200; ++row)
        cells += Label(row, 0, QStringLiteral("wiersz %1").arg(row), false);
    const QByteArray stream = BuildStream({}, {{QStringLiteral("A"), 0, cells}});
    ASSERT_GT(stream.size(), 3584);
    const QByteArray file =
        BuildCompoundFile(stream + QByteArray(4096 - stream.size(), 0), QStringLiteral("Workbook"), true);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rozrzucony.xls"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    // The same bytes go through both ways of opening, from memory and from the file, and the first
    // and last rows must match in both.
    for (const auto& book : {TXlsWorkbook::OpenData(file), TXlsWorkbook::Open(path)}) {
        EXPECT_EQ(book->Cell(1, 1).Text, QStringLiteral("wiersz 0"));
        EXPECT_EQ(book->Cell(200, 1).Text, QStringLiteral("wiersz 199"));
    }

    // Cut inside the stream: both ways give the same error.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Takes off the last 512-byte sector and 188 bytes of the one before it. Opening the file for
    // writing again empties it first, so nothing of the old content remains.
    out.write(file.left(file.size() - 700));
    out.close();
    QString fromFile;
    QString fromMemory;
    try {
        TXlsWorkbook::Open(path);
    } catch (const TImportError& error) {
        fromFile = error.Message();
    }
    try {
        TXlsWorkbook::OpenData(file.left(file.size() - 700));
    } catch (const TImportError& error) {
        fromMemory = error.Message();
    }
    // Two missing errors would compare equal, so this check has to come along with the comparison.
    EXPECT_FALSE(fromFile.isEmpty());
    EXPECT_EQ(fromFile, fromMemory);
}

TEST(XlsReader, ReadsACompoundFileWhoseTableCountIsImpossible)
{
    // One bit flipped in the header's count of allocation table sectors (1 becomes
    // 0x800001): the header still lists the one sector, and there is no DIFAT chain.
    QByteArray file = BuildCompoundFile(BuildStream({}, {{QStringLiteral("A"), 0, Number(0, 0, 7)}}));
    // The count is a little-endian 32-bit number at 0x2C, so 0x2E is its third byte. A reader that
    // relied on the count would look for millions of sectors in a file of a few kilobytes.
    file[0x2E] = char(0x80);
    EXPECT_EQ(TXlsWorkbook::OpenData(file)->Cell(1, 1).Number, 7);
}

TEST(XlsReader, OpensAFileByItsPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Letters outside ASCII in the file name check that the path reaches the file system unharmed.
    const QString path = dir.filePath(QStringLiteral("zażółć.xls"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(BuildCompoundFile(
        BuildStream({}, {{QStringLiteral("A"), 0, Label(0, 0, QStringLiteral("ok"), false)}})));
    // Closing writes out the buffered bytes; opened earlier, the workbook could still be
    // incomplete on disk.
    file.close();
    EXPECT_EQ(TXlsWorkbook::Open(path)->Cell(1, 1).Text, QStringLiteral("ok"));
}

} // namespace
