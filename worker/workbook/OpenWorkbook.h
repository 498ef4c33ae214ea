#pragma once

#include "base/Workbook.h"

#include <QString>
#include <memory>

// Opens a workbook with the reader that its content calls for, whatever its name says: a
// ZIP archive is read as .xlsx/.xlsm, anything else as .xls (which knows compound files,
// bare BIFF streams, and refuses encrypted packages and older formats by name). Raises
// TImportError with the reader's message.
std::unique_ptr<TWorkbook> OpenWorkbook(const QString& path);
