#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the program. Its message is log markup: any outside text
// (a cell, a file name, a database message) is escaped with EscapeHtml exactly once,
// where it enters the message; layers that add context only prepend their own text.
class TImportError : public std::exception
{
public:
    explicit TImportError(QString message);

    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override;

private:
    QString FMessage;
    QByteArray FUtf8;
};
