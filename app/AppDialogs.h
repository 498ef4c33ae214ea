#pragma once

#include <QString>
#include <functional>

class QWidget;

// The title of the program, used by the window's caption, the plain message dialog and the
// exception display.
QString ApplicationTitle();

// The exception display: a modal critical box titled with the application title. The message
// is markup and is shown as plain text.
void ShowException(QWidget* owner, const QString& message);

// The plain message dialog: one OK button, no icon, titled with the application title.
void ShowPlainMessage(QWidget* owner, const QString& text);

// Runs a window handler. A TImportError that escapes it is shown by the exception display,
// any other failure the same way with an empty message; the program goes on.
void RunGuarded(QWidget* owner, const std::function<void()>& handler);
