// The container around the BIFF records: an OLE2 compound file, or a bare BIFF stream.

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsCompoundFile.h"
#include "xls/XlsWorkbookImpl.h"

#include <QFile>

namespace {

const QString NotAWorkbook = QStringLiteral("Plik nie jest skoroszytem .xls: %1");

quint16 ReadU16(const QByteArray& data, qsizetype offset)
{
    return quint16(quint8(data[offset])) | quint16(quint8(data[offset + 1])) << 8;
}

// The BOF records of the formats before BIFF5, which are no compound files.
void RefuseEarlyBiff(const QByteArray& data)
{
    if (data.size() < 8)
        return;
    const quint16 code = ReadU16(data, 0);
    const quint16 length = ReadU16(data, 2);
    if (length < 4 || length > 16)
        return;
    QString what;
    switch (code) {
    case 0x0009:
        what = QStringLiteral("BIFF2 (Excel 2.x)");
        break;
    case 0x0209:
        what = QStringLiteral("BIFF3 (Excel 3.0)");
        break;
    case 0x0409:
        what = QStringLiteral("BIFF4 (Excel 4.0)");
        break;
    default:
        return;
    }
    throw TImportError(
        QStringLiteral("Plik jest skoroszytem w starym formacie %1, którego program nie czyta. "
                       "Zapisz go w formacie Excel 97-2003 (.xls) i spróbuj ponownie.")
            .arg(what));
}

const QStringList WorkbookStreams = {QStringLiteral("Workbook"), QStringLiteral("Book")};

// A compound file without a workbook stream may be an encrypted .xlsx package (its
// EncryptionInfo and EncryptedPackage streams): that gets its own message.
template <typename TSource> QByteArray ReadWorkbookStream(const TSource& source)
{
    try {
        return ReadCompoundFileStream(source, WorkbookStreams);
    } catch (const TImportError&) {
        bool encrypted = false;
        try {
            ReadCompoundFileStream(source, {QStringLiteral("EncryptionInfo")});
            encrypted = true;
        } catch (const TImportError&) {
        }
        if (encrypted)
            throw TImportError(QStringLiteral("Skoroszyt jest zaszyfrowany (chroniony hasłem) i nie można go "
                                              "odczytać. Zapisz go bez hasła i spróbuj ponownie."));
        throw;
    }
}

bool IsBareBiffStream(const QByteArray& data)
{
    if (data.size() < 8 || ReadU16(data, 0) != 0x0809)
        return false;
    const quint16 length = ReadU16(data, 2);
    const quint16 version = ReadU16(data, 4);
    return length >= 8 && length <= 20 && (version == 0x0500 || version == 0x0600);
}

} // namespace

TXlsWorkbookStream::~TXlsWorkbookStream() = default;

TXlsWorkbookStream::TXlsWorkbookStream(const QByteArray& fileData)
{
    ReadBytes(fileData);
}

void TXlsWorkbookStream::ReadBytes(const QByteArray& fileData)
{
    FFileData = fileData;
    if (fileData.isEmpty())
        throw TImportError(NotAWorkbook.arg(QStringLiteral("plik jest pusty")));
    RefuseEarlyBiff(fileData);
    if (IsBareBiffStream(fileData)) {
        FBytes = fileData;
        return;
    }
    // When the stream's sectors follow one another, its bytes are the file's own.
    FBytes = ReadWorkbookStream(FFileData);
    if (FBytes.isEmpty())
        throw TImportError(NotAWorkbook.arg(QStringLiteral("strumień skoroszytu jest pusty")));
}

TXlsWorkbookStream::TXlsWorkbookStream(QFile& file)
{
    static const char Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    const QByteArray start = file.read(8);
    if (!start.startsWith(QByteArray::fromRawData(Signature, 8)) || !file.seek(0)) {
        // No compound file: judged by its bytes (a bare BIFF stream, BIFF2-4, anything else).
        file.seek(0);
        ReadBytes(file.readAll());
        return;
    }
    // A compound file: only the parts that lead to the workbook stream are read, and the
    // stream straight into its own buffer, without a copy of the whole file.
    TCompoundFileSource source;
    source.Size = file.size();
    source.Read = [&file](qint64 offset, char* out, qint64 size) {
        return file.seek(offset) && file.read(out, size) == size;
    };
    FBytes = ReadWorkbookStream(source);
    if (FBytes.isEmpty())
        throw TImportError(NotAWorkbook.arg(QStringLiteral("strumień skoroszytu jest pusty")));
}
