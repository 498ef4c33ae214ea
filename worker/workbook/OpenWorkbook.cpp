/*
 * Looks at the first four bytes of the file and hands the path to the reader for ZIP-based or for
 * binary workbooks.
 */
#include "worker/workbook/OpenWorkbook.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbook.h"
#include "xlsx/XlsxWorkbook.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<TWorkbook> OpenWorkbook(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw TImportError(QStringLiteral("Nie ma pliku skoroszytu %1").arg(EscapeHtml(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TImportError(QStringLiteral("Nie można otworzyć pliku skoroszytu %1: %2")
                               .arg(EscapeHtml(path), EscapeHtml(file.errorString())));
    const QByteArray start = file.read(4);
    // Closed here because the reader is given the path, not this open file.
    file.close();
    if (IsZipSignature(start))
        return TXlsxWorkbook::Open(path);
    return TXlsWorkbook::Open(path);
}
