// The program's start-up: Qt's own texts in Polish, and nothing of the file dialogs' state
// read from the configuration or written to it.

#include "BoxDriver.h"
#include "TestConfigHome.h"
#include "app/Form1.h"
#include "app/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

public:
    explicit TestStartup(const QString& configHome) : FConfigHome(configHome) {}

private Q_SLOTS:
    void cleanup()
    {
        delete Form1;
        Form1 = nullptr;
    }

    // Qt's dialogs would keep their folder and history there and read them back at the next
    // start: nothing of it is read, and the configuration is left as it was.
    void dialogsKeepNoSettings()
    {
        QTemporaryDir saved;
        const QByteArray savedUrl = QUrl::fromLocalFile(saved.path()).toEncoded();
        const QString configFile = FConfigHome + QStringLiteral("/QtProject.conf");
        const QByteArray state = "[FileDialog]\nhistory=" + savedUrl + "\nlastVisited=" + savedUrl +
                                 "\nqtVersion=" QT_VERSION_STR "\nviewMode=List\n";
        {
            QFile file(configFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(state);
        }
        const QStringList entries = Entries(FConfigHome);

        TBoxDriver driver;
        Form1 = new TForm1();
        Form1->show();
        for (QFileDialog* dialog : {Form1->OD, Form1->SD1}) {
            QVERIFY(dialog->directory().absolutePath() != saved.path());
            QVERIFY(!dialog->history().contains(saved.path()));
            QCOMPARE(dialog->viewMode(), QFileDialog::Detail);
        }

        // The operator picks a workbook and saves the report in another folder.
        QTemporaryDir other;
        const QString workbook = other.filePath(QStringLiteral("urządzenia.xls"));
        QFile(workbook).open(QIODevice::WriteOnly);
        driver.FileToChoose = workbook;
        Form1->Button1->click();
        driver.FileToChoose = other.filePath(QStringLiteral("rezultat.html"));
        Form1->AdvGlowButton1->click();
        QCOMPARE(driver.FileDialogs, 2);
        QVERIFY(QFile::exists(driver.FileToChoose));
        delete Form1; // the dialogs go with the window
        Form1 = nullptr;

        QCOMPARE(ReadAll(configFile), state);
        QCOMPARE(Entries(FConfigHome), entries);
    }

    void polishDialogs()
    {
        TBoxDriver driver;
        driver.Answer = [](const TBoxDriver::TSeenBox&) { return QMessageBox::No; };
        Form1 = new TForm1();
        Form1->show();

        Form1->bh_StartStop->click();
        QCOMPARE(driver.Boxes.size(), size_t(1));
        QStringList buttons = driver.Boxes.front().ButtonTexts;
        buttons.sort();
        QCOMPARE(buttons, QStringList({QStringLiteral("Nie"), QStringLiteral("Tak")}));

        Form1->AdvGlowButton1->click(); // cancelled
        QCOMPARE(driver.FileDialogTitles, std::vector<QString>{QStringLiteral("Zachowaj jako")});
        const QLabel* lookIn = Form1->SD1->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        const QLabel* fileName = Form1->SD1->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(lookIn && fileName);
        QCOMPARE(lookIn->text(), QStringLiteral("Szukaj w:"));
        QCOMPARE(fileName->text().remove(u'&'), QStringLiteral("Nazwa pliku:"));
    }

private:
    QString FConfigHome;
};

int main(int argc, char* argv[])
{
    TTestConfigHome configHome; // before anything can read the configuration
    QApplication application(argc, argv);
    PrepareApplication(application);
    TestStartup tests(configHome.Path());
    return QTest::qExec(&tests, argc, argv);
}

#include "test_startup.moc"
