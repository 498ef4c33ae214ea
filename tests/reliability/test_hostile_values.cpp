// Hostile workbook text end to end: markup, quotes, SQL fragments and parameter marks in
// the cells are stored as data, shown escaped in the log markup and the HTML report, and
// shown as they are (never interpreted) in the command line's plain output.

#include "CliSupport.h"
#include "XlsFiles.h"
#include "base/Html.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(HostileValues, WorkbookTextIsStoredAsDataAndShownEscaped)
{
    const QString owner = QStringLiteral("<b>Kowalski</b> & \"Syn\" <img src=x onerror=alert(1)>");
    const QString name = QStringLiteral("'); DROP TABLE pz_podmioty; --");
    const QString serial = QStringLiteral("<script>alert('x')</script>");
    const QString group = QStringLiteral("a' OR '1'='1");
    const QString producer = QStringLiteral("Zakład \"Wiśnia\" </font><font color=\"#00FF00\">");
    const QString kind = QStringLiteral("&amp; &lt;i&gt;");
    const QString equipment = QStringLiteral(":name ; :id -- /*");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString workbook = dir.filePath(QStringLiteral("wrogie.xls"));
    {
        QFile file(workbook);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(BuildTextWorkbook({{owner, QString(), QStringLiteral("-"), name, serial, group, producer,
                                       kind, equipment, QString()}}));
    }
    const QString db = dir.filePath(QStringLiteral("crm.sqlite"));
    const QString report = dir.filePath(QStringLiteral("raport.html"));
    const TCliResult result = RunCli({QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"), db,
                                      QStringLiteral("--json"), QStringLiteral("--html"), report});
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr.toStdString();

    // Stored as data, character for character.
    TDbFile file(db);
    EXPECT_EQ(file.Rows(QStringLiteral("SELECT name, serial FROM pz_serwis_urzadzenia")),
              QStringList{name + QLatin1Char('|') + serial});
    EXPECT_EQ(file.Rows(QStringLiteral("SELECT nazwa FROM pz_podmioty ORDER BY id")),
              QStringList({owner, producer}));
    EXPECT_EQ(file.Rows(QStringLiteral("SELECT nazwa FROM pz_slownik ORDER BY id")),
              QStringList({group, kind}));
    EXPECT_EQ(file.Rows(QStringLiteral("SELECT name FROM pz_serwis_urzadzenia_wyposazenie")),
              QStringList{equipment});
    EXPECT_EQ(file.Scalar(QStringLiteral("SELECT count(*) FROM pz_podmioty")), QStringLiteral("2"));

    // The log: each line's markup holds the text escaped; its plain text is the text itself.
    bool ownerShown = false;
    for (const QJsonObject& line : result.Lines) {
        const QString markup = line.value(QStringLiteral("markup")).toString();
        const QString text = line.value(QStringLiteral("text")).toString();
        EXPECT_EQ(MarkupToPlainText(markup), text);
        for (const char* raw : {"<b>Kowalski", "<script", "<img", "</font><font", "<i>"})
            EXPECT_FALSE(markup.contains(QLatin1String(raw))) << markup.toStdString();
        if (text.contains(owner)) {
            ownerShown = true;
            EXPECT_TRUE(markup.contains(EscapeHtml(owner))) << markup.toStdString();
        }
    }
    EXPECT_TRUE(ownerShown);

    // The report: the same escaped text, in Windows-1250.
    QFile saved(report);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray html = saved.readAll();
    EXPECT_TRUE(html.contains(EncodeWindows1250(EscapeHtml(owner))));
    EXPECT_TRUE(html.contains(EncodeWindows1250(EscapeHtml(producer))));
    for (const char* raw : {"<b>Kowalski", "<script", "<img", "</font><font", "<i>"})
        EXPECT_FALSE(html.contains(raw)) << raw;

    // The plain output of a second run shows the skipped device's name and serial as they are.
    const TCliResult again = RunCli({QStringLiteral("--workbook"), workbook, QStringLiteral("--sqlite"), db});
    EXPECT_EQ(again.ExitCode, 0);
    const QString plain = QString::fromUtf8(again.Stdout);
    EXPECT_TRUE(plain.contains(QStringLiteral("Urzadzenie \"") + name +
                               QStringLiteral("\" o numerze seryjnym: ") + serial +
                               QStringLiteral(" znajduje się już w bazie danych - pominięto.")))
        << plain.toStdString();
    EXPECT_EQ(file.Scalar(QStringLiteral("SELECT count(*) FROM pz_serwis_urzadzenia")), QStringLiteral("1"));
}
