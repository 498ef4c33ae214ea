#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

enum class TXlsCellKind
{
    Empty, // no value record (a cell may still carry a comment)
    Blank, // BLANK / MULBLANK: formatted, no value
    Text,
    Number,
    Bool,
    Error,
};

struct TXlsCellValue
{
    TXlsCellKind Kind = TXlsCellKind::Empty;
    QString Text;         // Kind Text
    double Number = 0;    // Kind Number (a date serial when IsDate)
    bool Bool = false;    // Kind Bool
    quint8 ErrorCode = 0; // Kind Error: the BIFF error code (0x07 #DIV/0!, 0x2A #N/A, ...)
    bool IsDate = false;  // a number whose cell format is a date or time format
};

enum class TXlsSheetKind
{
    Worksheet,
    Chart,
    Macro,
    Other,
};

struct TXlsSheetInfo
{
    QString Name;
    TXlsSheetKind Kind = TXlsSheetKind::Worksheet;
};

// An .xls workbook (BIFF8, or BIFF5/7) read once into memory: the globals and the cells
// and comments of the active sheet, the one the file marks as active.
class TXlsWorkbook
{
public:
    // Reads the file. Raises TImportError with a Polish message naming the problem for
    // anything that is no readable workbook (damaged, encrypted, BIFF2-4, ...).
    static std::unique_ptr<TXlsWorkbook> Open(const QString& path);
    // As Open, on the bytes of a file already in memory.
    static std::unique_ptr<TXlsWorkbook> OpenData(const QByteArray& data);
    ~TXlsWorkbook();

    int BiffVersion() const; // 5 (BIFF5/7) or 8
    bool Uses1904DateSystem() const;
    int Codepage() const;
    int ActiveSheetIndex() const; // 0-based, over every sheet in BOUNDSHEET order
    const QList<TXlsSheetInfo>& Sheets() const;
    int MaxRows() const; // last row the format can address: 65536 in BIFF8, 16384 in BIFF5/7

    // Cells of the active sheet; rows and columns count from 1. Empty outside the data.
    // Cells with the same text get the same (shared) string; one thread at a time.
    TXlsCellValue Cell(int row, int column) const;
    // The comment attached to a cell; empty when it has none.
    QString Comment(int row, int column) const;
    bool HasComment(int row, int column) const;

    // Every cell of the active sheet that has a value record or a comment, row by row and
    // left to right within a row; rows and columns count from 1.
    struct TCellPosition
    {
        int Row = 0;
        int Column = 0;
    };
    QList<TCellPosition> UsedCells() const;
    int ValueCellCount() const; // cells with a value record (BLANK included)
    int CommentCount() const;

    struct TImpl;

private:
    explicit TXlsWorkbook(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A" for the BIFF codes.
QString XlsErrorText(quint8 code);
