#pragma once

#include <QString>

// The colour of one result-log line, red in the low byte (0x00BBGGRR).
using TMessageColor = quint32;

constexpr TMessageColor clBlack = 0x000000; // progress and neutral notices
constexpr TMessageColor clGreen = 0x008000; // success
constexpr TMessageColor clBlue = 0xFF0000;  // skipped duplicate
constexpr TMessageColor clRed = 0x0000FF;   // error

// "RRGGBB" in upper-case hexadecimal.
QString ColorToHex(TMessageColor color);

// <font color="#RRGGBB">text</font>; the text is markup and goes in unchanged.
QString BuildLogLine(const QString& text, TMessageColor color);
