#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builders of .xlsx packages for the reader's tests: parts written into a real ZIP archive
// with libzip, so the reader meets the same container as in a spreadsheet's files.

struct TXlsxPart
{
    QString Name;
    QByteArray Data;
};

// A ZIP archive holding the parts (deflated), as bytes.
QByteArray BuildZip(const QList<TXlsxPart>& parts);

// The parts of a one-worksheet package: package and workbook relationships, a workbook
// with one sheet "Arkusz" and the given sheetData content (rows), and, when not empty, a
// shared string table (its si elements), a styles part (its cellXfs xf elements, with
// numFmt elements in numFmts) and a comments part (its comment elements).
struct TXlsxSheetPackage
{
    QByteArray Rows;
    QByteArray SharedStrings;
    QByteArray NumFmts;
    QByteArray CellXfs;
    QByteArray Comments;
    QByteArray WorkbookPr;
    bool Strict = false; // the strict namespaces in every part
};
QList<TXlsxPart> SheetPackageParts(const TXlsxSheetPackage& package);
QByteArray BuildSheetPackage(const TXlsxSheetPackage& package);
