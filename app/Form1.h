#pragma once

#include "app/GlowButton.h"
#include "app/ImportThread.h"
#include "app/LogList.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <memory>

class TPasswordSource;

// The program's one window: the workbook, the first row, the database connection, Start/Stop,
// Close, the result log and its HTML export.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The default of ePassword comes from passwordSource (none: the box starts empty).
    explicit TForm1(TPasswordSource* passwordSource = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    QFileDialog* OD;
    QFileDialog* SD1;
    TLogList* Messages;
    QLabel* Label8;
    QLabel* Label7;
    QLabel* Label6;
    QLabel* Label5;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* Label2;
    QLabel* Label16;
    QLabel* Label1;
    QLineEdit* eUsername;
    QLineEdit* eServer;
    QLineEdit* ePassword;
    QLineEdit* edt_numer_wiersza;
    QLineEdit* eDatabase;
    TGlowButton* bh_StartStop;
    TGlowButton* bh_Close;
    QFrame* Bevel4;
    QFrame* Bevel2;
    QFrame* Bevel1;
    QPushButton* Button1;
    QLineEdit* source1;
    QComboBox* acbAuth;
    TGlowButton* AdvGlowButton1;
    // Beyond the design: rows done of rows read while the import stage runs; hidden when idle.
    QProgressBar* Progress;

    void Button1Click();
    void bh_StartStopClick();
    void bh_CloseClick();
    void AdvGlowButton1Click();

    // The error box of a run: modal, titled "Błąd!", the markup shown as plain text.
    void ShowErrorBox(const QString& message);
    void ShowProgress(int rowsDone, int rowsTotal);
    void HideProgress();

    // The worker of the current run, or none. Never deleted here; it turns to none by itself
    // when the worker has deleted itself after its run.
    TImportThread* ImportThread() const { return FImportThread; }

private:
    void CreateComponents();
    void PlaceInCentre();
    void StartRun();

    QPointer<TImportThread> FImportThread;
};

// The main window.
extern TForm1* Form1;
