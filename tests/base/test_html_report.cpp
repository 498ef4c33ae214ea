#include "base/ImportError.h"
#include "base/MessageColor.h"
#include "worker/HtmlReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray kHeader =
    "<html>\r\n<head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\" />\r\n"
    "</head>\r\n<body>\r\n";
const QByteArray kFooter = "</body>\r\n</html>\r\n";

TEST(HtmlReport, EmptyLogHoldsTheFixedLinesOnly)
{
    EXPECT_EQ(BuildHtmlReport({}), kHeader + kFooter);
}

TEST(HtmlReport, ThreeLinesGiveTenLinesInWindows1250)
{
    const QStringList log = {
        BuildLogLine(QStringLiteral("Połączony"), clGreen),
        BuildLogLine(QStringLiteral("<b>Import zakończony</b>"), clGreen),
        BuildLogLine(QStringLiteral("Błąd Ж"), clRed),
    };
    const QByteArray bytes = BuildHtmlReport(log);
    EXPECT_EQ(bytes, kHeader +
                         "<font color=\"#008000\">Po\xB3\xB9\x63zony</font><br>\r\n"
                         "<font color=\"#008000\"><b>Import zako\xF1\x63zony</b></font><br>\r\n"
                         "<font color=\"#FF0000\">B\xB3\xB9\x64 &#1046;</font><br>\r\n" +
                         kFooter);
    EXPECT_EQ(bytes.count("\r\n"), 10);
}

TEST(HtmlReport, SaveReplacesAnExistingFileAndFailsWithAClearError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rezultat.html"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    SaveHtmlReport(path, {BuildLogLine(QStringLiteral("OK"), clGreen)});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), kHeader + "<font color=\"#008000\">OK</font><br>\r\n" + kFooter);

    EXPECT_THROW(SaveHtmlReport(dir.filePath(QStringLiteral("no/such/dir/r.html")), {}), TImportError);
}

} // namespace
