#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class QFileDialog;

// Answers the application's modal dialogs the way an operator would: a timer looks for the
// active modal widget; a message box is recorded and answered, a file dialog gets the file
// to choose (or is cancelled).
class TBoxDriver : public QObject
{
    Q_OBJECT

public:
    struct TSeenBox
    {
        QString Title;
        QString Text;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButtons Buttons;
        Qt::TextFormat Format;
        QStringList ButtonTexts; // as shown, without the mnemonic marks
    };

    TBoxDriver();

    // The button that answers a message box; by default Yes where offered, else OK.
    std::function<QMessageBox::StandardButton(const TSeenBox&)> Answer;
    // The file a file dialog chooses; empty cancels it.
    QString FileToChoose;

    std::vector<TSeenBox> Boxes;
    std::vector<QString> FileDialogTitles;
    int FileDialogs = 0;
    QFileDialog* LastFileDialog = nullptr;

private:
    void Tick();

    QTimer FTimer;
};
