// libFuzzer target of the .xlsx reader: any input either reads as a workbook or raises
// TImportError. An input that is a ZIP archive is read as a package; any other input is
// taken as the worksheet's XML and packed with a fixed workbook, shared string table,
// styles and comments, so that the fuzzer also reaches the XML readers past the CRC check.

#include "base/ImportError.h"
#include "xlsx/XlsxWorkbook.h"

#include <cstddef>
#include <cstdint>
#include <zip.h>

namespace {

// The Target here has to match the name under which PackSheet stores the workbook part.
const char Rels[] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
// The r:id "s" is looked up in WorkbookRels, which leads to sheet.xml, the part that holds the
// fuzzer's input.
const char Workbook[] = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>";
// Targets are relative to the xl folder of the workbook, so "strings.xml" means xl/strings.xml.
const char WorkbookRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"sheet.xml\"/>"
    "<Relationship Id=\"t\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "sharedStrings\" Target=\"strings.xml\"/>"
    "<Relationship Id=\"u\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "styles\" Target=\"styles.xml\"/></Relationships>";
// Gives the sheet two valid string indexes: 0 is plain text, 1 is made of a formatted run and a
// phonetic part.
const char Strings[] = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<si><t>a</t></si><si><r><t>b</t></r><rPh><t>c</t></rPh></si></sst>";
// Style indexes 0 to 2 give a cell the general format, the built-in date format 14 and the custom
// date format 164 defined just above them.
const char Styles[] = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
                      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs>"
                      "</styleSheet>";
const char SheetRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"c\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "comments\" Target=\"comments.xml\"/></Relationships>";
// Places one comment on B1, so the comment reader runs whatever the sheet's XML holds.
const char Comments[] = "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<commentList><comment ref=\"B1\"><text><t>k</t></text></comment></commentList>"
                        "</comments>";

// The data is not copied: libzip reads it when the archive is closed, so it must stay alive until
// then. Once zip_file_add succeeds the archive owns the source; before that it has to be freed
// here.
bool Add(zip_t* archive, const char* name, const void* data, size_t size)
{
    zip_source_t* source = zip_source_buffer(archive, data, size, 0);
    const zip_int64_t index = source ? zip_file_add(archive, name, source, 0) : -1;
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    // Stored without compression, so the bytes of the sheet appear in the package as they were
    // given.
    return zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0;
}

// A package around the given worksheet XML; empty when libzip fails.
QByteArray PackSheet(const uint8_t* data, size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    QByteArray result;
    if (!buffer)
        return result;
    // Closing or discarding the archive gives up one reference to the buffer. This extra one keeps
    // it alive so that the finished package can be read back, and it is released at the end.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive) {
        // The "- 1" leaves out the terminating null of each literal, which is not part of the XML.
        // The chain stops at the first part that fails.
        const bool added =
            Add(archive, "_rels/.rels", Rels, sizeof Rels - 1) &&
            Add(archive, "xl/workbook.xml", Workbook, sizeof Workbook - 1) &&
            Add(archive, "xl/_rels/workbook.xml.rels", WorkbookRels, sizeof WorkbookRels - 1) &&
            Add(archive, "xl/strings.xml", Strings, sizeof Strings - 1) &&
            Add(archive, "xl/styles.xml", Styles, sizeof Styles - 1) &&
            Add(archive, "xl/_rels/sheet.xml.rels", SheetRels, sizeof SheetRels - 1) &&
            Add(archive, "xl/comments.xml", Comments, sizeof Comments - 1) &&
            Add(archive, "xl/sheet.xml", data, size);
        // A failed zip_close leaves the archive open, so it is discarded in that case as well.
        if (!added || zip_close(archive) != 0)
            zip_discard(archive);
        else if (zip_source_open(buffer) == 0) {
            // The length is found by seeking to the end, and the second seek goes back so that the
            // read starts at the first byte.
            zip_source_seek(buffer, 0, SEEK_END);
            const zip_int64_t length = zip_source_tell(buffer);
            zip_source_seek(buffer, 0, SEEK_SET);
            if (length > 0) {
                result.resize(qsizetype(length));
                // A short or failed read gives an empty result, which the caller takes as a
                // failure, and not a half-filled package.
                if (zip_source_read(buffer, result.data(), zip_uint64_t(length)) != length)
                    result.clear();
            }
            zip_source_close(buffer);
        }
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only the first two bytes are compared, so a damaged archive that still begins with "PK" goes
    // to the reader as it is.
    const bool isZip = size >= 4 && data[0] == 'P' && data[1] == 'K';
    const QByteArray bytes =
        isZip ? QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))
              : PackSheet(data, size);
    // Packing failed, so there is nothing to test; this is no fault of the reader.
    if (bytes.isEmpty())
        return 0;
    try {
        const auto book = TXlsxWorkbook::OpenData(bytes);
        qsizetype total = 0;
        for (const TSheetInfo& sheet : book->Sheets())
            total += sheet.Name.size();
        // Reads the value and the comment of each cell the workbook reports as used.
        for (const TWorkbook::TCellPosition& at : book->UsedCells()) {
            const TCellValue value = book->Cell(at.Row, at.Column);
            total += value.Text.size() + book->Comment(at.Row, at.Column).size();
        }
        // These positions are read even if the sheet does not define them, row 0 and column 0
        // included, to exercise lookups that find nothing.
        for (int row = 0; row <= 12; ++row)
            for (int column = 0; column <= 11; ++column)
                total += book->Cell(row, column).Text.size();
        total += book->Cell(book->MaxRows(), 1).Text.size() + book->Cell(1, 16385).Text.size();
        (void)total;
    } catch (const TImportError&) {
    }
    return 0;
}
