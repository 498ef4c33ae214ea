#pragma once

#include "xlsx/XlsxWorkbook.h"

#include <QList>
#include <QString>
#include <vector>

class TXlsxZip;

// A text in the workbook's pool of UTF-16 characters.
struct TXlsxTextRef
{
    quint32 Offset = 0;
    quint32 Length = 0;
};

// One cell of the active sheet as stored: 8 bytes, so a full million-row sheet of ten
// columns fits in 80 MB.
struct TXlsxStoredCell
{
    enum : quint8
    {
        DateFlag = 1,    // the cell's format is a date or time format
        PooledFlag = 2,  // Payload indexes Numbers; otherwise it is the number itself (int32)
        OwnTextFlag = 4, // a Text whose text is the sheet's own (inline or a formula's), not shared
    };
    quint16 Column0 = 0;
    quint8 Kind = 0; // TCellKind
    quint8 Flags = 0;
    quint32 Payload = 0; // Text: index into Texts; Bool: 0/1; Error: the code; Number: see flags
};

struct TXlsxComment
{
    quint64 Key = 0; // 0-based row << 16 | 0-based column
    TXlsxTextRef Text;
};

inline quint64 XlsxCellKey(quint32 row0, quint32 column0)
{
    return quint64(row0) << 16 | column0;
}

struct TXlsxWorkbook::TImpl
{
    bool Strict = false;
    bool Date1904 = false;
    int Active = 0;
    QList<TSheetInfo> Sheets;

    // The characters of every text: one allocation, not one per text.
    std::vector<char16_t> Chars;
    // The shared strings first (a cell's index into the table is its index here), then
    // the inline and formula texts of the sheet.
    std::vector<TXlsxTextRef> Texts;
    quint32 SharedStringCount = 0;
    std::vector<double> Numbers; // numbers that are no 32-bit integers
    std::vector<bool> XfIsDate;  // for each cellXfs entry: whether its number format is a date

    // Cells of the active sheet, row by row and by column within a row, one per position.
    std::vector<TXlsxStoredCell> Cells;
    // Index into Cells of the first cell of each 0-based row; RowStart.size() is rows + 1.
    std::vector<quint32> RowStart;
    std::vector<TXlsxComment> Comments; // sorted by key, one per key

    const TXlsxStoredCell* Find(int row, int column) const;
    const TXlsxComment* FindComment(int row, int column) const;
    QString Text(TXlsxTextRef text) const;
    // Appends a text of the file (UTF-8, with its _xHHHH_ escapes) to the pool.
    TXlsxTextRef AddText(const std::string& utf8);
};

// Appends a text of the file (UTF-8, with its _xHHHH_ escapes) to a pool of characters.
TXlsxTextRef AppendXlsxText(std::vector<char16_t>& chars, const std::string& utf8);

// Reads the active worksheet's cells into impl; impl's texts, styles and date system are read.
void ReadXlsxSheet(TXlsxZip& zip, const QString& partName, TXlsxWorkbook::TImpl& impl);
// Reads a legacy comments part into impl.Comments.
void ReadXlsxComments(TXlsxZip& zip, const QString& partName, TXlsxWorkbook::TImpl& impl);

// Raises the error of a package whose content is damaged.
[[noreturn]] void RaiseXlsxDamaged(const QString& reason);
