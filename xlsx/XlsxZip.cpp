/*
 * Indexes the entries of a ZIP archive by normalised name and inflates single entries into a
 * caller's sink under size limits. Both ways of opening end in FromArchive, which builds the name
 * index that HasPart, PartSize and ReadPart then look up. ReadPart also adds to a running total of
 * inflated bytes, so whether a part is accepted depends on what the same object has read before.
 * Failures leave as TImportError, with libzip's error codes turned into text first.
 */
#include "xlsx/XlsxZip.h"

#include "base/Html.h"
#include "base/ImportError.h"

#include <QFile>
#include <algorithm>
#include <zip.h>

namespace {

[[noreturn]] void RaiseDamaged(const QString& reason)
{
    // The reason is inserted as it stands, so callers pass part names and libzip texts through
    // EscapeHtml first.
    throw TImportError(QStringLiteral("Plik skoroszytu .xlsx jest uszkodzony: %1.").arg(reason));
}

// libzip's description of a failure, in Polish for the failures of damaged files.
QString ZipErrorText(int code)
{
    switch (code) {
    case ZIP_ER_CRC:
        return QStringLiteral("suma kontrolna się nie zgadza");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("spakowane dane są uszkodzone");
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return QStringLiteral("plik się urywa");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("nieznana metoda pakowania");
    default:
        break;
    }
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error structure, so it is copied into a QString before
    // zip_error_fini releases it.
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

[[noreturn]] void RaiseOpenError(int code)
{
    switch (code) {
    case ZIP_ER_NOZIP:
        throw TImportError(QStringLiteral("Plik nie jest skoroszytem .xlsx: nie ma w nim spisu archiwum ZIP "
                                          "(plik jest obcięty albo nie jest archiwum ZIP)."));
    case ZIP_ER_INCONS:
        RaiseDamaged(QStringLiteral("spis archiwum ZIP jest niespójny"));
    case ZIP_ER_MEMORY:
        RaiseDamaged(QStringLiteral("spis archiwum ZIP jest za duży"));
    default:
        RaiseDamaged(
            QStringLiteral("nie można otworzyć archiwum ZIP (%1)").arg(EscapeHtml(ZipErrorText(code))));
    }
}

} // namespace

// The index is filled and searched through this function, so a change here affects both sides
// alike. Backslashes are turned first, so that a leading one is stripped too: "\\xl/Styles.XML"
// becomes "//xl/Styles.XML", then "xl/styles.xml".
QString NormalisePartName(const QString& name)
{
    QString result = name;
    result.replace(u'\\', u'/');
    while (result.startsWith(u'/'))
        result.remove(0, 1);
    return result.toLower();
}

TXlsxZip::TXlsxZip(zip* archive) : FArchive(archive) {}

TXlsxZip::TXlsxZip(TXlsxZip&& other) noexcept
    : FArchive(other.FArchive), FParts(std::move(other.FParts)), FInflated(other.FInflated)
{
    // Without this both objects would discard the same archive. The moved-from object can only be
    // destroyed, as its other methods need the archive.
    other.FArchive = nullptr;
}

TXlsxZip::~TXlsxZip()
{
    if (FArchive)
        zip_discard(FArchive);
}

TXlsxZip TXlsxZip::FromArchive(zip* archive)
{
    // The object owns the archive from here on, so an exception while the index is built still
    // releases it.
    TXlsxZip result(archive);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // With this flag libzip returns names converted to UTF-8 where needed, which is why
        // fromUtf8 reads them below.
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            continue;
        // The first entry of a name counts, as it does for the spreadsheet.
        result.FParts.insert(NormalisePartName(QString::fromUtf8(name)), i);
    }
    return result;
}

TXlsxZip TXlsxZip::OpenFile(const QString& path)
{
    int error = 0;
    zip* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        RaiseOpenError(error);
    return FromArchive(archive);
}

TXlsxZip TXlsxZip::OpenData(const QByteArray& data)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, without a
    // copy.
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        RaiseDamaged(QStringLiteral("brak pamięci"));
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        const int code = zip_error_code_zip(&error);
        // A failed open leaves the source with the caller. After a successful one the archive owns
        // it, and it must not be freed here.
        zip_source_free(source);
        zip_error_fini(&error);
        RaiseOpenError(code);
    }
    zip_error_fini(&error);
    return FromArchive(archive);
}

bool TXlsxZip::HasPart(const QString& name) const
{
    return FParts.contains(NormalisePartName(name));
}

// Besides unknown sizes, a truly empty part also gives 0. Bytes already inflated are not
// considered, so ReadPart can still refuse a part with a size given here, because of TotalLimit.
qint64 TXlsxZip::PartSize(const QString& name) const
{
    const auto found = FParts.constFind(NormalisePartName(name));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (found == FParts.constEnd() || zip_stat_index(FArchive, zip_uint64_t(*found), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        return 0;
    // A size that reading the part would refuse is no size to plan for.
    const qint64 size = qint64(stat.size);
    if (size > PartLimit || (size > RatioFloor && size / Ratio > qint64(stat.comp_size)))
        return 0;
    return size;
}

void TXlsxZip::ReadPart(const QString& name, TSink& sink)
{
    const auto found = FParts.constFind(NormalisePartName(name));
    if (found == FParts.constEnd())
        throw TImportError(
            QStringLiteral("Skoroszyt .xlsx jest niekompletny: brak w nim części %1.").arg(EscapeHtml(name)));
    const zip_uint64_t index = zip_uint64_t(*found);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FArchive, index, 0, &stat) != 0)
        RaiseDamaged(QStringLiteral("nie można odczytać opisu części %1").arg(EscapeHtml(name)));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw TImportError(QStringLiteral("Skoroszyt jest zaszyfrowany (chroniony hasłem) i nie można go "
                                          "odczytać. Zapisz go bez hasła i spróbuj ponownie."));
    // A missing size counts as 0: without the inflated size any part with content fails as too
    // long, and without the compressed size any part above RatioFloor is refused.
    const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
    const qint64 compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    // For example, 104857600 bytes from 200000 is above RatioFloor, and 104857600 / 400 = 262144
    // exceeds 200000, so the part is refused as 100 MB from 195 kB. Dividing the size, not
    // multiplying the compressed one, keeps the numbers small.
    auto checkSize = [&](qint64 size) {
        if (size > PartLimit || FInflated + size > TotalLimit ||
            (size > RatioFloor && size / Ratio > compressed))
            throw TImportError(
                QStringLiteral("Skoroszyt .xlsx odrzucono: część %1 rozpakowuje się do %2 MB z %3 kB, "
                               "czego żaden prawdziwy skoroszyt nie robi.")
                    .arg(EscapeHtml(name))
                    .arg(size >> 20)
                    .arg(compressed >> 10));
    };
    // Refuses a part by its declared size before anything is inflated or the sink is touched.
    checkSize(declared);

    zip_file_t* file = zip_fopen_index(FArchive, index, 0);
    if (!file) {
        RaiseDamaged(QStringLiteral("nie można otworzyć części %1 (%2)")
                         .arg(EscapeHtml(name),
                              EscapeHtml(ZipErrorText(zip_error_code_zip(zip_get_error(FArchive))))));
    }
    // Closes the entry on every way out, including the exceptions thrown in the loop and those a
    // sink may throw.
    struct TCloser
    {
        zip_file_t* File;
        ~TCloser() { zip_fclose(File); }
    } closer{file};

    constexpr qsizetype Piece = 1 << 18;
    qint64 total = 0;
    for (;;) {
        // The sink is asked before each read, so the last Buffer call, at the end of the data or
        // on an error, has no Consume after it.
        char* buffer = sink.Buffer(Piece);
        const zip_int64_t got = zip_fread(file, buffer, zip_uint64_t(Piece));
        if (got < 0)
            RaiseDamaged(QStringLiteral("nie można rozpakować części %1 (%2)")
                             .arg(EscapeHtml(name),
                                  EscapeHtml(ZipErrorText(zip_error_code_zip(zip_file_get_error(file))))));
        if (got == 0)
            break;
        total += got;
        checkSize(total);
        if (total > declared)
            RaiseDamaged(
                QStringLiteral("część %1 jest dłuższa, niż podaje spis archiwum").arg(EscapeHtml(name)));
        // Pieces reach the sink before the part is known to be whole, so after an exception its
        // content must be thought incomplete.
        sink.Consume(qsizetype(got));
    }
    // The loop ends only when libzip reports the end of the data, so a shortfall shows up here.
    if (total != declared)
        RaiseDamaged(QStringLiteral("część %1 jest krótsza, niż podaje spis archiwum").arg(EscapeHtml(name)));
    // Only parts read to the end count towards TotalLimit, and a part read twice counts twice.
    FInflated += total;
}
