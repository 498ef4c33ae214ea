#pragma once

#include <QByteArray>
#include <QString>

// Escapes outside text for a log line: & < > " become entities.
QString EscapeHtml(const QString& text);

// The text of a log line or message as an operator reads it: tags removed,
// entities (&amp; &lt; &gt; &quot; &apos; &#N; &#xH;) decoded. The one conversion
// used wherever a message is shown as plain text.
QString MarkupToPlainText(const QString& markup);

// Windows-1250 bytes of the text; a character that the code page cannot hold is
// written as an HTML numeric character reference (&#NNNN;), so nothing is lost.
QByteArray EncodeWindows1250(const QString& text);
