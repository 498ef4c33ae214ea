// LoadWorkbook and ReadCell on the committed workbooks (tests/fixtures/README.md gives
// their layout row by row).

#include "base/ImportError.h"
#include "base/TextRules.h"
#include "support/RecordingHost.h"
#include "worker/ImportRun.h"
#include "xls/XlsBytes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure output for texts.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString OpenLine = QStringLiteral("Trwa otwieranie dokumentu XLS...");
const QString BufferLine = QStringLiteral("Trwa pobieranie danych towarów do bufora...");
// The date that serial number 0 stands for; column C gives it for an empty cell too. Texts from
// column C have two spaces between date and time, those from the value columns one.
const QString DayZero = QStringLiteral("1899-12-30  00:00:00");
const QString March15 = QStringLiteral("2005-03-15  00:00:00");

QString Fixture(const char* name)
{
    // The macro must be a string literal, since it is joined with the slash at compile time.
    return QStringLiteral(VERLOMANT_FIXTURES_DIR "/") + QString::fromUtf8(name);
}

// The same texts as the long texts that the generator writes into cells.xls.
QString Repeat(const QString& unit, int length)
{
    // Appends whole units and cuts the surplus. The unit must not be empty, or the loop would not
    // end. With the 18 characters of "Serial-0123456789 ", a length of 9000 takes exactly 500
    // units and so ends in a blank.
    QString text;
    while (text.size() < length)
        text += unit;
    return text.left(length);
}

// One load with its host. Run is constructed from Host, so Host must stay declared before it. The
// first row is passed as text, as the host supplies it, which lets a test give something that is
// no number.
struct TLoad
{
    TRecordingHost Host;
    TImportRun Run{Host};

    TLoad(const QString& path, const QString& firstRow)
    {
        Run.SetFileName(path);
        Host.FirstRowText = firstRow;
    }

    // The load's error message; empty when it succeeded.
    QString Load()
    {
        // Only import errors become a text; an exception of another type leaves the method and
        // fails the test.
        try {
            Run.LoadWorkbook();
        } catch (const TImportError& error) {
            return error.Message();
        }
        return QString();
    }

    QString ReadError(int row, int column)
    {
        // The text that was read is dropped; a test that needs it calls Run.ReadCell itself.
        try {
            Run.ReadCell(row, column);
        } catch (const TImportError& error) {
            return error.Message();
        }
        return QString();
    }
};

void ExpectLines(const TRecordingHost& host, const std::vector<std::pair<QString, TMessageColor>>& expected)
{
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test still goes on.
    ASSERT_EQ(host.Lines.size(), expected.size()) << host.Texts().join(u'|').toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.Lines[i].Text, expected[i].first);
        EXPECT_EQ(host.Lines[i].Color, expected[i].second) << i;
    }
}

// The lines of a load that succeeds, with one OK for the opening and one for the buffer. The list
// copies OpenLine and BufferLine during start-up, so it must stay below them.
const std::vector<std::pair<QString, TMessageColor>> AllLines = {{OpenLine, clBlack},
                                                                 {QStringLiteral("OK"), clGreen},
                                                                 {BufferLine, clBlack},
                                                                 {QStringLiteral("OK"), clGreen}};
// The lines of a load that opens the workbook and then fails while it fills the buffer: the second
// OK is absent.
const std::vector<std::pair<QString, TMessageColor>> OpenedLines = {
    {OpenLine, clBlack}, {QStringLiteral("OK"), clGreen}, {BufferLine, clBlack}};

TEST(LoadWorkbook, ReadsTheActiveSheetFromTheFirstRowToTheRowBeforeAnEmptyColumnA)
{
    // Rows 5 to 7 are filled, A8 is empty; row 9 holds a text in C9 that is no date, so
    // reading it would fail the load.
    TLoad load(Fixture("cells.xls"), QStringLiteral("5"));
    ASSERT_EQ(load.Load(), QString());
    // The buffer is one flat list with ten texts for each row, columns A to J in order. C7 is
    // therefore at index 22: two rows of ten, then two columns.
    const QStringList expected = {// Row 5.
                                  "Kowalski Jan", "Serwis co pół roku.\nKontakt: Łódź, ul. Żółkiewskiego 5",
                                  March15, "Wiertarka udarowa", "123456789", "Elektronarzędzia",
                                  "Narzędziownia Mazur", "Wiertarka", "Walizka", "Zestaw wierteł",
                                  // Row 6.
                                  "Zakład Ślusarski \"Nowak\" & Syn", "Przegląd gwarancyjny", "",
                                  "Szlifierka kątowa", "SN-0042", "Elektronarzędzia", "Szlifpol",
                                  "Szlifierka", "", "",
                                  // Row 7.
                                  "ĄĘŚĆŻŹŃÓŁ ąęśćżźńół", "", March15, "Kompresor olejowy", "1234", "TRUE",
                                  "1.5", "#N/A", "2005-03-15 10:30:00", "0.1"};
    EXPECT_EQ(load.Run.Cells(), expected);
    ExpectLines(load.Host, AllLines);
    // One load asks the host for the first row exactly once.
    EXPECT_EQ(load.Host.FirstRowReads, 1);
}

TEST(LoadWorkbook, EmptyOrBlankColumnAInTheFirstRowGivesAnEmptyBuffer)
{
    for (const char* firstRow : {"1", "3"}) { // A1 holds blanks and a tab; row 3 is empty
        TLoad load(Fixture("cells.xls"), QString::fromLatin1(firstRow));
        ASSERT_EQ(load.Load(), QString()) << firstRow;
        EXPECT_TRUE(load.Run.Cells().isEmpty()) << firstRow;
        // Finding no rows is a success, so both OK lines are expected here too.
        ExpectLines(load.Host, AllLines);
    }
}

TEST(LoadWorkbook, ARowWithOnlyColumnAKeepsAllTenTexts)
{
    TLoad load(Fixture("cells.xls"), QStringLiteral("2"));
    ASSERT_EQ(load.Load(), QString());
    // A text in column A is enough to keep a row. The empty column C becomes day zero instead of
    // an empty text, and the other empty columns stay empty.
    EXPECT_EQ(load.Run.Cells(), QStringList({"Tylko kolumna A", "", DayZero, "", "", "", "", "", "", ""}));
}

TEST(LoadWorkbook, ReadsAWorksheetThatFollowsAChartSheet)
{
    // ssconvert leaves the chart sheet's substream without its EOF record.
    TLoad load(Fixture("after_chart.xls"), QStringLiteral("1"));
    ASSERT_EQ(load.Load(), QString());
    EXPECT_EQ(load.Run.Cells(), QStringList({"Wiśniewska Zofia",
                                             "",
                                             "",
                                             "Pralka automatyczna",
                                             "20230915",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "Zieliński Paweł",
                                             "",
                                             "2021-06-01  00:00:00",
                                             "Zmywarka",
                                             "ZM-77",
                                             "",
                                             "",
                                             "",
                                             "",
                                             ""}));
}

TEST(LoadWorkbook, Reads1904DatesInTheWorkbooksDateSystem)
{
    TLoad load(Fixture("date1904.xls"), QStringLiteral("1"));
    ASSERT_EQ(load.Load(), QString());
    // The two date systems lie 1462 days apart, so 2005-03-15 has serial 36964 in this workbook
    // but 38426 when counted from 30 December 1899. Column C takes a plain number by the second
    // count, which is why both rows expect the same day there. Value columns leave out the time
    // when it is midnight.
    const QStringList expected = {// Dates: C and D 2005-03-15, E 2005-03-15 10:30, F serial 0.
                                  "Daty w systemie 1904", "", March15, "2005-03-15", "2005-03-15 10:30:00",
                                  "1904-01-01", "", "", "", "",
                                  // The plain number 38426: days from 30 December 1899 in the date column.
                                  "Zwykłe liczby", "", March15, "38426", "38426", "38426", "", "", "", ""};
    EXPECT_EQ(load.Run.Cells(), expected);
}

TEST(LoadWorkbook, SampleWorkbookLoadsFromTheDefaultFirstRow)
{
    TLoad load(QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls"), QStringLiteral("1"));
    ASSERT_EQ(load.Load(), QString());
    const QStringList& cells = load.Run.Cells();
    // 200 rows of ten texts. The check is fatal because the loop below reads up to seven places
    // past each row's start.
    ASSERT_EQ(cells.size(), 2000);
    // A date at midnight, or nothing at all.
    const QRegularExpression date(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}  00:00:00)?$"));
    int annotations = 0;
    for (qsizetype i = 0; i < cells.size(); i += 10) {
        EXPECT_FALSE(cells[i].isEmpty());
        EXPECT_TRUE(date.match(cells[i + 2]).hasMatch()) << cells[i + 2].toStdString();
        // On failure the row number is shown counting from 1: index 30 belongs to row 4.
        for (int k : {3, 4, 5, 6, 7}) // name, serial, group, producer, kind
            EXPECT_FALSE(cells[i + k].isEmpty()) << i / 10 + 1;
        // Column B holds the annotation, which may be empty in single rows, so only the total is
        // checked.
        annotations += cells[i + 1].isEmpty() ? 0 : 1;
    }
    EXPECT_GT(annotations, 20);
}

TEST(LoadWorkbook, MissingFileOrDirectoryStopsBeforeReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that does not exist, a directory and an empty path must all give the same message.
    for (const QString& path : {dir.filePath(QStringLiteral("brak.xls")), dir.path(), QString()}) {
        TLoad load(path, QStringLiteral("1"));
        EXPECT_EQ(load.Load(), QStringLiteral("Brak pliku bazy urządzeń!")) << path.toStdString();
        ExpectLines(load.Host, {{OpenLine, clBlack}});
        // The load gives up before it asks for the first row.
        EXPECT_EQ(load.Host.FirstRowReads, 0);
    }
}

TEST(LoadWorkbook, RefusesWhatIsNoWorksheet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("lista.xls"));
    // The name ends in .xls, so only the content can show that this is no workbook. The file is
    // closed before the load, so that the text has left the write buffer.
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Kowalski Jan;Wiertarka\n");
    file.close();

    struct TCase
    {
        QString Path;
        QString MessageStart;
    };
    const TCase cases[] = {
        {Fixture("chart_active.xls"), QStringLiteral("Aktywny arkusz skoroszytu, „Wykres”, jest wykresem")},
        {text, QStringLiteral("Plik nie jest skoroszytem .xls")},
    };
    for (const TCase& c : cases) {
        TLoad load(c.Path, QStringLiteral("1"));
        const QString message = load.Load();
        // Only the start is compared, which leaves the rest of the message free to change.
        EXPECT_TRUE(message.startsWith(c.MessageStart)) << message.toStdString();
        // No OK follows the opening line, so both files are refused while being opened, not while
        // being read.
        ExpectLines(load.Host, {{OpenLine, clBlack}});
        EXPECT_TRUE(load.Run.Cells().isEmpty());
    }
}

TEST(LoadWorkbook, FirstRowOutsideTheSheetOrNoNumberFailsTheLoad)
{
    struct TCase
    {
        const char* FirstRow;
        const char* Message;
    };
    // The first three are numbers just outside or below the grid, the last two are not numbers. A
    // text quoted in a message has its markup characters escaped, so "<5>" comes back as
    // "&lt;5&gt;".
    const TCase cases[] = {
        {"0", "Nie można odczytać komórki A0: arkusz ma wiersze od 1 do 65536."},
        {"-3", "Nie można odczytać komórki A-3: arkusz ma wiersze od 1 do 65536."},
        {"65537", "Nie można odczytać komórki A65537: arkusz ma wiersze od 1 do 65536."},
        {"5a", "'5a' is not a valid integer value"},
        {"<5>", "'&lt;5&gt;' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        TLoad load(Fixture("cells.xls"), QString::fromUtf8(c.FirstRow));
        EXPECT_EQ(load.Load(), QString::fromUtf8(c.Message));
        // The first OK is there: a bad first row shows up only after the workbook has opened.
        ExpectLines(load.Host, OpenedLines);
        EXPECT_TRUE(load.Run.Cells().isEmpty());
    }
}

TEST(LoadWorkbook, ReadsTheFirstRowTextWhenTheBufferIsFilled)
{
    // The operator changes the field while the workbook opens.
    TLoad load(Fixture("cells.xls"), QStringLiteral("5"));
    // The host calls this right after it stores a line, so the text changes at the OK that ends
    // the opening. A load that had read the field earlier would still see "5" and succeed.
    load.Host.OnLine = [&load](const TRecordingHost::TLine& line) {
        if (line.Text == u"OK")
            load.Host.FirstRowText = QStringLiteral("pięć");
    };
    EXPECT_EQ(load.Load(), QStringLiteral("'pięć' is not a valid integer value"));
    ExpectLines(load.Host, OpenedLines);
}

TEST(LoadWorkbook, ACellThatIsNoDateFailsTheLoadAndNamesTheCell)
{
    TLoad load(Fixture("cells.xls"), QStringLiteral("30"));
    EXPECT_EQ(load.Load(),
              QStringLiteral("Komórka C30 nie zawiera daty zakupu: tekst „zła data”. Oczekiwana jest "
                             "data (liczba sformatowana jako data albo tekst rrrr-mm-dd lub "
                             "dd.mm.rrrr), „-” albo pusta komórka."));
    ExpectLines(load.Host, OpenedLines);
    // Columns are read from left to right, so A and B are already in the buffer when C fails, and
    // the failure does not remove them.
    EXPECT_EQ(load.Run.Cells(), QStringList({"przypadek 30", ""})); // the partial row
}

// ReadCell after a load that stopped at once (row 3 is empty), so the workbook is open.
class ReadCellTest : public testing::Test
{
protected:
    // Each test gets a fresh fixture object and so a load of its own. If this check fails,
    // googletest does not run the test's body.
    void SetUp() override { ASSERT_EQ(FLoad.Load(), QString()); }
    TLoad FLoad{Fixture("cells.xls"), QStringLiteral("3")};
};

TEST_F(ReadCellTest, EachColumnFollowsItsRule)
{
    struct TCase
    {
        int Row;
        int Column;
        QString Text;
    };
    // The unit has 18 characters, so 10000 are 555 whole units and the first 10 characters of
    // another; the text ends in "gęś".
    const QString longPolish = TrimText(Repeat(QStringLiteral("Zażółć gęślą jaźń "), 10000));
    // Rows and columns count from 1. The last two cases are empty cells far below the data: inside
    // the grid these give an empty text, not an error.
    const TCase cases[] = {
        // Column B: the comment, never the value.
        {11, 2, "Jedna linia"},
        {12, 2, "Linia 1\nLinia 2\nZażółć gęślą jaźń"},
        {13, 2, "Z odstępami"},
        {14, 2, "Komentarz przy pustej komórce"},
        {15, 2, ""},
        {16, 2, longPolish},
        {17, 2, "<b>x</b> & \"y\""},
        {18, 2, ""},
        // Column C: always a date and midnight, or empty for a dash.
        {11, 3, March15},
        {12, 3, March15},
        {13, 3, March15},
        {14, 3, ""},
        {15, 3, ""},
        {16, 3, DayZero},
        {17, 3, DayZero},
        {18, 3, March15},
        {19, 3, March15},
        {20, 3, March15},
        {21, 3, March15},
        {22, 3, March15},
        {23, 3, March15},
        {24, 3, March15},
        {25, 3, March15},
        {26, 3, "1899-12-31  00:00:00"},
        {27, 3, "9999-12-31  00:00:00"},
        // Value columns.
        {11, 4, "Tekst z odstępami"},
        {12, 4, "Wiersz pierwszy\nWiersz drugi"},
        {13, 4, "123456789"},
        {14, 4, "1.5"},
        {15, 4, "0.1"},
        {16, 4, "-42"},
        {17, 4, "12345678901234"},
        {18, 4, "0.333333333333333"},
        {19, 4, "1.23E-07"},
        {20, 4, "2005-03-15"},
        {21, 4, "2005-03-15 10:30:45"},
        {22, 4, "TRUE"},
        {23, 4, "FALSE"},
        {24, 4, "#DIV/0!"},
        {25, 4, "#DIV/0!"},
        {26, 4, "TRUE"},
        {27, 4, "abcd"},
        {28, 4, "42"},
        {29, 4, "#N/A"},
        {30, 4, ""},
        {31, 4, ""},
        {32, 4, TrimText(Repeat(QStringLiteral("Serial-0123456789 "), 9000))},
        {33, 4, longPolish},
        {34, 4, ""},
        {35, 4, "1899-12-30 10:30:00"},
        {5, 1, "Kowalski Jan"},
        {5, 10, "Zestaw wierteł"},
        {100, 10, ""},
        {65536, 1, ""},
    };
    for (const TCase& c : cases) {
        const QString text = FLoad.Run.ReadCell(c.Row, c.Column);
        // The text is cut to 80 characters, because some cases are thousands of characters long.
        EXPECT_EQ(text, c.Text) << "row " << c.Row << ", column " << c.Column << ": "
                                << text.left(80).toStdString();
    }
}

TEST_F(ReadCellTest, DateColumnRefusesWhatIsNoDate)
{
    // Each phrase names the kind of content and then quotes it. Rows 33 and 34 look like dates but
    // name a day or month that does not exist, and the markup in row 33 must arrive escaped.
    const std::pair<int, QString> cases[] = {
        {30, "tekst „zła data”"},   {31, "wartość logiczna TRUE"},
        {32, "błąd #N/A"},          {33, "tekst „&lt;b&gt;31.02.2005&lt;/b&gt;”"},
        {34, "tekst „2005-13-01”"}, {35, "liczba 10000000 leży poza zakresem dat"},
    };
    for (const auto& [row, content] : cases) {
        const QString prefix =
            QStringLiteral("Komórka C%1 nie zawiera daty zakupu: %2. ").arg(row).arg(content);
        const QString message = FLoad.ReadError(row, 3);
        // The hint about accepted forms that follows the prefix is compared in full by the load
        // test for C30.
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    }
}

TEST_F(ReadCellTest, RowsOutsideTheSheetNameTheCell)
{
    // The message turns the column number into its letter: 2 is B and 10 is J.
    EXPECT_EQ(FLoad.ReadError(0, 2),
              QStringLiteral("Nie można odczytać komórki B0: arkusz ma wiersze od 1 do 65536."));
    EXPECT_EQ(FLoad.ReadError(65537, 10),
              QStringLiteral("Nie można odczytać komórki J65537: arkusz ma wiersze od 1 do 65536."));
    // The last row is still inside the grid, so even the date column reads it without an error.
    EXPECT_EQ(FLoad.ReadError(65536, 3), QString());
}

// A one-sheet workbook built record by record and saved in a folder of its own; the cell
// records use XF 1 for a date format (built-in format 14).
class TBuiltWorkbook
{
public:
    TBuiltWorkbook(const QByteArray& cells, int biff)
    {
        QByteArray globals;
        if (biff == 8) {
            // The order gives the XF numbers that cells refer to: XF 0 has the general format 0,
            // XF 1 the date format 14. Each body is 20 bytes long, two numbers and 16 zero bytes.
            for (const quint16 format : {0, 14})
                globals += Record(0x00E0, U16(0) + U16(format) + QByteArray(16, 0));
        } else {
            // Labels in this format are plain bytes, so the workbook has to name their code page.
            globals += Record(0x0042, U16(1250)); // CODEPAGE
        }
        const QByteArray stream = BuildStream(globals, {{QStringLiteral("Arkusz"), 0, cells}}, biff);
        // The stream's name depends on the format: "Workbook" for BIFF8 and "Book" for BIFF5. If
        // the file cannot be written, nothing is reported here; the load in the test then fails
        // because the file is missing.
        QFile file(Path());
        if (FDir.isValid() && file.open(QIODevice::WriteOnly))
            file.write(
                BuildCompoundFile(stream, biff == 8 ? QStringLiteral("Workbook") : QStringLiteral("Book")));
    }
    QString Path() const { return FDir.filePath(QStringLiteral("zbudowany.xls")); }

private:
    // Deletes the folder when the object goes, so the object must outlive each load from Path().
    QTemporaryDir FDir;
};

// Row and column count from 0, so row0 19999 is row 20000 in the sheet. The body holds row,
// column, XF 0, the byte count and the bytes: 16 bytes in all for "Kowalski".
QByteArray Biff5Label(int row0, int column0, const QByteArray& latin)
{
    return Record(0x0204,
                  U16(quint16(row0)) + U16(quint16(column0)) + U16(0) + U16(quint16(latin.size())) + latin);
}

TEST(ReadCell, NumbersKeepTheSpreadsheetsDigitsAndDatesTheirWholeDay)
{
    struct TCase
    {
        const char* Label;
        int Column;
        double Number; // used when Text is empty
        bool IsDate;
        QString Text;
        QString Expected;
    };
    // The first time is 23:59:59.6, which must not round up into 16 March: column C keeps the 15th
    // and a value column cuts to 23:59:59. The fraction of -1.99999999 is dropped towards zero,
    // giving one day before 30 December 1899. Numbers keep 15 significant digits, so 0.1+0.2 gives
    // 0.3 and 10^15, which has 16 digits, turns to exponent form. A number stored as text keeps
    // all its digits.
    const TCase cases[] = {
        {"a time that rounds up to midnight", 3, 38426 + 86399.6 / 86400, true, {}, March15},
        {"the last fraction of a day", 3, 38426.99999999, false, {}, March15},
        {"just short of a negative whole day", 3, -1.99999999, false, {}, "1899-12-29  00:00:00"},
        {"only blanks in the date column", 3, 0, false, "   ", DayZero},
        {"the same time in a value column", 4, 38426 + 86399.6 / 86400, true, {}, "2005-03-15 23:59:59"},
        {"twenty digits", 4, 12345678901234567890.0, false, {}, "1.23456789012346E+19"},
        {"0.1+0.2", 4, 0.1 + 0.2, false, {}, "0.3"},
        {"-0.1-0.2", 4, -0.1 - 0.2, false, {}, "-0.3"},
        {"fifteen integral digits", 4, 123456789012345.0, false, {}, "123456789012345"},
        {"10^15", 4, 1e15, false, {}, "1E+15"},
        {"a serial number typed as text", 4, 0, false, "12345678901234567890", "12345678901234567890"},
    };
    QByteArray cells;
    int row0 = 0;
    for (const TCase& c : cases) {
        cells += Label(row0, 0, QString::fromUtf8(c.Label), false);
        // Three blanks are not an empty text, so that case is written as a label. The records
        // count columns from 0, the cases from 1.
        if (c.Text.isEmpty())
            cells += Number(row0, c.Column - 1, c.Number, c.IsDate ? 1 : 0);
        else
            cells += Label(row0, c.Column - 1, c.Text, false);
        ++row0;
    }
    const TBuiltWorkbook workbook(cells, 8);
    // Row 100 lies below the cases and is empty, so the load stops at once and leaves the workbook
    // open for ReadCell.
    TLoad load(workbook.Path(), QStringLiteral("100"));
    ASSERT_EQ(load.Load(), QString());
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(load.Run.ReadCell(i + 1, cases[i].Column), cases[i].Expected) << cases[i].Label;
}

TEST(LoadWorkbook, Biff5SheetsHaveTheWholeGridOfRows)
{
    // Puts the data in A20000 and D20000, beyond the 16384 rows of classic BIFF5 sheets.
    const TBuiltWorkbook workbook(Biff5Label(19999, 0, "Kowalski") + Biff5Label(19999, 3, "Wiertarka"), 5);
    struct TCase
    {
        const char* FirstRow;
        QStringList Cells;
    };
    // Rows 30000 and 65536 are empty but inside the grid, so they load as an empty buffer; row
    // 65537 below is refused, just as in a BIFF8 sheet.
    const TCase cases[] = {
        {"20000", {"Kowalski", "", DayZero, "Wiertarka", "", "", "", "", "", ""}},
        {"30000", {}},
        {"65536", {}},
    };
    for (const TCase& c : cases) {
        TLoad load(workbook.Path(), QString::fromLatin1(c.FirstRow));
        ASSERT_EQ(load.Load(), QString()) << c.FirstRow;
        EXPECT_EQ(load.Run.Cells(), c.Cells) << c.FirstRow;
        ExpectLines(load.Host, AllLines);
    }
    TLoad load(workbook.Path(), QStringLiteral("65537"));
    EXPECT_EQ(load.Load(),
              QStringLiteral("Nie można odczytać komórki A65537: arkusz ma wiersze od 1 do 65536."));
}

} // namespace
