#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct zip;

// The ZIP container of an .xlsx package, read through libzip. Parts are found by their
// part name (compared without case, "\" read as "/") and inflated piece by piece, so a part
// is never held whole in memory. Every failure raises TImportError with a Polish message.
class TXlsxZip
{
public:
    // Opens a file, or the bytes of one already in memory (which must outlive the object).
    static TXlsxZip OpenFile(const QString& path);
    static TXlsxZip OpenData(const QByteArray& data);
    TXlsxZip(TXlsxZip&& other) noexcept;
    TXlsxZip& operator=(TXlsxZip&&) = delete;
    ~TXlsxZip();

    // Whether the package holds a part of this name ("xl/workbook.xml", no leading "/").
    bool HasPart(const QString& name) const;
    // The inflated size that the archive's directory gives for a part; 0 when unknown.
    qint64 PartSize(const QString& name) const;

    // Where a part's inflated bytes go: piece by piece into buffers that the sink hands out,
    // so that they are inflated straight to where they are parsed.
    class TSink
    {
    public:
        virtual ~TSink() = default;
        // A buffer for at least size bytes.
        virtual char* Buffer(qsizetype size) = 0;
        // The last buffer holds got bytes.
        virtual void Consume(qsizetype got) = 0;
    };
    // Inflates a part into sink. A part larger than the limits below, inflated far beyond
    // its compressed size, or damaged raises TImportError.
    void ReadPart(const QString& name, TSink& sink);

    // No part inflates to more than this, and all parts together to no more than
    // TotalLimit: the largest sheet a spreadsheet can hold stays far below it.
    static constexpr qint64 PartLimit = qint64(2) << 30;
    static constexpr qint64 TotalLimit = qint64(4) << 30;
    // A part above RatioFloor bytes may inflate to at most Ratio times its compressed size.
    static constexpr qint64 RatioFloor = qint64(64) << 20;
    static constexpr qint64 Ratio = 400;

private:
    explicit TXlsxZip(zip* archive);
    static TXlsxZip FromArchive(zip* archive);

    zip* FArchive = nullptr;
    QHash<QString, qint64> FParts; // normalised name -> entry index
    qint64 FInflated = 0;
};

// "xl/worksheets/sheet1.xml" for "\xl\worksheets\Sheet1.xml": the key parts are found by.
QString NormalisePartName(const QString& name);
