// Bad .xlsx input: each gives one clear error, never a crash, a hang or a runaway allocation.

#include "../xls/XlsBytes.h"
#include "XlsxPackage.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbook.h"
#include "xlsx/XlsxWorkbook.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The valid package that the damaged ones start from. Its shared string table must stay: index 7
// is tested against its single entry, and WithPart can replace xl/sharedStrings.xml only because
// that part is written.
TXlsxSheetPackage OneCell()
{
    TXlsxSheetPackage p;
    p.SharedStrings = "<si><t>tekst</t></si>";
    p.Rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    return p;
}

QByteArray WithRows(const QByteArray& rows)
{
    TXlsxSheetPackage p = OneCell();
    p.Rows = rows;
    return BuildSheetPackage(p);
}

// Relationships to the removed part stay in place, so the reader meets a target that the archive
// lacks.
QByteArray WithoutPart(const QString& name)
{
    QList<TXlsxPart> parts = SheetPackageParts(OneCell());
    parts.removeIf([&](const TXlsxPart& part) { return part.Name == name; });
    return BuildZip(parts);
}

// Replaces the data of an existing part; a name that is not in the list changes nothing.
QByteArray WithPart(const QString& name, const QByteArray& data)
{
    QList<TXlsxPart> parts = SheetPackageParts(OneCell());
    for (TXlsxPart& part : parts)
        if (part.Name == name)
            part.Data = data;
    return BuildZip(parts);
}

// The package with one byte of the sheet's compressed data changed.
QByteArray CorruptedSheet()
{
    QByteArray bytes = BuildSheetPackage(OneCell());
    // Part names stand uncompressed in the archive, and the first match is the sheet's local
    // header, ahead of the central directory at the end.
    const qsizetype at = bytes.indexOf("xl/worksheets/sheet1.xml");
    // The name is 24 bytes long, so this is offset 10 past it. XOR with a nonzero value is sure to
    // change the byte.
    bytes[at + 24 + 10] = char(bytes[at + 24 + 10] ^ 0x55);
    return bytes;
}

QByteArray ZipBomb()
{
    // 80 MB of blanks inside the sheet compress to about 80 kB.
    QByteArray rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    // Blanks between the row and the end of sheetData keep the XML well formed, so size is the
    // only thing wrong with this sheet.
    rows += QByteArray(80 << 20, ' ');
    return WithRows(rows);
}

struct TBadCase
{
    const char* Name;
    // A function, not ready bytes: the package is built while its test runs, when the constants of
    // XlsxPackage.cpp are sure to be initialised, and the 80 MB exist only during their own case.
    std::function<QByteArray()> Bytes;
    const char* Message; // the start of the error's message
};

void PrintTo(const TBadCase& c, std::ostream* out)
{
    *out << c.Name;
}

class XlsxBadInput : public testing::TestWithParam<TBadCase>
{
};

TEST_P(XlsxBadInput, GivesOneClearError)
{
    const TBadCase& c = GetParam();
    // Built outside the try block, so a failure of the builder is not mistaken for the reader's
    // error.
    const QByteArray bytes = c.Bytes();
    try {
        TXlsxWorkbook::OpenData(bytes);
        FAIL() << "read without an error";
    } catch (const TImportError& error) {
        EXPECT_TRUE(error.Message().startsWith(QString::fromUtf8(c.Message)))
            << error.Message().toStdString();
    }
}

// Entity b expands to ten times ten letters, just 100 characters, so the expected refusal rests on
// the declaration and not on the expanded size.
const QByteArray Billion = "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<si><t>&b;</t></si></sst>";

// The limits are passed by one: 1048577 is 2^20 + 1, and XFE is column 24*676 + 6*26 + 5 = 16385,
// after XFD. Cells without r count from A1, hence "komórka A1" in some messages. Truncated loses
// the directory at the archive's end, from which a ZIP is opened.
const TBadCase BadCases[] = {
    {"NotAZip", [] { return QByteArray("Kowalski Jan;Wiertarka\n"); }, "Plik nie jest skoroszytem .xlsx"},
    {"Truncated", [] { return BuildSheetPackage(OneCell()).chopped(200); },
     "Plik nie jest skoroszytem .xlsx"},
    {"CorruptedPart", CorruptedSheet, "Plik skoroszytu .xlsx jest uszkodzony"},
    {"NoPackageRelationships", [] { return WithoutPart(QStringLiteral("_rels/.rels")); },
     "Plik nie jest skoroszytem .xlsx: archiwum ZIP nie ma spisu relacji"},
    {"NoWorkbookPart", [] { return WithoutPart(QStringLiteral("xl/workbook.xml")); },
     "Skoroszyt .xlsx jest niekompletny: brak w nim części xl/workbook.xml"},
    {"NoSheetPart", [] { return WithoutPart(QStringLiteral("xl/worksheets/sheet1.xml")); },
     "Skoroszyt .xlsx jest niekompletny: brak w nim części xl/worksheets/sheet1.xml"},
    {"SharedStringOutsideTable", [] { return WithRows("<row><c t=\"s\"><v>7</v></c></row>"); },
     "Plik skoroszytu .xlsx jest uszkodzony: komórka A1 wskazuje tekst nr 7"},
    {"RowBeyondTheSheet", [] { return WithRows("<row r=\"1048577\"><c><v>1</v></c></row>"); },
     "Plik skoroszytu .xlsx jest uszkodzony: odwołanie do komórki „1048577” leży poza arkuszem"},
    {"ColumnBeyondTheSheet", [] { return WithRows("<row><c r=\"XFE1\"><v>1</v></c></row>"); },
     "Plik skoroszytu .xlsx jest uszkodzony: odwołanie do komórki „XFE1” leży poza arkuszem"},
    {"HugeReference", [] { return WithRows("<row><c r=\"A99999999999999999999\"><v>1</v></c></row>"); },
     "Plik skoroszytu .xlsx jest uszkodzony: odwołanie do komórki"},
    {"NoNumber", [] { return WithRows("<row><c><v>12abc</v></c></row>"); },
     "Plik skoroszytu .xlsx jest uszkodzony: komórka A1 ma zamiast liczby „12abc”"},
    {"MalformedXml", [] { return WithRows("<row><c><v>1</c></row>"); },
     "Plik skoroszytu .xlsx jest uszkodzony: część xl/worksheets/sheet1.xml nie jest poprawnym XML"},
    {"DocumentTypeDeclaration", [] { return WithPart(QStringLiteral("xl/sharedStrings.xml"), Billion); },
     "Skoroszyt .xlsx odrzucono: część xl/sharedStrings.xml zawiera deklarację typu dokumentu"},
    {"ZipBomb", ZipBomb,
     "Skoroszyt .xlsx odrzucono: część xl/worksheets/sheet1.xml rozpakowuje się do 80 MB"},
};

// The names become parts of test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Packages, XlsxBadInput, testing::ValuesIn(BadCases),
                         [](const testing::TestParamInfo<TBadCase>& info) { return info.param.Name; });

// An encrypted .xlsx is an OLE2 compound file holding EncryptionInfo and EncryptedPackage;
// its content decides, so it reaches the .xls reader, which refuses it as encrypted.
TEST(XlsxBadInput, EncryptedPackageIsRefusedAsEncrypted)
{
    // The .xls reader is called directly, so this checks the refusal and its wording, not the
    // choice of reader.
    const QByteArray file = BuildCompoundFile(QByteArray(600, '\x04'), QStringLiteral("EncryptionInfo"));
    try {
        TXlsWorkbook::OpenData(file);
        FAIL() << "read without an error";
    } catch (const TImportError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Skoroszyt jest zaszyfrowany")))
            << error.Message().toStdString();
    }
}

} // namespace
