// Hostile workbook text in the window: an import run from the window (offscreen) stores each
// log line with the cells' text escaped, and the log list draws exactly the cells' text, no
// tag of theirs taking effect. (The report is the core's, checked through the command line.)

#include "XlsFiles.h"
#include "app/Form1.h"
#include "app/ImportThread.h"
#include "app/LogList.h"
#include "app/Startup.h"
#include "base/Html.h"
#include "tests/app/BoxDriver.h"
#include "tests/app/TestConfigHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(HostileValues, WindowShowsWorkbookTextAsText)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_reliability_window";
    static char* argv[] = {name, nullptr};
    static TTestConfigHome configHome; // before anything can read the configuration
    if (!QApplication::instance())
        PrepareApplication(*new QApplication(argc, argv)); // lives to the end of the process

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
    Form1->bh_StartStop->click();
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    while (timer.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        started = started || Form1->bh_StartStop->Tag() == 1;
        if (started && Form1->bh_StartStop->Tag() == 0 && TImportThread::LiveCount() == 0)
            break;
    }
    ASSERT_TRUE(started && TImportThread::LiveCount() == 0) << "the run did not end";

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
