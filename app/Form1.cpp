/*
 * Builds the window from fixed pixel positions and starts and stops import runs from it. A click
 * on Start passes the first-row check and a question, then the settings are copied into a new
 * TImportThread, which is started. From there the worker drives the window: its ShowStarted and
 * ShowFinished flip the Tag of bh_StartStop, and that Tag decides whether the next click starts or
 * stops. Button clicks go through RunGuarded, so a handler may report bad input by throwing.
 */
#include "app/Form1.h"

#include "app/AppDialogs.h"
#include "app/ImportThread.h"
#include "app/PasswordSource.h"
#include "base/Html.h"
#include "base/ImportError.h"
#include "base/TextRules.h"
#include "db/DbConnection.h"
#include "worker/HtmlReport.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

// Must point to the window before a TImportThread is created: the worker hands it to its lane and
// reaches the controls through it.
TForm1* Form1 = nullptr;

namespace {

const QColor FormColor(0xA6, 0xCA, 0xF0);
const QColor CaptionColor(0x08, 0x37, 0x72);
const QColor AlertColor(0xFF, 0x00, 0x00);

QLabel* NewLabel(QWidget* parent, const QString& caption, int left, int top)
{
    auto* label = new QLabel(caption, parent);
    label->move(left, top);
    // There is no layout to size the label, so it takes the size of its caption in the font it has
    // now.
    label->adjustSize();
    return label;
}

QLineEdit* NewEdit(QWidget* parent, const QString& text, int left, int top, int width)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(left, top, width, 21);
    return edit;
}

QFrame* NewBevel(QWidget* parent, QFrame::Shape shape, const QRect& geometry)
{
    auto* bevel = new QFrame(parent);
    bevel->setFrameShape(shape);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(geometry);
    return bevel;
}

void SetTextColor(QLabel* label, const QColor& color)
{
    // Works on a copy of the label's own palette, so the roles other than WindowText keep their
    // colours.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

TForm1::TForm1(TPasswordSource* passwordSource, QWidget* parent) : QWidget(parent)
{
    // CustomizeWindowHint turns off the default title bar hints, so just the title is asked for;
    // bh_Close is the window's own way to close.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // A tool window does not end the program when closed unless told so; this one is the main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setWindowTitle(ApplicationTitle());
    // The controls are placed by absolute coordinates within this size, so a change here has to go
    // together with CreateComponents.
    setFixedSize(504, 406);

    // The design's font, else one of the same width, else the system's sans-serif.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, FormColor);
    setPalette(palette);
    setAutoFillBackground(true);

    // Comes after setFont: NewLabel sizes each label by its font at creation, and a font set later
    // would leave those sizes behind.
    CreateComponents();
    PlaceInCentre();
    FImportThread = nullptr;

    if (passwordSource) {
        // The callback writes to ePassword, so the request follows CreateComponents. isModified
        // covers an operator who typed and then cleared the box: the text is empty again, but the
        // default still stays out.
        passwordSource->Request(this, [this](const QString& password) {
            // Whatever the operator typed meanwhile wins over the default.
            if (!ePassword->isModified() && ePassword->text().isEmpty())
                ePassword->setText(password);
        });
    }
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents()
{
    // Both dialogs live as long as the window and are reused, which lets the click handlers preset
    // the file chosen last.
    OD = new QFileDialog(this);
    OD->setOption(QFileDialog::DontUseNativeDialog);
    OD->setAcceptMode(QFileDialog::AcceptOpen);
    OD->setFileMode(QFileDialog::ExistingFile);
    // The first filter is the one the dialog opens with.
    OD->setNameFilters({QStringLiteral("Dokumenty Microsoft Excel (*.xls)"),
                        QStringLiteral("Skoroszyty Excel Open XML (*.xlsx *.xlsm)")});
    OD->setSizeGripEnabled(true);

    SD1 = new QFileDialog(this);
    SD1->setOption(QFileDialog::DontUseNativeDialog);
    // An existing file is accepted without a question, so the chosen path goes straight on to
    // SaveHtmlReport.
    SD1->setOption(QFileDialog::DontConfirmOverwrite);
    SD1->setAcceptMode(QFileDialog::AcceptSave);
    SD1->setFileMode(QFileDialog::AnyFile);
    SD1->setNameFilter(QStringLiteral("Dokument HTML (*.html)"));
    // A name typed without an extension gets this one: "wynik" becomes "wynik.html".
    SD1->setDefaultSuffix(QStringLiteral("html"));
    SD1->selectFile(QStringLiteral("rezultat.html"));
    SD1->setSizeGripEnabled(true);

    Label2 = NewLabel(this, QStringLiteral("Rezultat importu"), 5, 4);
    Messages = new TLogList(this);
    Messages->setObjectName(QStringLiteral("Messages"));
    Messages->setGeometry(5, 20, 236, 286);

    Progress = new QProgressBar(this);
    Progress->setGeometry(5, 314, 236, 8);
    Progress->setTextVisible(false);
    Progress->setFocusPolicy(Qt::NoFocus);
    Progress->hide();

    Bevel1 = NewBevel(this, QFrame::VLine, QRect(249, 4, 2, 334));
    Bevel2 = NewBevel(this, QFrame::HLine, QRect(258, 89, 240, 2));
    Bevel4 = NewBevel(this, QFrame::HLine, QRect(5, 343, 494, 2));

    Label1 = NewLabel(this, QStringLiteral("Dokument źródłowy:"), 268, 5);
    source1 = NewEdit(this, QStringLiteral("Wybierz plik *.xls"), 268, 21, 193);
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setGeometry(472, 20, 25, 20);
    Button1->setAutoDefault(false);

    Label16 = NewLabel(this, QStringLiteral("Rozpocznij import od wiersza:"), 269, 44);
    SetTextColor(Label16, CaptionColor);
    edt_numer_wiersza = NewEdit(this, QStringLiteral("1"), 269, 60, 193);

    Label3 = NewLabel(this, QStringLiteral("Baza danych"), 268, 95);
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    // NewLabel measured the caption in the normal font; the bold one is wider and would be cut off
    // without a second measurement.
    Label3->adjustSize();
    SetTextColor(Label3, CaptionColor);

    Label4 = NewLabel(this, QStringLiteral("Uwierzytelnianie"), 268, 113);
    acbAuth = new QComboBox(this);
    acbAuth->setEditable(false);
    // The order matters: StartRun takes index 0 as auServer and any other index as auWindows.
    acbAuth->addItems({QStringLiteral("Serwer"), QStringLiteral("Windows")});
    acbAuth->setCurrentIndex(0);
    acbAuth->setGeometry(268, 129, 196, 21);

    Label5 = NewLabel(this, QStringLiteral("Adres serwera"), 269, 153);
    eServer = NewEdit(this, QString(), 269, 169, 193);
    Label6 = NewLabel(this, QStringLiteral("Nazwa użytkownika"), 269, 192);
    eUsername = NewEdit(this, QStringLiteral("sa"), 269, 208, 193);
    Label7 = NewLabel(this, QStringLiteral("Hasło"), 269, 231);
    ePassword = NewEdit(this, QString(), 269, 247, 193);
    ePassword->setEchoMode(QLineEdit::Password);
    Label8 = NewLabel(this, QStringLiteral("Nazwa bazy danych"), 269, 270);
    eDatabase = NewEdit(this, QStringLiteral("verlomantdmo"), 269, 286, 193);

    AdvGlowButton1 = new TGlowButton(QStringLiteral("Zapisz rezultat importu do pliku HTML"), this);
    AdvGlowButton1->setGeometry(6, 376, 199, 17);
    bh_StartStop = new TGlowButton(QStringLiteral("Start"), this);
    bh_StartStop->setGeometry(227, 354, 120, 40);
    bh_Close = new TGlowButton(QStringLiteral("Zamknij"), this);
    bh_Close->setGeometry(366, 354, 111, 40);

    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label16})
        label->setFocusPolicy(Qt::NoFocus);
    // The Tab key follows this array, not the order of creation; Button1, for example, comes after
    // bh_Close.
    QWidget* const tabOrder[] = {Messages,  source1,   edt_numer_wiersza, acbAuth,  eServer, eUsername,
                                 ePassword, eDatabase, bh_StartStop,      bh_Close, Button1, AdvGlowButton1};
    for (QWidget* widget : tabOrder)
        widget->setFocusPolicy(Qt::StrongFocus);
    // Each call links one neighbouring pair, so the pairs must run from first to last: 12 widgets
    // take 11 calls.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The guard sits inside the slot because an exception must not travel through Qt's event loop.
    // A new button needs the same wrapping.
    connect(Button1, &QPushButton::clicked, this,
            [this]() { RunGuarded(this, [this]() { Button1Click(); }); });
    connect(bh_StartStop, &QPushButton::clicked, this,
            [this]() { RunGuarded(this, [this]() { bh_StartStopClick(); }); });
    connect(bh_Close, &QPushButton::clicked, this,
            [this]() { RunGuarded(this, [this]() { bh_CloseClick(); }); });
    connect(AdvGlowButton1, &QPushButton::clicked, this,
            [this]() { RunGuarded(this, [this]() { AdvGlowButton1Click(); }); });
}

void TForm1::PlaceInCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->availableGeometry();
    // Half the window's size is taken off the centre. On a free area of 1920 x 1040 the centre is
    // (959, 519), and the 504 x 406 window goes to (707, 316).
    move(desktop.center() - QPoint(width() / 2, height() / 2));
}

void TForm1::Button1Click()
{
    if (OD->exec() != QDialog::Accepted)
        return;
    // value(0) gives an empty string for an empty list, so the next test covers that case as well.
    const QString file = OD->selectedFiles().value(0);
    if (file.isEmpty())
        return;
    source1->setText(QDir::toNativeSeparators(file));
    // Presets the file for the next opening, in Qt's own path form rather than the native one
    // shown in source1.
    OD->selectFile(file);
}

void TForm1::bh_StartStopClick()
{
    // The number is only tested here and not handed to the worker; TImportThread::ReadFirstRowText
    // reads the box again.
    const QString text = edt_numer_wiersza->text();
    if (text.isEmpty()) {
        ShowPlainMessage(
            this, QStringLiteral("Należy wprowadzic numer pierwszego wiersza przed rozpoczęciem importu"));
        SetTextColor(Label16, AlertColor);
        return;
    }
    if (!TryStrToInt(text)) {
        SetTextColor(Label16, AlertColor);
        // Ends the click; RunGuarded catches it and shows the text in the critical box.
        throw TImportError(
            QStringLiteral("Nieprawidłowa wartość w polu 'Numer pierwszego wiersza do importu'."));
    }

    // Tag is 0 while no run has reported its start; ShowStarted sets it to 1 and ShowFinished back
    // to 0.
    if (bh_StartStop->Tag() == 0) {
        StartRun();
        return;
    }
    if (bh_StartStop->isEnabled() && FImportThread) {
        bh_StartStop->setText(QStringLiteral("Zatrzymywanie"));
        // Keeps a second click from asking again while the run winds down; ShowFinished enables
        // the button and restores its caption.
        bh_StartStop->setEnabled(false);
        FImportThread->Terminate();
        // Drops the pointer only. The worker still runs until it notices the flag, and then
        // deletes itself.
        FImportThread = nullptr;
    }
}

void TForm1::StartRun()
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Import Danych"),
                         QStringLiteral("Nacisniecie przycisku 'OK' spowoduje uaktualnienie bazy danych. "
                                        "Czy chcesz kontynuowac?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setTextFormat(Qt::PlainText);
    question.setWindowModality(Qt::ApplicationModal);
    // Any answer but Yes leaves before a worker exists, so there is nothing to undo.
    if (question.exec() != QMessageBox::Yes)
        return;

    FImportThread = new TImportThread();
    // Nothing here deletes the worker, so this must be on before Resume; the QPointer turns null
    // when the object goes.
    FImportThread->SetFreeOnTerminate(true);
    // The controls are read here, on the window's thread, and all settings are written before
    // Resume, because afterwards the worker's thread uses the same run object.
    TDbConnection& connection = FImportThread->Connection();
    connection.SetAuthentication(acbAuth->currentIndex() == 0 ? TAuthentication::auServer
                                                              : TAuthentication::auWindows);
    connection.SetServer(eServer->text());
    connection.SetUsername(eUsername->text());
    connection.SetPassword(ePassword->text());
    connection.SetDatabase(eDatabase->text());
    FImportThread->SetFileName(source1->text());
    FImportThread->Resume();
}

void TForm1::bh_CloseClick()
{
    // Ends the program through WA_QuitOnClose. The button is disabled between ShowStarted and
    // ShowFinished.
    close();
}

void TForm1::AdvGlowButton1Click()
{
    if (SD1->exec() != QDialog::Accepted)
        return;
    const QString path = SD1->selectedFiles().value(0);
    if (path.isEmpty())
        return;
    SD1->selectFile(path);
    // Lines holds every stored line, including those the list has not published to its view yet.
    SaveHtmlReport(path, Messages->Lines());
}

void TForm1::ShowErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd!"), MarkupToPlainText(message),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Called through the worker's lane, so the run stands still until the operator closes the box.
    box.exec();
}

void TForm1::ShowProgress(int rowsDone, int rowsTotal)
{
    // A range of 0 to 0 would turn the bar into Qt's moving busy indicator, so an empty total
    // hides it instead.
    if (rowsTotal <= 0) {
        HideProgress();
        return;
    }
    Progress->setRange(0, rowsTotal);
    // A count outside the range is pulled to its edge: 12 of 10 rows shows as 10.
    Progress->setValue(std::clamp(rowsDone, 0, rowsTotal));
    Progress->show();
}

void TForm1::HideProgress()
{
    Progress->hide();
    // Rewinds the bar, so the next run does not open with the old fill.
    Progress->reset();
}
