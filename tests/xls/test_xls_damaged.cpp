// Damaged and unsupported inputs: each gives a TImportError that names the problem.

#include "XlsBytes.h"
#include "base/Html.h"
#include "base/ImportError.h"
#include "support/CaseName.h"
#include "xls/XlsWorkbook.h"

#include <gtest/gtest.h>

namespace {

// One broken input and the text its error must contain. The name serves both as the printed value
// and, through CaseName, as the test's name, so it must differ between cases.
struct TDamagedCase
{
    const char* Name;
    QByteArray Data;
    QString Expected; // a part of the message
};

// A workbook with a single worksheet and correct offsets, so that the damage a case puts into the
// globals or the cells is the only thing wrong with it.
QByteArray OneSheet(const QByteArray& globals, const QByteArray& cells)
{
    return BuildStream(globals, {{QStringLiteral("Arkusz1"), 0, cells}});
}

// Takes the offset from the caller, where BuildStream would compute the right one; this lets a
// case point a sheet anywhere.
QByteArray BoundSheetAt(quint32 offset, const QString& name)
{
    QByteArray text = Biff8Text(name, true).mid(1);
    text[0] = char(name.size());
    return Record(0x0085, U32(offset) + QByteArray(2, 0) + text);
}

// Writes the same number as the total and the unique count without comparing it with the strings,
// so a case can announce more strings than it stores.
QByteArray Sst(quint32 unique, const QByteArray& strings)
{
    return Record(0x00FC, U32(unique) + U32(unique) + strings);
}

QList<TDamagedCase> Cases()
{
    // Its BOF takes 20 bytes (a four-byte header and 16 of data), which is why a case below swaps
    // it for another with mid(20).
    const QByteArray good = OneSheet({}, Number(0, 0, 1));
    const QByteArray compound = BuildCompoundFile(good);
    // Declares 30 characters and stores three. BIFF5 text has no flag byte, so the characters
    // follow the length directly.
    QByteArray biff5Label = Record(0x0204, U16(0) + U16(0) + U16(0) + U16(30) + "abc");
    // The cuts follow the compound file's layout: 300 bytes end inside the 512-byte header, while
    // 1536 keep the header, the one table sector and the directory but no data. Stored indexes
    // count from 0 and messages from 1, so active sheet 5 is reported as 6, and row 2, column 1 as
    // B3. Offset 4 falls inside the first BOF's data, where no record starts. The sheet name with
    // angle brackets must come back escaped, since messages are markup.
    return {
        {"zero bytes", QByteArray(), QStringLiteral("plik jest pusty")},
        {"wrong signature", QByteArray("To jest zwykły tekst, a nie skoroszyt."),
         QStringLiteral("brak nagłówka pliku złożonego OLE2")},
        {"biff2", Record(0x0009, U16(0x0002) + U16(0x0010)) + Eof(), QStringLiteral("BIFF2 (Excel 2.x)")},
        {"biff3", Record(0x0209, U16(0) + U16(0x0010) + U16(0)) + Eof(), QStringLiteral("BIFF3 (Excel 3.0)")},
        {"biff4", Record(0x0409, U16(0) + U16(0x0010) + U16(0)) + Eof(), QStringLiteral("BIFF4 (Excel 4.0)")},
        {"header cut short", compound.left(300), QStringLiteral("plik jest obcięty")},
        {"stream cut short", compound.left(1536), QStringLiteral("Plik nie jest skoroszytem .xls")},
        {"no workbook stream", BuildCompoundFile(good, QStringLiteral("Dane")),
         QStringLiteral("nie zawiera strumienia Workbook ani Book")},
        {"stream without bof", BuildCompoundFile(Record(0x0001, U16(0)) + good),
         QStringLiteral("nie zaczyna się rekordem BOF")},
        {"first bof of a worksheet", Bof(0x0010) + good.mid(20),
         QStringLiteral("nie otwiera części globalnej")},
        {"record past the stream",
         BuildStream(
             {}, {{QStringLiteral("A"), 0, Number(0, 0, 1) + U16(0x0203) + U16(100) + "ab", true, false}}),
         QStringLiteral("do końca strumienia zostało 2")},
        {"encrypted", OneSheet(Record(0x002F, U16(1) + QByteArray(52, 0)), {}),
         QStringLiteral("Skoroszyt jest zaszyfrowany")},
        {"sheet name past its record",
         Bof(0x0005) + Record(0x0085, U32(0) + U16(0) +
                                          QByteArray("\x32\x00"
                                                     "abc",
                                                     5)),
         QStringLiteral("rekord BOUNDSHEET nr 1 kończy się przed końcem swoich danych")},
        {"no sheets", Bof(0x0005) + Eof(), QStringLiteral("nie zawiera żadnego arkusza")},
        {"active sheet out of range",
         OneSheet(Record(0x003D, QByteArray(10, 0) + U16(5) + QByteArray(6, 0)), {}),
         QStringLiteral("WINDOW1 wskazuje aktywny arkusz nr 6, a skoroszyt ma arkuszy: 1")},
        {"sheet offset past the stream",
         Bof(0x0005) + BoundSheetAt(0x7FFFFFF0, QStringLiteral("<Zły>")) + Eof(),
         QStringLiteral("arkusz „&lt;Zły&gt;” zaczyna się na pozycji 2147483632, poza strumieniem")},
        {"sheet offset not at a bof", Bof(0x0005) + BoundSheetAt(4, QStringLiteral("A")) + Eof(),
         QStringLiteral("na pozycji 4 wskazanej dla arkusza „A” nie ma rekordu BOF")},
        {"shared string count huge",
         OneSheet(Sst(0xFFFFFFFF, Biff8Text(QStringLiteral("x"), false)), LabelSst(2, 1, 7)),
         QStringLiteral("komórka B3 odwołuje się do tekstu nr 7, a tablica tekstów ma ich 1")},
        {"shared string past the data", OneSheet(Sst(1, U16(1000) + QByteArray(1, 0) + "abcde"), {}),
         QStringLiteral("tablica tekstów (SST) kończy się przed końcem swoich danych")},
        {"label length past its record",
         OneSheet({}, Record(0x0204, U16(0) + U16(0) + U16(0) + U16(40) + QByteArray(1, 0) + "abc")),
         QStringLiteral("rekord LABEL komórki A1 kończy się przed końcem swoich danych")},
        {"biff5 label length past its record", BuildStream({}, {{QStringLiteral("A"), 0, biff5Label}}, 5),
         QStringLiteral("rekord LABEL komórki A1: tekst o długości 30 wychodzi poza rekord")},
        {"short number record", OneSheet({}, Record(0x0203, U16(0) + U16(0) + U16(0) + U16(0))),
         QStringLiteral("rekord NUMBER na pozycji")},
        {"comment text past its data",
         OneSheet({}, Record(0x01B6, U16(0x12) + QByteArray(8, 0) + U16(50) + U16(16) + U32(0)) +
                          Record(0x003C, QByteArray(1, 0) + "abcde")),
         QStringLiteral("tekst komentarza (TXO) kończy się przed końcem swoich danych")},
    };
}

// GoogleTest finds this by the argument's type and then prints the case's name in place of its raw
// bytes. It must stay in the namespace of TDamagedCase.
void PrintTo(const TDamagedCase& c, std::ostream* out)
{
    *out << c.Name;
}

class XlsDamagedInput : public ::testing::TestWithParam<TDamagedCase>
{
};

TEST_P(XlsDamagedInput, RaisesAnErrorThatNamesTheProblem)
{
    try {
        TXlsWorkbook::OpenData(GetParam().Data);
        // Reached when the damaged data opens without an error. Exceptions other than TImportError
        // are not caught here, so GoogleTest reports them as failures too.
        ADD_FAILURE() << "no error";
    } catch (const TImportError& error) {
        EXPECT_TRUE(error.Message().contains(GetParam().Expected)) << error.Message().toStdString();
        // The message as plain text must have no white space at either end.
        EXPECT_EQ(MarkupToPlainText(error.Message()), MarkupToPlainText(error.Message()).trimmed());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XlsDamagedInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TDamagedCase>& info) {
                             // The case names hold spaces, which GoogleTest does not accept in the
                             // name of a parameterized test.
                             return CaseName(info.param.Name);
                         });

TEST(XlsDamaged, EveryCutOfAGoodFileReadsOrFailsCleanly)
{
    // One narrow and one wide string, so that cuts fall inside both kinds of text.
    QByteArray sst = Record(0x00FC, U32(2) + U32(2) + Biff8Text(QStringLiteral("pierwszy"), false) +
                                        Biff8Text(QStringLiteral("Żółw"), true));
    QByteArray cells =
        LabelSst(0, 0, 0) + LabelSst(1, 0, 1) + Number(1, 1, 2.5) + Label(2, 0, QStringLiteral("x"), false);
    const QByteArray stream = OneSheet(sst, cells);
    // Starts with the empty stream and stops one byte short of the whole. A cut may fall inside a
    // record header, a number or a string, as well as between records.
    for (qsizetype size = 0; size < stream.size(); ++size) {
        try {
            const auto book = TXlsWorkbook::OpenData(stream.left(size));
            // A cut that still opens must list exactly the one sheet; otherwise it has to throw a
            // TImportError with a message. Another exception or a crash fails the test.
            EXPECT_EQ(book->Sheets().size(), 1);
        } catch (const TImportError& error) {
            EXPECT_FALSE(error.Message().isEmpty());
        }
    }
}

TEST(XlsDamaged, MissingFileOrDirectoryIsAnError)
{
    EXPECT_THROW(TXlsWorkbook::Open(QStringLiteral("/nonexistent/skoroszyt.xls")), TImportError);
    // The path exists but names a directory, so a check for existence alone would not be enough.
    EXPECT_THROW(TXlsWorkbook::Open(QStringLiteral(VERLOMANT_SOURCE_DIR)), TImportError);
}

} // namespace
