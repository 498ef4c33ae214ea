/*
 * Shows modal message boxes under one common title and turns an exception that leaves a handler
 * into such a box. The boxes take plain text, so Qt does not interpret a message as rich text.
 */
#include "app/AppDialogs.h"

#include "base/Html.h"
#include "base/ImportError.h"

#include <QMessageBox>

QString ApplicationTitle()
{
    return QStringLiteral("Verlomant -> Import urządzeń");
}

namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void ShowException(QWidget* owner, const QString& message)
{
    // The markup is flattened first, because ShowBox would show its tags literally.
    ShowBox(owner, QMessageBox::Critical, MarkupToPlainText(message));
}

void ShowPlainMessage(QWidget* owner, const QString& text)
{
    ShowBox(owner, QMessageBox::NoIcon, text);
}

void RunGuarded(QWidget* owner, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const TImportError& error) {
        ShowException(owner, error.Message());
    } catch (...) {
        ShowException(owner, QString());
    }
}
