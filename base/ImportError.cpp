/*
 * Keeps the message's UTF-8 bytes, so what() returns a lasting pointer.
 */
#include "base/ImportError.h"

TImportError::TImportError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

const char* TImportError::what() const noexcept
{
    return FUtf8.constData();
}
