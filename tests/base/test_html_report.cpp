/*
 * Checks the report bytes built from log lines, and the saving of them to disk. The building tests
 * compare complete byte strings, so header, line ends and encoding are all fixed. The saving tests
 * start from a longer file at the target path and read it back, once in an ordinary folder and
 * once in a folder that refuses new files.
 */
#include "base/ImportError.h"
#include "base/MessageColor.h"
#include "worker/HtmlReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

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
    // The letters c and d after a byte escape are written as \x63 and \x64, because a hex escape
    // swallows every hex digit that follows it.
    EXPECT_EQ(bytes, kHeader +
                         "<font color=\"#008000\">Po\xB3\xB9\x63zony</font><br>\r\n"
                         "<font color=\"#008000\"><b>Import zako\xF1\x63zony</b></font><br>\r\n"
                         "<font color=\"#FF0000\">B\xB3\xB9\x64 &#1046;</font><br>\r\n" +
                         kFooter);
    // Five line ends come from the header, two from the footer and one from each of the three log
    // lines.
    EXPECT_EQ(bytes.count("\r\n"), 10);
}

TEST(HtmlReport, SaveReplacesAnExistingFileAndFailsWithAClearError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rezultat.html"));
    {
        // The old content is far longer than the new report, so a save that failed to truncate
        // would leave a tail of x behind.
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

TEST(HtmlReport, SaveReplacesAWritableFileInAFolderThatRefusesNewFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("tylko-odczyt"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/rezultat.html");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    const auto readAndEnter = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                              QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(path, all));
    // The old file has to exist before this point, since the folder takes no new entries
    // afterwards.
    ASSERT_TRUE(QFile::setPermissions(folder, readAndEnter));
    // QTemporaryDir opens its folder to the owner only; others need to enter it to reach the path.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readAndEnter | QFileDevice::WriteOwner));

    // Folder permissions do not bind root: the save then runs as the user nobody.
    EXPECT_EXIT(
        {
            if (geteuid() == 0) {
                // The group changes first, because after setuid the process no longer has the
                // right to change it.
                const passwd* nobody = getpwnam("nobody");
                if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                    _exit(2);
            }
            if (QFile(folder + QStringLiteral("/nowy.html")).open(QIODevice::WriteOnly))
                _exit(3); // the folder takes new files: the case is not made
            try {
                SaveHtmlReport(path, {BuildLogLine(QStringLiteral("OK"), clGreen)});
            } catch (const TImportError&) {
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // EXPECT_EXIT ran its block in a child process, so this process still has its own user and
    // sees only what the child left on disk.
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), kHeader + "<font color=\"#008000\">OK</font><br>\r\n" + kFooter);
    // No temporary or backup file may stay beside the report.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("rezultat.html")});
    // With write permission back, the temporary folder can delete its contents.
    QFile::setPermissions(folder, readAndEnter | QFileDevice::WriteOwner);
}

} // namespace
