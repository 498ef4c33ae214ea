#pragma once

#include <QString>

// Whether a number format string shows a date or a time.
bool IsXlsDateFormatString(const QString& format);
// Whether a built-in number format index is a date or time format.
bool IsXlsBuiltInDateFormat(int index);
