// The container around the BIFF records: an OLE2 compound file read through libgsf.

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbookImpl.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>
#include <mutex>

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

bool IsBareBiffStream(const QByteArray& data)
{
    if (data.size() < 8 || ReadU16(data, 0) != 0x0809)
        return false;
    const quint16 length = ReadU16(data, 2);
    const quint16 version = ReadU16(data, 4);
    return length >= 8 && length <= 20 && (version == 0x0500 || version == 0x0600);
}

void IgnoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // libgsf reports damaged containers on stderr as well; the error we raise says it.
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                           G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_CRITICAL);
        g_log_set_handler("libgsf:msole", levels, IgnoreLog, nullptr);
        g_log_set_handler("libgsf", levels, IgnoreLog, nullptr);
        g_log_set_handler(nullptr, levels, IgnoreLog, nullptr); // libgsf's messages without a domain
        g_log_set_handler("GLib-GObject", G_LOG_LEVEL_CRITICAL, IgnoreLog, nullptr);
    });
}

} // namespace

TXlsWorkbookStream::TObjectRef::~TObjectRef()
{
    if (Object)
        g_object_unref(Object);
}

TXlsWorkbookStream::~TXlsWorkbookStream() = default;

TXlsWorkbookStream::TXlsWorkbookStream(const QByteArray& fileData) : FFileData(fileData)
{
    if (fileData.isEmpty())
        throw TImportError(NotAWorkbook.arg(QStringLiteral("plik jest pusty")));
    RefuseEarlyBiff(fileData);
    if (IsBareBiffStream(fileData)) {
        FBytes = fileData;
        return;
    }
    static const char Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (fileData.size() < 8 || !fileData.startsWith(QByteArray::fromRawData(Signature, 8)))
        throw TImportError(NotAWorkbook.arg(QStringLiteral("brak nagłówka pliku złożonego OLE2")));
    if (fileData.size() < 512)
        throw TImportError(NotAWorkbook.arg(
            QStringLiteral("plik jest obcięty (%1 bajtów, mniej niż nagłówek pliku złożonego)")
                .arg(fileData.size())));

    InitGsf();
    GsfInput* source =
        gsf_input_memory_new(reinterpret_cast<const guint8*>(FFileData.constData()), FFileData.size(), FALSE);
    FSource.Object = source;
    if (!source)
        throw TImportError(NotAWorkbook.arg(QStringLiteral("nie można odczytać danych pliku")));
    GError* error = nullptr;
    GsfInfile* container = gsf_infile_msole_new(source, &error);
    FContainer.Object = container;
    if (!container) {
        QString reason = QStringLiteral("uszkodzona struktura pliku złożonego OLE2");
        if (error && error->message && *error->message)
            reason += QStringLiteral(" (%1)").arg(EscapeHtml(QString::fromUtf8(error->message)));
        if (error)
            g_error_free(error);
        throw TImportError(NotAWorkbook.arg(reason));
    }

    // The stream Workbook (BIFF8), else Book (BIFF5/7); names compare without case.
    int found = -1;
    int foundRank = 0;
    const int children = gsf_infile_num_children(container);
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(container, i);
        if (!name)
            continue;
        const QString text = QString::fromUtf8(name);
        int rank = 0;
        if (text.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0)
            rank = 2;
        else if (text.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0)
            rank = 1;
        if (rank > foundRank) {
            found = i;
            foundRank = rank;
        }
    }
    if (found < 0)
        throw TImportError(
            NotAWorkbook.arg(QStringLiteral("plik złożony nie zawiera strumienia Workbook ani Book")));

    GsfInput* stream = gsf_infile_child_by_index(container, found);
    FStream.Object = stream;
    if (!stream)
        throw TImportError(NotAWorkbook.arg(QStringLiteral("nie można otworzyć strumienia skoroszytu")));
    if (GSF_IS_INFILE(stream) && gsf_infile_num_children(GSF_INFILE(stream)) >= 0)
        throw TImportError(NotAWorkbook.arg(QStringLiteral("Workbook jest katalogiem, a nie strumieniem")));
    const gsf_off_t size = gsf_input_size(stream);
    if (size <= 0)
        throw TImportError(NotAWorkbook.arg(QStringLiteral("strumień skoroszytu jest pusty")));
    if (size > fileData.size())
        throw TImportError(
            NotAWorkbook.arg(QStringLiteral("strumień skoroszytu deklaruje %1 bajtów, więcej niż "
                                            "ma cały plik (%2)")
                                 .arg(size)
                                 .arg(fileData.size())));
    // Without a buffer of ours, libgsf hands out the file's own bytes when the stream's
    // sectors follow one another, and its copy of them when they do not.
    const guint8* bytes = gsf_input_read(stream, size_t(size), nullptr);
    if (!bytes)
        throw TImportError(NotAWorkbook.arg(
            QStringLiteral("strumień skoroszytu jest uszkodzony (nie można odczytać %1 bajtów)").arg(size)));
    FBytes = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
}
