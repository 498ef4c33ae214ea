#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// What the loader and ReadCell need of a workbook, whatever its file format: the sheets,
// the date system, and the cells and comments of the active sheet.

enum class TCellKind
{
    Empty, // no value (a cell may still carry a comment)
    Blank, // a formatted cell without a value
    Text,
    Number,
    Bool,
    Error,
};

struct TCellValue
{
    TCellKind Kind = TCellKind::Empty;
    QString Text;         // Kind Text
    double Number = 0;    // Kind Number (a date serial when IsDate)
    bool Bool = false;    // Kind Bool
    quint8 ErrorCode = 0; // Kind Error: the BIFF error code (0x07 #DIV/0!, 0x2A #N/A, ...)
    bool IsDate = false;  // a number whose cell format is a date or time format
};

enum class TSheetKind
{
    Worksheet,
    Chart,
    Macro,
    Other,
};

struct TSheetInfo
{
    QString Name;
    TSheetKind Kind = TSheetKind::Worksheet;
};

class TWorkbook
{
public:
    virtual ~TWorkbook() = default;

    virtual bool Uses1904DateSystem() const = 0;
    virtual int ActiveSheetIndex() const = 0; // 0-based, over every sheet in workbook order
    virtual const QList<TSheetInfo>& Sheets() const = 0;
    virtual int MaxRows() const = 0; // the last row of a sheet in this format

    // Cells of the active sheet; rows and columns count from 1. Empty outside the data.
    virtual TCellValue Cell(int row, int column) const = 0;
    // The comment attached to a cell; empty when it has none.
    virtual QString Comment(int row, int column) const = 0;
    virtual bool HasComment(int row, int column) const = 0;

    // Every cell of the active sheet that has a value or a comment, row by row and left to
    // right within a row; rows and columns count from 1.
    struct TCellPosition
    {
        int Row = 0;
        int Column = 0;
    };
    virtual QList<TCellPosition> UsedCells() const = 0;
    virtual int ValueCellCount() const = 0; // cells with a value or a format
    virtual int CommentCount() const = 0;
};

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A" for the BIFF codes,
// "#GETTING_DATA" for 0x2B, and the later error values ("#SPILL!", "#CALC!", ...) for the
// codes that CellErrorCode gives them.
QString CellErrorText(quint8 code);
// The code of an error value's text, as .xlsx files write it; nullopt for any other text.
std::optional<quint8> CellErrorCode(QStringView text);
