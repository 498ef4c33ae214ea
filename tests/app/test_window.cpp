#include "BoxDriver.h"
#include "TestConfigHome.h"
#include "app/AppDialogs.h"
#include "app/Form1.h"
#include "app/ImportThread.h"
#include "app/PasswordSource.h"
#include "app/Startup.h"
#include "base/Html.h"
#include "base/MessageColor.h"
#include "db/DbConnection.h"

#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QString StopLine = BuildLogLine(QStringLiteral("Przerwano na życzenie użytkownika!"), clBlack);
const QString StartLine = BuildLogLine(QStringLiteral("Rozpoczęcie importu"), clBlack);
const QString EndLine = BuildLogLine(QStringLiteral("<b>Import zakończony</b>"), clGreen);
const QString ConnectedLine = BuildLogLine(QStringLiteral("Połączony"), clGreen);
const QString Question =
    QStringLiteral("Nacisniecie przycisku 'OK' spowoduje uaktualnienie bazy danych. Czy chcesz kontynuowac?");

QString FixtureWorkbook()
{
    return QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls");
}

// What the window showed when a log line arrived (inside the worker's hand-over).
struct TLineState
{
    int CountAfter;
    int Tag;
    QString Caption;
    bool CloseEnabled;
};

bool ExecSql(const QString& databaseFile, const QString& statement)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(databaseFile);
        done = db.open() && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return done;
}

int CountRows(const QString& databaseFile, const QString& table)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(databaseFile);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TBoxDriver> FDriver;
    std::unique_ptr<QTemporaryDir> FDir;
    std::vector<TLineState> FStates;
    QMetaObject::Connection FLineHook;
    // Called inside the hand-over of each new log line (the worker waits meanwhile).
    std::function<void(const QString& line)> FOnLine;

    QString DatabaseFile() const { return FDir->filePath(QStringLiteral("crm.sqlite")); }
    void ConfigureRun(const QString& workbook)
    {
        Form1->source1->setText(workbook);
        Form1->eServer->setText(QStringLiteral("sqlite:") + DatabaseFile());
    }
    bool Idle() const
    {
        return TImportThread::LiveCount() == 0 && Form1->bh_StartStop->Tag() == 0 &&
               Form1->bh_StartStop->text() == QStringLiteral("Start") && Form1->bh_StartStop->isEnabled() &&
               Form1->bh_Close->isEnabled();
    }
    int CountLines(const QString& line) const { return int(Form1->Messages->Lines().count(line)); }

private Q_SLOTS:
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        FDriver = std::make_unique<TBoxDriver>();
        Form1 = new TForm1();
        Form1->show();
        FStates.clear();
        FOnLine = nullptr;
        FLineHook = connect(Form1->Messages, &TLogList::LineAdded, this, [this]() {
            FStates.push_back({Form1->Messages->Count(), Form1->bh_StartStop->Tag(),
                               Form1->bh_StartStop->text(), Form1->bh_Close->isEnabled()});
            if (FOnLine)
                FOnLine(Form1->Messages->Lines().constLast());
        });
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(TImportThread::LiveCount(), 0, 60000);
        disconnect(FLineHook);
        delete Form1;
        Form1 = nullptr;
        FDriver.reset();
        FDir.reset();
    }

    void layoutAndDefaults()
    {
        QCOMPARE(Form1->size(), QSize(504, 406));
        QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
        QCOMPARE(Form1->windowTitle(), ApplicationTitle());
        const Qt::WindowFlags flags = Form1->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
        QVERIFY(Form1->testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(Form1->palette().color(QPalette::Window), QColor(0xA6, 0xCA, 0xF0));
        QCOMPARE(Form1->font().pointSize(), 8);
        QCOMPARE(Form1->Label16->palette().color(QPalette::WindowText), QColor(0x08, 0x37, 0x72));
        QCOMPARE(Form1->Label3->palette().color(QPalette::WindowText), QColor(0x08, 0x37, 0x72));
        QVERIFY(Form1->Label3->font().bold());
        QCOMPARE(Form1->Label3->text(), QStringLiteral("Baza danych"));
        QCOMPARE(Form1->Label2->text(), QStringLiteral("Rezultat importu"));

        const struct
        {
            QWidget* Widget;
            QRect Geometry;
        } boxes[] = {
            {Form1->Messages, {5, 20, 236, 286}},       {Form1->source1, {268, 21, 193, 21}},
            {Form1->Button1, {472, 20, 25, 20}},        {Form1->edt_numer_wiersza, {269, 60, 193, 21}},
            {Form1->acbAuth, {268, 129, 196, 21}},      {Form1->eServer, {269, 169, 193, 21}},
            {Form1->eUsername, {269, 208, 193, 21}},    {Form1->ePassword, {269, 247, 193, 21}},
            {Form1->eDatabase, {269, 286, 193, 21}},    {Form1->AdvGlowButton1, {6, 376, 199, 17}},
            {Form1->bh_StartStop, {227, 354, 120, 40}}, {Form1->bh_Close, {366, 354, 111, 40}},
        };
        for (const auto& box : boxes)
            QCOMPARE(box.Widget->geometry(), box.Geometry);
        // Each label stands 14 to 17 pixels above its box.
        const std::pair<QLabel*, QWidget*> labels[] = {
            {Form1->Label1, Form1->source1},   {Form1->Label16, Form1->edt_numer_wiersza},
            {Form1->Label4, Form1->acbAuth},   {Form1->Label5, Form1->eServer},
            {Form1->Label6, Form1->eUsername}, {Form1->Label7, Form1->ePassword},
            {Form1->Label8, Form1->eDatabase},
        };
        for (const auto& [label, box] : labels) {
            const int above = box->y() - label->y();
            QVERIFY2(above >= 14 && above <= 17, qPrintable(label->text()));
        }

        QCOMPARE(Form1->source1->text(), QStringLiteral("Wybierz plik *.xls"));
        QCOMPARE(Form1->edt_numer_wiersza->text(), QStringLiteral("1"));
        QCOMPARE(Form1->eServer->text(), QString());
        QCOMPARE(Form1->eUsername->text(), QStringLiteral("sa"));
        QCOMPARE(Form1->ePassword->text(), QString());
        QCOMPARE(Form1->ePassword->echoMode(), QLineEdit::Password);
        QCOMPARE(Form1->eDatabase->text(), QStringLiteral("verlomantdmo"));
        QVERIFY(!Form1->acbAuth->isEditable());
        QCOMPARE(Form1->acbAuth->count(), 2);
        QCOMPARE(Form1->acbAuth->itemText(0), QStringLiteral("Serwer"));
        QCOMPARE(Form1->acbAuth->itemText(1), QStringLiteral("Windows"));
        QCOMPARE(Form1->acbAuth->currentIndex(), 0);
        QCOMPARE(Form1->bh_StartStop->text(), QStringLiteral("Start"));
        QCOMPARE(Form1->bh_StartStop->Tag(), 0);
        QCOMPARE(Form1->bh_Close->text(), QStringLiteral("Zamknij"));
        QCOMPARE(Form1->AdvGlowButton1->text(), QStringLiteral("Zapisz rezultat importu do pliku HTML"));
        QCOMPARE(Form1->bh_StartStop->styleSheet(), Form1->AdvGlowButton1->styleSheet());
        QCOMPARE(Form1->bh_Close->styleSheet(), Form1->AdvGlowButton1->styleSheet());
        QVERIFY(Form1->ImportThread() == nullptr);
        QVERIFY(Form1->Progress->isHidden());
        QCOMPARE(Form1->Progress->focusPolicy(), Qt::NoFocus);

        // The keyboard tab order, over the window's own controls.
        const QList<QWidget*> expected = {
            Form1->Messages,     Form1->source1,   Form1->edt_numer_wiersza, Form1->acbAuth,
            Form1->eServer,      Form1->eUsername, Form1->ePassword,         Form1->eDatabase,
            Form1->bh_StartStop, Form1->bh_Close,  Form1->Button1,           Form1->AdvGlowButton1,
        };
        QList<QWidget*> order;
        QWidget* widget = Form1->Messages;
        do {
            if (widget->parentWidget() == Form1 && (widget->focusPolicy() & Qt::TabFocus) &&
                widget->isVisible())
                order += widget;
            widget = widget->nextInFocusChain();
        } while (widget != Form1->Messages);
        QCOMPARE(order, expected);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("negative") << "-3" << true;
        QTest::newRow("leading blank") << " 12" << true;
        QTest::newRow("hexadecimal") << "$1F" << true;
        QTest::newRow("trailing blank") << "12 " << false;
        QTest::newRow("fraction") << "1.5" << false;
        QTest::newRow("out of range") << "2147483648" << false;
        QTest::newRow("empty") << "" << false;
    }

    // Validation comes before the run state; a passing value leads to the question, and No
    // leaves everything as it was; Label16 turns red on a failure and stays red.
    void validation()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        const QString oldLine = BuildLogLine(QStringLiteral("poprzedni przebieg"), clBlack);
        Form1->Messages->AddLine(oldLine);
        FDriver->Answer = [](const TBoxDriver::TSeenBox&) { return QMessageBox::No; };

        Form1->edt_numer_wiersza->setText(text);
        Form1->bh_StartStop->click();

        QCOMPARE(FDriver->Boxes.size(), size_t(1));
        const TBoxDriver::TSeenBox& box = FDriver->Boxes.front();
        if (passes) {
            QCOMPARE(box.Title, QStringLiteral("Import Danych"));
            QCOMPARE(box.Text, Question);
            QCOMPARE(box.Icon, QMessageBox::Warning);
            QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(Form1->Label16->palette().color(QPalette::WindowText), QColor(0x08, 0x37, 0x72));
        } else if (text.isEmpty()) {
            QCOMPARE(box.Title, ApplicationTitle());
            QCOMPARE(box.Text,
                     QStringLiteral("Należy wprowadzic numer pierwszego wiersza przed rozpoczęciem importu"));
            QCOMPARE(box.Icon, QMessageBox::NoIcon);
            QCOMPARE(box.Buttons, QMessageBox::Ok);
        } else {
            QCOMPARE(box.Title, ApplicationTitle());
            QCOMPARE(box.Text,
                     QStringLiteral("Nieprawidłowa wartość w polu 'Numer pierwszego wiersza do importu'."));
            QCOMPARE(box.Icon, QMessageBox::Critical);
            QCOMPARE(box.Buttons, QMessageBox::Ok);
        }
        QCOMPARE(box.Format, Qt::PlainText);
        QTest::qWait(50);
        QVERIFY(Form1->ImportThread() == nullptr);
        QCOMPARE(TImportThread::LiveCount(), 0);
        QCOMPARE(Form1->Messages->Lines(), QStringList{oldLine});
        QVERIFY(Idle());

        if (!passes) {
            QCOMPARE(Form1->Label16->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
            // A good value later (the question answered No) does not turn it back.
            Form1->edt_numer_wiersza->setText(QStringLiteral("5"));
            Form1->bh_StartStop->click();
            QCOMPARE(FDriver->Boxes.size(), size_t(2));
            QCOMPARE(FDriver->Boxes.back().Title, QStringLiteral("Import Danych"));
            QCOMPARE(Form1->Label16->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
        }
    }

    void fullRun()
    {
        if (!QFile::exists(FixtureWorkbook()))
            QSKIP("fixture workbook missing");
        ConfigureRun(FixtureWorkbook());
        Form1->Messages->AddLine(BuildLogLine(QStringLiteral("poprzedni przebieg"), clBlack));
        FStates.clear();
        // The bar at the count line of the import stage: every row read is done.
        bool barShown = false;
        int barValue = -1, barMaximum = -1;
        FOnLine = [&](const QString& line) {
            if (line.contains(QStringLiteral("OK - Zaimportowano "))) {
                barShown = Form1->Progress->isVisible();
                barValue = Form1->Progress->value();
                barMaximum = Form1->Progress->maximum();
            }
        };

        // The settings go over exactly as they stand, user and password also for "Windows".
        Form1->acbAuth->setCurrentIndex(1);
        Form1->eUsername->setText(QStringLiteral(" operator "));
        Form1->ePassword->setText(QStringLiteral("ha sło"));
        Form1->eDatabase->setText(QString());

        Form1->bh_StartStop->click();
        // Starting: the worker runs, ShowStarted has not yet been handed over (it waits for
        // this thread), so its settings can be looked at.
        QVERIFY(Form1->ImportThread() != nullptr);
        const TDbConnection& settings = Form1->ImportThread()->Connection();
        QCOMPARE(settings.Authentication(), TAuthentication::auWindows);
        QCOMPARE(settings.Server(), QStringLiteral("sqlite:") + DatabaseFile());
        QCOMPARE(settings.Username(), QStringLiteral(" operator "));
        QCOMPARE(settings.Password(), QStringLiteral("ha sło"));
        QCOMPARE(settings.Database(), QString());
        QCOMPARE(Form1->ImportThread()->FileName(), FixtureWorkbook());
        QCOMPARE(Form1->bh_StartStop->Tag(), 0);
        QCOMPARE(Form1->bh_StartStop->text(), QStringLiteral("Start"));
        QCOMPARE(FDriver->Boxes.size(), size_t(1));
        QCOMPARE(FDriver->Boxes.front().Title, QStringLiteral("Import Danych"));

        QTRY_VERIFY_WITH_TIMEOUT(!FStates.empty() && Idle(), 60000);
        QCOMPARE(FDriver->Boxes.size(), size_t(1)); // no error box
        QVERIFY(Form1->ImportThread() == nullptr);  // the worker has deleted itself

        const QStringList lines = Form1->Messages->Lines();
        QCOMPARE(lines.first(), StartLine);
        QCOMPARE(lines.last(), EndLine);
        QCOMPARE(FStates.front().CountAfter, 1); // the old log was cleared first
        QVERIFY(lines.contains(ConnectedLine));
        const QRegularExpression form(QStringLiteral("^<font color=\"#(000000|008000|0000FF)\">.*</font>$"));
        for (const QString& line : lines)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        for (const TLineState& state : FStates) {
            QCOMPARE(state.Tag, 1);
            QCOMPARE(state.Caption, QStringLiteral("Stop"));
            QVERIFY(!state.CloseEnabled);
        }
        QCOMPARE(Form1->Messages->SelectedLine(), lines.size() - 1);
        QVERIFY(barShown);
        QCOMPARE(barMaximum, 200);
        QCOMPARE(barValue, 200);
        QVERIFY(Form1->Progress->isHidden());
        QCOMPARE(Form1->focusWidget() == Form1->Progress, false);
        static const QRegularExpression number(QStringLiteral("Zaimportowano (\\d+) "));
        const int imported =
            number.match(lines.filter(QStringLiteral("OK - Zaimportowano ")).value(0)).captured(1).toInt();
        QVERIFY(imported > 0);
        QCOMPARE(CountRows(DatabaseFile(), QStringLiteral("pz_serwis_urzadzenia")), imported);
    }

    void stopDuringRun()
    {
        if (!QFile::exists(FixtureWorkbook()))
            QSKIP("fixture workbook missing");
        ConfigureRun(FixtureWorkbook());
        int linesAfterConnect = -1;
        FOnLine = [&](const QString& line) {
            if (line == ConnectedLine)
                linesAfterConnect = 0;
            else if (linesAfterConnect >= 0 && ++linesAfterConnect == 3) {
                Form1->bh_StartStop->click();
                QCOMPARE(Form1->bh_StartStop->text(), QStringLiteral("Zatrzymywanie"));
                QVERIFY(!Form1->bh_StartStop->isEnabled());
                QCOMPARE(Form1->bh_StartStop->Tag(), 1);
                QVERIFY(!Form1->bh_Close->isEnabled());
                QVERIFY(Form1->ImportThread() == nullptr);
            }
        };
        Form1->bh_StartStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!FStates.empty() && Idle(), 60000);

        const QStringList lines = Form1->Messages->Lines();
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines.last(), EndLine);
        QCOMPARE(lines[lines.size() - 2], StopLine);
        QCOMPARE(lines[lines.size() - 4], StopLine);
        const QString countLine = lines[lines.size() - 3];
        QVERIFY2(
            countLine.startsWith(BuildLogLine(QStringLiteral("OK - Zaimportowano "), clGreen).chopped(7)),
            qPrintable(countLine));
        QCOMPARE(CountLines(StopLine), 2);
        QVERIFY(!lines.contains(BuildLogLine(QStringLiteral("Uaktulnienie powiązań..."), clBlack)));
        // The rows imported before the stop are committed.
        static const QRegularExpression number(QStringLiteral("Zaimportowano (\\d+) "));
        const int imported = number.match(countLine).captured(1).toInt();
        QCOMPARE(CountRows(DatabaseFile(), QStringLiteral("pz_serwis_urzadzenia")), imported);
    }

    // A bad first-row value makes a Stop press show its message and stop nothing.
    void badFieldWhileRunningStopsNothing()
    {
        if (!QFile::exists(FixtureWorkbook()))
            QSKIP("fixture workbook missing");
        ConfigureRun(FixtureWorkbook());
        bool pressed = false;
        FOnLine = [&](const QString& line) {
            if (pressed || line != ConnectedLine)
                return;
            pressed = true;
            TImportThread* worker = Form1->ImportThread();
            for (const QString& bad : {QStringLiteral("1.5"), QString()}) {
                Form1->edt_numer_wiersza->setText(bad);
                Form1->bh_StartStop->click();
                QCOMPARE(Form1->bh_StartStop->text(), QStringLiteral("Stop"));
                QVERIFY(Form1->bh_StartStop->isEnabled());
                QCOMPARE(Form1->ImportThread(), worker);
            }
            Form1->edt_numer_wiersza->setText(QStringLiteral("1"));
        };
        Form1->bh_StartStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!FStates.empty() && Idle(), 60000);
        QVERIFY(pressed);
        QCOMPARE(FDriver->Boxes.size(), size_t(3));
        QCOMPARE(FDriver->Boxes[1].Icon, QMessageBox::Critical);
        QCOMPARE(FDriver->Boxes[2].Icon, QMessageBox::NoIcon);
        QCOMPARE(CountLines(StopLine), 0);
        QCOMPARE(Form1->Messages->Lines().last(), EndLine);
        QCOMPARE(Form1->Label16->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
    }

    // A run that fails inside the transaction: one red line, then the error box showing the
    // message as plain text; Start comes back only after the box; nothing is committed.
    void errorRun()
    {
        // The database refuses the third device, with a message that holds markup characters.
        {
            TDbConnection connection;
            connection.SetServer(QStringLiteral("sqlite:") + DatabaseFile());
            connection.Connect();
            connection.Disconnect();
        }
        QVERIFY(ExecSql(DatabaseFile(),
                        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON pz_serwis_urzadzenia "
                                       "WHEN (SELECT COUNT(*) FROM pz_serwis_urzadzenia) >= 2 "
                                       "BEGIN SELECT RAISE(ABORT, 'odmowa & <b>x</b>'); END")));
        ConfigureRun(FixtureWorkbook());
        struct
        {
            int Tag = -1;
            QString Caption;
            bool CloseEnabled = true;
            QStringList Lines;
        } atBox;
        FDriver->Answer = [&](const TBoxDriver::TSeenBox& box) {
            if (box.Title == QStringLiteral("Błąd!")) {
                atBox = {Form1->bh_StartStop->Tag(), Form1->bh_StartStop->text(),
                         Form1->bh_Close->isEnabled(), Form1->Messages->Lines()};
                return QMessageBox::Ok;
            }
            return QMessageBox::Yes;
        };
        Form1->bh_StartStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!FStates.empty() && Idle(), 60000);

        QCOMPARE(FDriver->Boxes.size(), size_t(2));
        const TBoxDriver::TSeenBox& error = FDriver->Boxes[1];
        QCOMPARE(error.Title, QStringLiteral("Błąd!"));
        QCOMPARE(error.Icon, QMessageBox::Critical);
        QCOMPARE(error.Buttons, QMessageBox::Ok);
        QCOMPARE(error.Format, Qt::PlainText);
        QCOMPARE(atBox.Tag, 1);
        QCOMPARE(atBox.Caption, QStringLiteral("Stop"));
        QVERIFY(!atBox.CloseEnabled);

        const QStringList lines = Form1->Messages->Lines();
        QCOMPARE(atBox.Lines, lines); // the red line stood in the log before the box
        QCOMPARE(lines.first(), StartLine);
        const QString prefix = QStringLiteral("<font color=\"#FF0000\">");
        QCOMPARE(lines.filter(prefix).size(), 1);
        QVERIFY(lines.last().startsWith(prefix));
        QVERIFY(lines.contains(ConnectedLine));
        QVERIFY(!lines.contains(EndLine));
        const QString message = lines.last().mid(prefix.size()).chopped(7);
        QCOMPARE(error.Text, MarkupToPlainText(message));
        QVERIFY2(error.Text.contains(QStringLiteral("odmowa & <b>x</b>")), qPrintable(error.Text));
        QVERIFY2(message.contains(QStringLiteral("odmowa &amp; &lt;b&gt;x&lt;/b&gt;")), qPrintable(message));
        // The rows before the failure are rolled back with the rest.
        QCOMPARE(CountRows(DatabaseFile(), QStringLiteral("pz_serwis_urzadzenia")), 0);
    }

    // The report through the button: the dialog's settings, the exact bytes, replacing a file.
    void htmlReport()
    {
        const QStringList log = {
            BuildLogLine(QStringLiteral("Połączony"), clGreen),
            BuildLogLine(QStringLiteral("Wiersz 3: &quot;Żuraw&quot; ж istnieje"), clBlue),
            BuildLogLine(QStringLiteral("<b>Import zakończony</b>"), clGreen),
        };
        for (const QString& line : log)
            Form1->Messages->AddLine(line);
        const QString path = FDir->filePath(QStringLiteral("rezultat.html"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(5000, 'x'));
        }
        FDriver->FileToChoose = path;
        Form1->AdvGlowButton1->click();

        QCOMPARE(FDriver->FileDialogs, 1);
        QFileDialog* dialog = FDriver->LastFileDialog;
        QCOMPARE(dialog, Form1->SD1);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("html"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Dokument HTML (*.html)")});
        QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(FDriver->Boxes.empty());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected =
            "<html>\r\n<head>\r\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\" />\r\n"
            "</head>\r\n<body>\r\n"
            "<font color=\"#008000\">Po\xB3\xB9"
            "czony</font><br>\r\n"
            "<font color=\"#0000FF\">Wiersz 3: &quot;\xAF"
            "uraw&quot; &#1078; istnieje</font><br>\r\n"
            "<font color=\"#008000\"><b>Import zako\xF1"
            "czony</b></font><br>\r\n"
            "</body>\r\n</html>\r\n";
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(Form1->Messages->Lines(), log);

        // A name without an extension gets ".html"; the next opening offers the last file.
        FDriver->FileToChoose = FDir->filePath(QStringLiteral("raport"));
        Form1->AdvGlowButton1->click();
        QVERIFY2(
            QFile::exists(FDir->filePath(QStringLiteral("raport.html"))),
            qPrintable(QDir(FDir->path()).entryList().join(u',') + Form1->SD1->selectedFiles().join(u',')));
        QCOMPARE(Form1->SD1->selectedFiles().value(0), FDir->filePath(QStringLiteral("raport.html")));

        // Cancelled: nothing is written.
        QVERIFY(QFile::remove(path));
        FDriver->FileToChoose.clear();
        Form1->AdvGlowButton1->click();
        QCOMPARE(FDriver->FileDialogs, 3);
        QVERIFY(!QFile::exists(path));
    }

    // A file that cannot be written goes to the exception display; the log stays.
    void htmlReportWriteError()
    {
        Form1->Messages->AddLine(BuildLogLine(QStringLiteral("Połączony"), clGreen));
        const QString path = FDir->filePath(QStringLiteral("brak katalogu & <x>/rezultat.html"));
        FDriver->FileToChoose = path;
        Form1->AdvGlowButton1->click();
        QCOMPARE(FDriver->Boxes.size(), size_t(1));
        const TBoxDriver::TSeenBox& box = FDriver->Boxes.front();
        QCOMPARE(box.Title, ApplicationTitle());
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Format, Qt::PlainText);
        QVERIFY2(box.Text.contains(path), qPrintable(box.Text));
        QCOMPARE(Form1->Messages->Count(), 1);
    }

    void fileChoice()
    {
        const QString workbook = FDir->filePath(QStringLiteral("urządzenia.xls"));
        {
            QFile file(workbook);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FDriver->FileToChoose = workbook;
        Form1->Button1->click();
        QCOMPARE(FDriver->LastFileDialog, Form1->OD);
        QCOMPARE(Form1->OD->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(Form1->OD->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(Form1->OD->nameFilters(),
                 QStringList({QStringLiteral("Dokumenty Microsoft Excel (*.xls)"),
                              QStringLiteral("Skoroszyty Excel Open XML (*.xlsx *.xlsm)")}));
        QCOMPARE(Form1->OD->selectedNameFilter(), QStringLiteral("Dokumenty Microsoft Excel (*.xls)"));
        QCOMPARE(Form1->source1->text(), workbook);
        QCOMPARE(Form1->OD->selectedFiles().value(0), workbook);

        // Cancelling leaves the path as it stands.
        Form1->source1->setText(QStringLiteral("Wybierz plik *.xls"));
        FDriver->FileToChoose.clear();
        Form1->Button1->click();
        QCOMPARE(FDriver->FileDialogs, 2);
        QCOMPARE(Form1->source1->text(), QStringLiteral("Wybierz plik *.xls"));
    }

    void passwordDefault()
    {
        delete Form1;
        TFixedPasswordSource fixed(QStringLiteral("tajne hasło"));
        Form1 = new TForm1(&fixed);
        QCOMPARE(Form1->ePassword->text(), QString()); // start-up does not wait for it
        QTRY_COMPARE(Form1->ePassword->text(), QStringLiteral("tajne hasło"));

        // What the operator typed before the answer stays.
        delete Form1;
        Form1 = new TForm1(&fixed);
        QTest::keyClicks(Form1->ePassword, QStringLiteral("moje"));
        QTest::qWait(50);
        QCOMPARE(Form1->ePassword->text(), QStringLiteral("moje"));

        // No keychain answers here: the default stays empty once the time-out has passed.
        TKeychainPasswordSource keychain(300);
        bool answered = false;
        QString password = QStringLiteral("?");
        keychain.Request(this, [&](const QString& answer) {
            answered = true;
            password = answer;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QCOMPARE(password, QString());
        QTest::qWait(400);
    }

    void logMarkup_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("texts");
        QTest::addColumn<QString>("colors");
        QTest::addColumn<QString>("bold");
        QTest::newRow("plain") << "abc"
                               << "abc"
                               << "#000000"
                               << "0";
        QTest::newRow("colour") << "<font color=\"#FF0000\">błąd</font>"
                                << "błąd"
                                << "#ff0000"
                                << "0";
        QTest::newRow("bold inside") << "<font color=\"#008000\">a <b>Import</b> b</font>"
                                     << "a |Import| b"
                                     << "#008000|#008000|#008000"
                                     << "0|1|0";
        QTest::newRow("entities") << "<font color=\"#0000FF\">&lt;b&gt; &amp; &quot;x&quot;</font>"
                                  << "<b> & \"x\""
                                  << "#0000ff"
                                  << "0";
        QTest::newRow("unknown tags dropped") << "<i>x</i><br>y"
                                              << "xy"
                                              << "#000000"
                                              << "0";
        QTest::newRow("unclosed tag is text") << "a <b"
                                              << "a <b"
                                              << "#000000"
                                              << "0";
    }

    void logMarkup()
    {
        QFETCH(QString, markup);
        QFETCH(QString, texts);
        QFETCH(QString, colors);
        QFETCH(QString, bold);
        QStringList gotTexts, gotColors, gotBold;
        for (const TLogRun& run : ParseLogMarkup(markup)) {
            gotTexts += run.Text;
            gotColors += run.Color.name();
            gotBold += run.Bold ? QStringLiteral("1") : QStringLiteral("0");
        }
        QCOMPARE(gotTexts.join(u'|'), texts);
        QCOMPARE(gotColors.join(u'|'), colors);
        QCOMPARE(gotBold.join(u'|'), bold);
    }

    // The list draws the colour of a line, has 16 px rows, and scrolls sideways for wide lines.
    void logListDrawing()
    {
        TLogList* list = Form1->Messages;
        list->AddLine(BuildLogLine(QStringLiteral("████ błąd"), clRed));
        list->AddLine(BuildLogLine(QStringLiteral("krótka"), clBlack));
        list->SelectLine(1);
        QCOMPARE(list->SelectedLine(), 1);
        list->Flush();
        QCOMPARE(list->SelectedLine(), 1);
        QCOMPARE(list->currentIndex().row(), 1);
        QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(), 16);
        QCOMPARE(list->visualRect(list->model()->index(1, 0)).top(),
                 list->visualRect(list->model()->index(0, 0)).top() + 16);
        const QImage image = list->viewport()->grab().toImage();
        int red = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        QVERIFY(red > 20);
        QVERIFY(list->horizontalScrollBar()->maximum() == 0);

        list->AddLine(BuildLogLine(QString(300, u'W'), clBlack));
        list->Flush();
        QTRY_VERIFY(list->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // Closing the window during a run ends the program at once, without waiting for the
    // worker and without committing its transaction.
    void closeDuringRun()
    {
        QProcess program;
        program.start(QStringLiteral(VERLOMANT_CLOSE_DURING_RUN), {FixtureWorkbook(), DatabaseFile()});
        QVERIFY(program.waitForFinished(90000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray("closing\n"));
        QCOMPARE(CountRows(DatabaseFile(), QStringLiteral("pz_serwis_urzadzenia")), 0);
    }
};

int main(int argc, char* argv[])
{
    TTestConfigHome configHome; // before anything can read the configuration
    QApplication application(argc, argv);
    PrepareApplication(application);
    TestWindow tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "test_window.moc"
