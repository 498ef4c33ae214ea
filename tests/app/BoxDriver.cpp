#include "BoxDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

TBoxDriver::TBoxDriver()
{
    Answer = [](const TSeenBox& box) {
        return box.Buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    };
    connect(&FTimer, &QTimer::timeout, this, &TBoxDriver::Tick);
    FTimer.start(15);
}

void TBoxDriver::Tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QStringList buttonTexts;
        for (const QAbstractButton* button : box->buttons())
            buttonTexts += button->text().remove(u'&');
        const TSeenBox seen{box->windowTitle(),     box->text(),       box->icon(),
                            box->standardButtons(), box->textFormat(), buttonTexts};
        Boxes.push_back(seen);
        const QMessageBox::StandardButton answer = Answer(seen);
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->reject();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        ++FileDialogs;
        FileDialogTitles.push_back(dialog->windowTitle());
        LastFileDialog = dialog;
        if (FileToChoose.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name box, as an operator would.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(FileToChoose);
            else
                dialog->selectFile(FileToChoose);
            static_cast<QDialog*>(dialog)->accept();
        }
    }
}
