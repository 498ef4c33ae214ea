#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The HTML report of a result log: fixed header, each stored log line followed by <br>,
// fixed closing lines; CR LF after every line; Windows-1250 without a byte-order mark.
QByteArray BuildHtmlReport(const QStringList& logLines);

// Writes the report to path, replacing an existing file: whole or not at all, or in place
// where the folder allows no new file. Raises TImportError when the file cannot be created
// or written.
void SaveHtmlReport(const QString& path, const QStringList& logLines);
