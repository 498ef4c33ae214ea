#pragma once

#include "db/DbConnection.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for. Defaults are the window's.
struct TCliOptions
{
    QString Workbook;
    QString FirstRowText = QStringLiteral("1");
    QString Server; // "sqlite:FILE" for --sqlite
    TAuthentication Authentication = TAuthentication::auServer;
    QString Username = QStringLiteral("sa");
    QString Database = QStringLiteral("verlomantdmo");
    bool PasswordFromStdin = false;
    QString HtmlReport; // empty: no report
    bool Json = false;
    bool DryRun = false;
    bool Help = false;
};

// The result of reading the arguments: the options, or the reason they are unusable.
struct TCliParseResult
{
    TCliOptions Options;
    QString Error; // empty when the arguments are usable
};

// Reads the arguments (without the program name). Never echoes an argument's value in
// the error, so a password typed on the command line by mistake is not printed.
TCliParseResult ParseCliArguments(const QStringList& arguments);

QString CliUsageText();

// The window's checks of the first-row field at Start: the message that stops the run,
// or nothing when the text is a whole number.
std::optional<QString> CheckFirstRowText(const QString& text);
