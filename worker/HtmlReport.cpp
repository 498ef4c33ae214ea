#include "worker/HtmlReport.h"

#include "base/Html.h"
#include "base/ImportError.h"

#include <QSaveFile>

QByteArray BuildHtmlReport(const QStringList& logLines)
{
    QStringList lines = {
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\" />"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
    };
    for (const QString& line : logLines)
        lines += line + QLatin1String("<br>");
    lines += QStringLiteral("</body>");
    lines += QStringLiteral("</html>");

    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += EncodeWindows1250(line);
        bytes += "\r\n";
    }
    return bytes;
}

void SaveHtmlReport(const QString& path, const QStringList& logLines)
{
    const QByteArray bytes = BuildHtmlReport(logLines);
    // The report goes to a temporary file beside the target that then replaces it, so it is
    // written whole or not at all. A folder that refuses new files can still hold a writable
    // report: that one is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw TImportError(QStringLiteral("Nie można zapisać pliku \"%1\": %2")
                               .arg(EscapeHtml(path), EscapeHtml(file.errorString())));
    }
}
