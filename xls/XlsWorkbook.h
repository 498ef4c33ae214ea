#pragma once

#include "base/Workbook.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

using TXlsCellKind = TCellKind;
using TXlsCellValue = TCellValue;
using TXlsSheetKind = TSheetKind;
using TXlsSheetInfo = TSheetInfo;

// An .xls workbook (BIFF8, or BIFF5/7) read once into memory: the globals and the cells
// and comments of the active sheet, the one the file marks as active.
class TXlsWorkbook : public TWorkbook
{
public:
    // Reads the file. Raises TImportError with a Polish message naming the problem for
    // anything that is no readable workbook (damaged, encrypted, BIFF2-4, ...).
    static std::unique_ptr<TXlsWorkbook> Open(const QString& path);
    // As Open, on the bytes of a file already in memory.
    static std::unique_ptr<TXlsWorkbook> OpenData(const QByteArray& data);
    ~TXlsWorkbook() override;

    int BiffVersion() const; // 5 (BIFF5/7) or 8
    bool Uses1904DateSystem() const override;
    int Codepage() const;
    int ActiveSheetIndex() const override; // 0-based, over every sheet in BOUNDSHEET order
    const QList<TXlsSheetInfo>& Sheets() const override;
    int MaxRows() const override; // last row of the sheet: 65536, the grid of every .xls

    // Cells of the active sheet; rows and columns count from 1. Empty outside the data.
    // Cells with the same text get the same (shared) string; one thread at a time.
    TXlsCellValue Cell(int row, int column) const override;
    // The comment attached to a cell; empty when it has none.
    QString Comment(int row, int column) const override;
    bool HasComment(int row, int column) const override;

    QList<TCellPosition> UsedCells() const override;
    int ValueCellCount() const override; // cells with a value record (BLANK included)
    int CommentCount() const override;

    struct TImpl;

private:
    explicit TXlsWorkbook(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

inline QString XlsErrorText(quint8 code)
{
    return CellErrorText(code);
}
