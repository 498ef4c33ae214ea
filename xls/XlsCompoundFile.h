#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Where a compound file's bytes come from: its size, and a read of a part of it (false when
// it fails). Data points at all the bytes when they are in memory; streams whose sectors
// follow one another are then handed out in place.
struct TCompoundFileSource
{
    qint64 Size = 0;
    const char* Data = nullptr;
    std::function<bool(qint64 offset, char* out, qint64 size)> Read;
};

// Reads one stream of an OLE2 compound file held in memory. Every sector number, chain
// and size read from the file is checked against the file itself: a damaged file raises
// TImportError naming what is wrong, and no chain is followed twice.
//
// Returns the first of the given names (compared without case, in the order given) that
// the root storage holds as a stream, and its bytes in streamName. Raises TImportError
// when none is there. The bytes may point into file, which must outlive them.
QByteArray ReadCompoundFileStream(const QByteArray& file, const QStringList& names,
                                  QString* streamName = nullptr);
// As above, reading only the parts of the file that lead to the stream, and the stream.
QByteArray ReadCompoundFileStream(const TCompoundFileSource& source, const QStringList& names,
                                  QString* streamName = nullptr);
