#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads one stream of an OLE2 compound file held in memory. Every sector number, chain
// and size read from the file is checked against the file itself: a damaged file raises
// TImportError naming what is wrong, and no chain is followed twice.
//
// Returns the first of the given names (compared without case, in the order given) that
// the root storage holds as a stream, and its bytes in streamName. Raises TImportError
// when none is there. The bytes may point into file, which must outlive them.
QByteArray ReadCompoundFileStream(const QByteArray& file, const QStringList& names,
                                  QString* streamName = nullptr);
