#pragma once

#include <QString>
#include <optional>

// The runtime's string-to-integer rules: optional leading blanks, an optional sign,
// "$" or "0x" for hexadecimal digits, nothing after the digits, 32-bit signed range.
std::optional<qint32> TryStrToInt(const QString& text);

// As TryStrToInt, raising TImportError "'<text>' is not a valid integer value" on failure.
qint32 StrToInt(const QString& text);

// Removes every leading and trailing character with a code from 0 to 32.
QString TrimText(const QString& text);
