#pragma once

#include <QByteArray>
#include <QString>
#include <iosfwd>
#include <vector>

// Damaged and unreadable workbooks, made from the committed sample and fixtures by byte
// surgery. Each case is written into a folder as a file (or is a directory, or no file).
struct TBadWorkbook
{
    const char* Name;
    // What the error must say (a fragment of its plain text), or empty when any clear
    // message will do.
    QString Expected;
    // Writes the case into dir and returns the path to hand to the reader.
    QString (*Make)(const QString& dir);
    // The damage lies in a count that the reader may safely ignore: it may refuse the
    // file, or read exactly what the undamaged file holds.
    bool MayReadIntact = false;
};

const std::vector<TBadWorkbook>& BadWorkbooks();

// Names the case in GoogleTest's output.
void PrintTo(const TBadWorkbook& bad, std::ostream* out);

// The committed sample workbook's bytes.
QByteArray SampleWorkbookBytes();
