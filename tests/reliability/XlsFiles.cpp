/*
 * Builds small Excel files from nothing and opens existing ones for patching. On the writing side
 * BiffRecord makes single records, BuildTextWorkbook strings them into a workbook stream, and
 * BuildCompoundFile wraps that stream in the sectors of an OLE2 file. On the reading side the
 * TCompoundFile constructor follows the sector table once and keeps the stream's chain, through
 * which FileOffset maps every stream read and patch. The chain is not read again after a patch, so
 * offsets stay usable even when the table in the bytes has been damaged.
 */
#include "XlsFiles.h"

#include <QtEndian>
#include <stdexcept>

namespace {

// The header fills the first 512 bytes, so sector n starts at (n + 1) * 512: sector 3 starts at
// byte 2048.
constexpr int KSector = 512;
constexpr quint32 KEndOfChain = 0xFFFFFFFE;
constexpr quint32 KFreeSector = 0xFFFFFFFF;
// The lowest of the three sector markers. The chain walks run while a sector is below it, so each
// of the three ends them.
constexpr quint32 KFatSector = 0xFFFFFFFD;
constexpr quint32 KNoStream = 0xFFFFFFFF;

void Put16(QByteArray& bytes, int offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

void Put32(QByteArray& bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

quint32 Get32(const QByteArray& bytes, qint64 offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        throw std::runtime_error("compound file: read past the end");
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// A BIFF8 unicode string: its characters, always stored as UTF-16 (flag 1).
QByteArray Utf16Chars(const QString& text)
{
    QByteArray chars;
    for (QChar c : text)
        chars += LittleEndian16(c.unicode());
    return chars;
}

// An entry is 128 bytes. The name length counts bytes and includes the two of the terminator, so
// "Workbook" gives 18; a name may have 31 characters at most. Type 0 marks an unused entry, whose
// name length stays 0.
QByteArray DirectoryEntry(const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray entry(128, '\0');
    if (type != 0) {
        const QByteArray chars = Utf16Chars(name);
        entry.replace(0, chars.size(), chars);
        Put16(entry, 64, quint16(chars.size() + 2));
    }
    entry[66] = char(type);
    entry[67] = 1; // black
    // No left or right sibling: the directory tree is just the root and its one child.
    Put32(entry, 68, KNoStream);
    Put32(entry, 72, KNoStream);
    Put32(entry, 76, child);
    Put32(entry, 116, start);
    Put32(entry, 120, size);
    return entry;
}

// BIFF8 BOF data for a substream kind (5 the globals, 0x10 a worksheet).
QByteArray Bof(quint16 kind)
{
    return LittleEndian16(0x0600) + LittleEndian16(kind) + LittleEndian16(0x0DBB) + LittleEndian16(0x07CC) +
           LittleEndian32(0) + LittleEndian32(0x06);
}

} // namespace

QByteArray LittleEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    Put16(bytes, 0, value);
    return bytes;
}

QByteArray LittleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    Put32(bytes, 0, value);
    return bytes;
}

// The length field has 16 bits and long data is not split into CONTINUE records, so callers must
// keep data within what one record may hold.
QByteArray BiffRecord(quint16 type, const QByteArray& data)
{
    return LittleEndian16(type) + LittleEndian16(quint16(data.size())) + data;
}

QByteArray BuildCompoundFile(const QByteArray& workbookStream)
{
    QByteArray stream = workbookStream;
    // Streams under 4096 bytes belong in the mini stream, which this writer does not make, so
    // short ones are padded up to regular size. The zeros read as a record of type 0 and length 0,
    // where Records() stops.
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    const quint32 streamSize = quint32(stream.size());
    // Fills the last sector without counting the filling in streamSize. A stream of 5000 bytes
    // gets 120 more and takes 10 sectors; one that already ends on a sector boundary gets none.
    stream.append(QByteArray((KSector - stream.size() % KSector) % KSector, '\0'));

    const quint32 streamSectors = quint32(stream.size() / KSector);
    const quint32 directorySector = streamSectors;
    quint32 fatSectors = 1;
    // A FAT sector holds 128 entries, and the FAT must also cover the directory sector and itself.
    // With 126 stream sectors one is enough (126 + 1 + 1 = 128); with 127 it takes two.
    while (fatSectors * (KSector / 4) < streamSectors + 1 + fatSectors)
        ++fatSectors;
    // The header has room for 109 FAT sector numbers; more would need DIFAT sectors.
    if (fatSectors > 109)
        throw std::runtime_error("compound file: stream too large for this writer");

    QByteArray header(KSector, '\0');
    header.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
    Put16(header, 24, 0x003E);
    Put16(header, 26, 0x0003);
    Put16(header, 28, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512 bytes, and 6 for mini sectors of 64.
    Put16(header, 30, 9);
    Put16(header, 32, 6);
    Put32(header, 44, fatSectors);
    Put32(header, 48, directorySector);
    Put32(header, 56, 4096);
    // Both the mini FAT and the DIFAT chain are empty.
    Put32(header, 60, KEndOfChain);
    Put32(header, 68, KEndOfChain);
    for (int i = 0; i < 109; ++i)
        Put32(header, 76 + 4 * i, i < int(fatSectors) ? directorySector + 1 + quint32(i) : KFreeSector);

    // Four entries fill the directory's single sector. The root's child is entry 1, the workbook
    // stream, which starts at sector 0.
    QByteArray directory = DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, KEndOfChain, 0) +
                           DirectoryEntry(QStringLiteral("Workbook"), 2, KNoStream, 0, streamSize) +
                           DirectoryEntry(QString(), 0, KNoStream, 0, 0) +
                           DirectoryEntry(QString(), 0, KNoStream, 0, 0);

    QByteArray fat(int(fatSectors) * KSector, '\0');
    // With 8 stream sectors, entries 0 to 6 point to the next sector, 7 ends the stream, 8 ends
    // the directory, 9 marks the FAT itself and the rest are free.
    for (quint32 i = 0; i < fatSectors * (KSector / 4); ++i) {
        quint32 value = KFreeSector;
        if (i + 1 < streamSectors)
            value = i + 1;
        else if (i + 1 == streamSectors || i == directorySector)
            value = KEndOfChain;
        else if (i > directorySector && i <= directorySector + fatSectors)
            value = KFatSector;
        Put32(fat, int(4 * i), value);
    }
    // The order must match the sector numbers given out above: stream from 0, then the directory,
    // then the FAT.
    return header + stream + directory + fat;
}

QByteArray BuildTextWorkbook(const QList<QStringList>& rows)
{
    QByteArray globals;
    globals += BiffRecord(0x0809, Bof(0x0005));
    globals += BiffRecord(0x0042, LittleEndian16(1200));
    // WINDOW1: position and size, flags, active sheet 0, first tab 0, one selected, ratio.
    globals += BiffRecord(0x003D, LittleEndian16(0) + LittleEndian16(0) + LittleEndian16(0x3000) +
                                      LittleEndian16(0x2000) + LittleEndian16(0x0038) + LittleEndian16(0) +
                                      LittleEndian16(0) + LittleEndian16(1) + LittleEndian16(0x0258));
    globals += BiffRecord(0x0022, LittleEndian16(0));
    // FONT: height 200, no attributes, colour index 0x7FFF, normal weight, name "Arial".
    const QByteArray font = LittleEndian16(200) + LittleEndian16(0) + LittleEndian16(0x7FFF) +
                            LittleEndian16(400) + LittleEndian16(0) + QByteArray(4, '\0') +
                            QByteArray("\x05\x00", 2) + QByteArray("Arial");
    for (int i = 0; i < 5; ++i)
        globals += BiffRecord(0x0031, font);
    // Fifteen style XFs and one cell XF (index 15), all with the General format.
    for (int i = 0; i < 16; ++i) {
        QByteArray xf(20, '\0');
        // 0xFFF5 marks a style XF without a parent, 0x0001 a locked cell XF whose parent is XF 0.
        Put16(xf, 4, i < 15 ? 0xFFF5 : 0x0001);
        globals += BiffRecord(0x00E0, xf);
    }
    const QByteArray sheetName = QByteArray("\x06\x00", 2) + QByteArray("Arkusz");
    // Kept because the sheet's offset is unknown until the globals are complete; a zero holds its
    // place until then.
    const int boundSheetAt = int(globals.size());
    globals += BiffRecord(0x0085, LittleEndian32(0) + QByteArray("\x00\x00", 2) + sheetName);
    globals += BiffRecord(0x000A, {});

    QByteArray sheet;
    sheet += BiffRecord(0x0809, Bof(0x0010));
    sheet += BiffRecord(0x0200, LittleEndian32(0) + LittleEndian32(quint32(rows.size())) + LittleEndian16(0) +
                                    LittleEndian16(10) + LittleEndian16(0));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            // An empty text writes no cell at all. The later cells of the row keep their columns,
            // since c still counts it.
            if (text.isEmpty())
                continue;
            // A LABEL cell holds its text itself, so no SST is needed. The length counts
            // characters, not bytes: "Nr" stores 2, followed by the flag and 4 bytes.
            sheet += BiffRecord(0x0204, LittleEndian16(quint16(r)) + LittleEndian16(quint16(c)) +
                                            LittleEndian16(15) + LittleEndian16(quint16(text.size())) +
                                            QByteArray(1, '\x01') + Utf16Chars(text));
        }
    }
    sheet += BiffRecord(0x000A, {});

    // The sheet's BOF follows the globals directly.
    Put32(globals, boundSheetAt + 4, quint32(globals.size()));
    return BuildCompoundFile(globals + sheet);
}

TCompoundFile::TCompoundFile(QByteArray bytes) : FBytes(std::move(bytes))
{
    if (FBytes.size() < KSector || !FBytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        throw std::runtime_error("compound file: no OLE2 header");
    if (qFromLittleEndian<quint16>(FBytes.constData() + 30) != 9)
        throw std::runtime_error("compound file: only 512-byte sectors are handled");
    const quint32 fatCount = Get32(FBytes, 44);
    if (fatCount > 109)
        throw std::runtime_error("compound file: DIFAT sectors are not handled");
    for (quint32 i = 0; i < fatCount; ++i)
        FFatSectors.push_back(Get32(FBytes, 76 + 4 * i));

    // Looks up the sector that follows in a chain. It needs FFatSectors, so the list is filled
    // first.
    auto next = [this](quint32 sector) { return Get32(FBytes, FatEntryOffset(sector)); };
    // Directory: find the workbook stream.
    quint32 start = KEndOfChain;
    // The guard ends the walk when a damaged directory chain loops.
    for (quint32 sector = Get32(FBytes, 48), guard = 0; sector < KFatSector && guard < 10000;
         sector = next(sector), ++guard) {
        const qint64 base = KSector + qint64(sector) * KSector;
        for (int e = 0; e < KSector / 128; ++e) {
            const qint64 entry = base + e * 128;
            if (entry + 128 > FBytes.size())
                break;
            // The stored length is in bytes with the terminator, so 18 gives 18 / 2 - 1 = 8
            // characters. The qMax keeps an unused entry's 0 from becoming -1.
            const QString name = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(FBytes.constData() + entry),
                qMax(0, qFromLittleEndian<quint16>(FBytes.constData() + entry + 64) / 2 - 1));
            if (FBytes[entry + 66] == 2 &&
                (name == QLatin1String("Workbook") || name == QLatin1String("Book"))) {
                start = Get32(FBytes, entry + 116);
                FStreamSize = Get32(FBytes, entry + 120);
            }
        }
    }
    // A stream under 4096 bytes would lie in the mini stream, which is not read here.
    if (start == KEndOfChain || FStreamSize < 4096)
        throw std::runtime_error("compound file: no workbook stream in regular sectors");
    for (quint32 sector = start; sector < KFatSector; sector = next(sector)) {
        FSectors.push_back(sector);
        // A chain cannot have more sectors than the file holds, so a longer one must repeat
        // itself.
        if (FSectors.size() > size_t(FBytes.size() / KSector))
            throw std::runtime_error("compound file: sector chain loops");
    }
    if (qint64(FSectors.size()) * KSector < FStreamSize)
        throw std::runtime_error("compound file: stream chain too short");
}

// With a chain of 7, 4, 9, stream offset 1300 is byte 276 of the third sector: 512 + 9 * 512 + 276
// = 5396. The limit is the end of the chain, not the stream size, so the filling of the last
// sector can be reached too.
qint64 TCompoundFile::FileOffset(qint64 streamOffset) const
{
    if (streamOffset < 0 || streamOffset >= qint64(FSectors.size()) * KSector)
        throw std::runtime_error("compound file: stream offset out of range");
    return KSector + qint64(FSectors[size_t(streamOffset / KSector)]) * KSector + streamOffset % KSector;
}

// Each FAT sector covers 128 sectors: the entry of sector 300 is in the third one (300 / 128 = 2),
// at byte 4 * 44 = 176.
qint64 TCompoundFile::FatEntryOffset(quint32 sector) const
{
    const quint32 fatIndex = sector / (KSector / 4);
    if (fatIndex >= FFatSectors.size())
        throw std::runtime_error("compound file: sector outside the FAT");
    return KSector + qint64(FFatSectors[fatIndex]) * KSector + 4 * (sector % (KSector / 4));
}

quint8 TCompoundFile::StreamByte(qint64 streamOffset) const
{
    return quint8(FBytes[FileOffset(streamOffset)]);
}

// Put together from single bytes, because two neighbours in the stream may lie in sectors far
// apart in the file.
quint16 TCompoundFile::StreamU16(qint64 streamOffset) const
{
    return quint16(StreamByte(streamOffset) | StreamByte(streamOffset + 1) << 8);
}

quint32 TCompoundFile::StreamU32(qint64 streamOffset) const
{
    return quint32(StreamU16(streamOffset)) | quint32(StreamU16(streamOffset + 2)) << 16;
}

// Maps each byte on its own, so a patch may cross a sector boundary. It overwrites and never
// inserts, which keeps all other offsets valid.
void TCompoundFile::PatchStream(qint64 streamOffset, const QByteArray& bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        FBytes[FileOffset(streamOffset + i)] = bytes[i];
}

void TCompoundFile::PatchStreamU16(qint64 streamOffset, quint16 value)
{
    PatchStream(streamOffset, LittleEndian16(value));
}

void TCompoundFile::PatchStreamU32(qint64 streamOffset, quint32 value)
{
    PatchStream(streamOffset, LittleEndian32(value));
}

// Takes a position in the file, not in the stream, such as one from FatEntryOffset; all four bytes
// must lie within the file.
void TCompoundFile::PatchFileU32(qint64 fileOffset, quint32 value)
{
    Put32(FBytes, int(fileOffset), value);
}

// Walks the current bytes on each call, so earlier patches show up. Offset is that of the record's
// header and Length leaves out its 4 bytes. The walk passes through EOF records into the sheets
// and stops at a zero header, the padding.
std::vector<TCompoundFile::TRecord> TCompoundFile::Records() const
{
    std::vector<TRecord> records;
    qint64 offset = 0;
    while (offset + 4 <= FStreamSize) {
        TRecord record{StreamU16(offset), offset, StreamU16(offset + 2)};
        if (record.Type == 0 && record.Length == 0)
            break;
        records.push_back(record);
        offset += 4 + record.Length;
    }
    return records;
}

// The start is inclusive, so a search for the next record passes the last offset plus 1. Not
// finding one throws, so callers can use the result unchecked.
TCompoundFile::TRecord TCompoundFile::FindRecord(quint16 type, qint64 from) const
{
    for (const TRecord& record : Records())
        if (record.Type == type && record.Offset >= from)
            return record;
    throw std::runtime_error("compound file: record not found");
}
