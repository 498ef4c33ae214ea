// Hostile workbook text in the window: an import run from the window (offscreen) stores each
// log line with the cells' text escaped, and the log list draws exactly the cells' text, no
// tag of theirs taking effect. (The report is the core's, checked through the command line.)

#include "WindowRun.h"
#include "XlsFiles.h"
#include "app/Form1.h"
#include "app/LogList.h"
#include "base/Html.h"
#include "tests/app/BoxDriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(HostileValues, WindowShowsWorkbookTextAsText)
{
    EnsureWindowApplication();

    const QString owner = QStringLiteral("<b>Kowalski</b> & \"Syn\" <script>alert(1)</script>");
    const QString producer = QStringLiteral("</font><font color=\"#00FF00\">Zielony");
    const QString serial = QStringLiteral("&lt;i&gt; ' OR 1=1 --");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString workbook = dir.filePath(QStringLiteral("wrogie.xls"));
    {
        QFile file(workbook);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(BuildTextWorkbook(
            {{owner, QString(), QStringLiteral("-"), QStringLiteral("Piec"), serial, QStringLiteral("Piece"),
              producer, QStringLiteral("Gazowy"), QString(), QString()}}));
    }

    Form1 = new TForm1();
    Form1->show();
    Form1->source1->setText(workbook);
    Form1->eServer->setText(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("crm.sqlite")));
    TBoxDriver driver; // Yes to the question
    ASSERT_TRUE(RunImportInWindow(60000)) << "the run did not end";

    const QStringList lines = Form1->Messages->Lines();
    QStringList drawn;
    for (const QString& line : lines) {
        QString text;
        for (const TLogRun& run : ParseLogMarkup(line))
            text += run.Text;
        EXPECT_EQ(text, MarkupToPlainText(line)) << line.toStdString();
        drawn += text;
    }
    EXPECT_TRUE(drawn.contains(QStringLiteral("Dodano podmiot: ") + owner)) << drawn.join('\n').toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("Dodano podmiot: ") + producer))
        << drawn.join('\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("<b>Kowalski"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("<script"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("\">Zielony"))) << line.toStdString();
    }
    // Every line keeps the one colour of its level: the producer's text opens no colour.
    for (const QString& line : lines)
        for (const TLogRun& run : ParseLogMarkup(line))
            EXPECT_NE(run.Color.name(), QStringLiteral("#00ff00")) << line.toStdString();

    delete Form1;
    Form1 = nullptr;
}
