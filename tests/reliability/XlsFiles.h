#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Small tools to make .xls files for the reliability tests: a plain BIFF8 writer for
// workbooks of any size and content, and byte surgery on an existing compound file.

// One BIFF8 workbook with a single worksheet holding text cells (LABEL records), wrapped
// in an OLE2 compound file. Row r of Rows is spreadsheet row r + 1; column c is c + 1.
QByteArray BuildTextWorkbook(const QList<QStringList>& rows);

// A BIFF8 record: type, then its data.
QByteArray BiffRecord(quint16 type, const QByteArray& data);

// An OLE2 compound file (512-byte sectors) whose only stream, "Workbook", is the given
// BIFF stream (padded with zeros to at least 4096 bytes so that no mini stream is used).
QByteArray BuildCompoundFile(const QByteArray& workbookStream);

// A parsed compound file whose workbook stream can be read and patched in place.
class TCompoundFile
{
public:
    struct TRecord
    {
        quint16 Type = 0;
        qint64 Offset = 0; // of the record's header in the stream
        quint16 Length = 0;
    };

    // Parses bytes; throws std::runtime_error when the file is not what the tests expect.
    explicit TCompoundFile(QByteArray bytes);

    const QByteArray& Bytes() const { return FBytes; }
    qint64 StreamSize() const { return FStreamSize; }
    // File offset of a stream offset.
    qint64 FileOffset(qint64 streamOffset) const;
    // The sectors of the workbook stream, in chain order.
    const std::vector<quint32>& StreamSectors() const { return FSectors; }
    // File offset of the FAT entry of a sector.
    qint64 FatEntryOffset(quint32 sector) const;

    quint8 StreamByte(qint64 streamOffset) const;
    quint16 StreamU16(qint64 streamOffset) const;
    quint32 StreamU32(qint64 streamOffset) const;
    void PatchStream(qint64 streamOffset, const QByteArray& bytes);
    void PatchStreamU16(qint64 streamOffset, quint16 value);
    void PatchStreamU32(qint64 streamOffset, quint32 value);
    void PatchFileU32(qint64 fileOffset, quint32 value);

    // The BIFF records of the stream, up to its zero padding.
    std::vector<TRecord> Records() const;
    // The first record of a type at or after a stream offset; throws when there is none.
    TRecord FindRecord(quint16 type, qint64 from = 0) const;

private:
    QByteArray FBytes;
    qint64 FStreamSize = 0;
    std::vector<quint32> FSectors;
    std::vector<quint32> FFatSectors;
};

QByteArray LittleEndian16(quint16 value);
QByteArray LittleEndian32(quint32 value);
