#pragma once

#include "base/Workbook.h"

#include <QByteArray>
#include <QString>
#include <memory>

// An .xlsx or .xlsm workbook (Office Open XML, transitional or strict) read once: the
// workbook's sheets and date system, and the cells and legacy comments of its active
// sheet. The package's parts are found through its relationships, and every XML part is
// streamed, never held whole.
class TXlsxWorkbook : public TWorkbook
{
public:
    // Reads the file. Raises TImportError with a Polish message naming the problem for
    // anything that is no readable package (no ZIP, damaged, parts missing, too large, ...).
    static std::unique_ptr<TXlsxWorkbook> Open(const QString& path);
    // As Open, on the bytes of a file already in memory.
    static std::unique_ptr<TXlsxWorkbook> OpenData(const QByteArray& data);
    ~TXlsxWorkbook() override;

    static constexpr int RowCount = 1048576;
    static constexpr int ColumnCount = 16384;

    bool IsStrict() const; // the workbook is written in the strict namespaces
    bool Uses1904DateSystem() const override;
    int ActiveSheetIndex() const override;
    const QList<TSheetInfo>& Sheets() const override;
    int MaxRows() const override; // 1,048,576

    TCellValue Cell(int row, int column) const override;
    QString Comment(int row, int column) const override;
    bool HasComment(int row, int column) const override;

    QList<TCellPosition> UsedCells() const override;
    int ValueCellCount() const override;
    int CommentCount() const override;

    struct TImpl;

private:
    explicit TXlsxWorkbook(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

// Whether a file's first bytes are those of a ZIP archive.
bool IsZipSignature(const QByteArray& start);
