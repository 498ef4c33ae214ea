// libFuzzer target: any input either reads as a workbook or raises TImportError.

#include "base/ImportError.h"
#include "xls/XlsWorkbook.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the input without copying it, which is fine because it stays in place for the whole
    // call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto book = TXlsWorkbook::OpenData(bytes);
        qsizetype total = 0;
        for (const TXlsSheetInfo& sheet : book->Sheets())
            total += sheet.Name.size();
        for (const TXlsWorkbook::TCellPosition& at : book->UsedCells()) {
            const TXlsCellValue value = book->Cell(at.Row, at.Column);
            total += value.Text.size() + book->Comment(at.Row, at.Column).size();
        }
        // Asks for a fixed block of positions whether or not UsedCells lists them, so lookups of
        // absent cells and of row and column 0 are exercised too.
        for (int row = 0; row <= 12; ++row)
            for (int column = 0; column <= 11; ++column)
                total += book->Cell(row, column).Text.size();
        total += book->Cell(book->MaxRows(), 1).Text.size() + book->Cell(1, 256).Text.size();
        (void)total;
    } catch (const TImportError&) {
    }
    // The refusal of an input counts as a normal result, so both paths return 0.
    return 0;
}
