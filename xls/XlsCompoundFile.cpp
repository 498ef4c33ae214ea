/*
 * Extracts one named stream from an OLE2 compound file that is held in memory or reached through a
 * read callback. The header gives the sector size and the start of the tables, the allocation
 * table turns a first sector into a chain of sectors, and the directory gives the start and size
 * of each stream, so the stages have to run in that order. Chains are followed and checked for
 * loops first, and their sectors are read afterwards. Damage is reported by raising TImportError.
 * The returned bytes may point straight into the caller's memory, which must then outlive them.
 */
#include "xls/XlsCompoundFile.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsMemory.h"

#include <cstring>
#include <vector>

namespace {

// Larger values are markers such as the two below, not places in the file.
constexpr quint32 MaxRegularSector = 0xFFFFFFFA;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;
// The same bits as FreeSector, but here they mean that a directory entry has no neighbour or
// child.
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int DirectoryEntrySize = 128;

// The reason goes into the message as it is, so callers escape the names they put into it.
[[noreturn]] void RaiseDamaged(const QString& reason)
{
    throw TImportError(QStringLiteral("Plik nie jest skoroszytem .xls: %1").arg(reason));
}

// The bytes go through quint8 because plain char may be signed, and 0x80 would then spread ones
// into the upper bits.
quint16 U16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 U32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

// Left, Right and Child are indexes into FEntries. For a stream, Start is a sector of FFat or a
// minisector of FMiniFat, depending on how Size compares with the cutoff.
struct TDirectoryEntry
{
    QString Name;
    quint8 Type = 0; // 1 storage, 2 stream, 5 root
    quint32 Left = NoStream;
    quint32 Right = NoStream;
    quint32 Child = NoStream;
    quint32 Start = 0;
    quint64 Size = 0;
};

class TCompoundFile
{
public:
    explicit TCompoundFile(const TCompoundFileSource& source) : FSource(source) {}

    void ReadHeader();
    void ReadFat();
    void ReadDirectory();
    QByteArray FindStream(const QStringList& names, QString* streamName);

private:
    // The sectors of the chain that starts at first, in order; raises on a loop, a free
    // sector or a sector number outside the table.
    std::vector<quint32> Chain(const std::vector<quint32>& table, quint32 first, const QString& what) const;
    // The first bytes of a chain of regular sectors (all of them when bytes is negative);
    // a sector that the file does not hold in full raises.
    QByteArray ReadSectors(const std::vector<quint32>& chain, const QString& what,
                           qsizetype bytes = -1) const;
    void ReadMiniStream();
    QByteArray ReadStream(const TDirectoryEntry& entry);

    const TCompoundFileSource& FSource;
    char FHeader[512] = {};
    quint32 FSectorSize = 512;
    quint32 FMiniSectorSize = 64;
    quint32 FMiniCutoff = 4096;
    quint32 FFirstDirectorySector = 0;
    quint32 FFirstMiniFatSector = EndOfChain;
    quint32 FMiniFatSectors = 0;
    quint32 FFirstDifatSector = EndOfChain;
    quint32 FDifatSectors = 0;
    quint32 FFatSectors = 0;
    quint32 FSectorCount = 0; // sectors the file holds, the last one possibly short
    std::vector<quint32> FFat;
    std::vector<quint32> FMiniFat;
    std::vector<TDirectoryEntry> FEntries;
    QByteArray FMiniStream;
};

void TCompoundFile::ReadHeader()
{
    static const char Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // A shorter file is still read and compared, so that a file of another kind is reported as
    // such before its length is complained about.
    const qint64 start = qMin<qint64>(FSource.Size, 512);
    if (!FSource.Read(0, FHeader, start))
        RaiseDamaged(QStringLiteral("nie można odczytać nagłówka pliku"));
    if (start < 8 || std::memcmp(FHeader, Signature, 8) != 0)
        RaiseDamaged(QStringLiteral("brak nagłówka pliku złożonego OLE2"));
    if (FSource.Size < 512)
        RaiseDamaged(QStringLiteral("plik jest obcięty (%1 bajtów, mniej niż nagłówek pliku złożonego)")
                         .arg(FSource.Size));
    const char* h = FHeader;
    // The byte-order mark at 0x1C is not checked: some writers get it wrong, and every
    // compound file is little-endian all the same.
    const quint16 sectorShift = U16(h + 0x1E);
    const quint16 miniShift = U16(h + 0x20);
    if (sectorShift != 9 && sectorShift != 12)
        RaiseDamaged(QStringLiteral("nieprawidłowy rozmiar sektora (2^%1)").arg(sectorShift));
    if (miniShift != 6)
        RaiseDamaged(QStringLiteral("nieprawidłowy rozmiar minisektora (2^%1)").arg(miniShift));
    FSectorSize = 1u << sectorShift;
    FMiniSectorSize = 1u << miniShift;
    FFatSectors = U32(h + 0x2C);
    FFirstDirectorySector = U32(h + 0x30);
    FMiniCutoff = U32(h + 0x38);
    FFirstMiniFatSector = U32(h + 0x3C);
    FMiniFatSectors = U32(h + 0x40);
    FFirstDifatSector = U32(h + 0x44);
    FDifatSectors = U32(h + 0x48);
    // The header takes the first sector's room even with 4096-byte sectors.
    const quint64 body = quint64(FSource.Size) > FSectorSize ? quint64(FSource.Size) - FSectorSize : 0;
    // Rounded up, so a short last sector counts: a file of 1300 bytes with 512-byte sectors has a
    // body of 788 bytes and thus 2 sectors.
    FSectorCount = quint32((body + FSectorSize - 1) / FSectorSize);
    if (FSectorCount == 0)
        RaiseDamaged(QStringLiteral("plik złożony nie zawiera żadnego sektora"));
}

// Collects the sector numbers of the allocation table and joins those sectors into FFat, where
// entry n holds the sector that follows sector n in its chain.
void TCompoundFile::ReadFat()
{
    // The sectors of the allocation table: 109 in the header, the rest in the DIFAT chain.
    const quint32 perSector = FSectorSize / 4;
    const char* h = FHeader;
    if (FFatSectors > FSectorCount && FDifatSectors == 0 && FFirstDifatSector >= MaxRegularSector) {
        // A count that no file of this size can hold, and no DIFAT chain: the table is made of
        // the sectors that the header lists, up to the first free entry.
        quint32 listed = 0;
        while (listed < 109 && U32(h + 0x4C + 4 * listed) < FSectorCount)
            ++listed;
        if (listed > 0)
            FFatSectors = listed;
    }
    if (FFatSectors > FSectorCount)
        RaiseDamaged(QStringLiteral("tablica alokacji deklaruje %1 sektorów, a plik ma %2")
                         .arg(FFatSectors)
                         .arg(FSectorCount));
    std::vector<quint32> fatSectors;
    fatSectors.reserve(FFatSectors);
    for (int i = 0; i < 109 && fatSectors.size() < FFatSectors; ++i)
        fatSectors.push_back(U32(h + 0x4C + 4 * i));

    std::vector<bool> seenDifat(FSectorCount, false);
    quint32 difat = FFirstDifatSector;
    while (fatSectors.size() < FFatSectors) {
        if (difat >= FSectorCount)
            RaiseDamaged(QStringLiteral("łańcuch DIFAT jest przerwany lub wskazuje poza plik"));
        if (seenDifat[difat])
            RaiseDamaged(QStringLiteral("łańcuch DIFAT tworzy pętlę"));
        seenDifat[difat] = true;
        const QByteArray sector = ReadSectors({difat}, QStringLiteral("DIFAT"));
        // The last number in a DIFAT sector is the next sector of the DIFAT chain, so a 512-byte
        // sector lists 127 table sectors, not 128.
        for (quint32 i = 0; i + 1 < perSector && fatSectors.size() < FFatSectors; ++i)
            fatSectors.push_back(U32(sector.constData() + 4 * i));
        difat = U32(sector.constData() + 4 * (perSector - 1));
    }

    // The order of the list matters: with 128 numbers per sector, entry 130 is the third number in
    // the second listed sector.
    const QByteArray table = ReadSectors(fatSectors, QStringLiteral("tablicy alokacji"));
    FFat.resize(size_t(table.size()) / 4);
    for (size_t i = 0; i < FFat.size(); ++i)
        FFat[i] = U32(table.constData() + 4 * i);
}

std::vector<quint32> TCompoundFile::Chain(const std::vector<quint32>& table, quint32 first,
                                          const QString& what) const
{
    std::vector<quint32> chain;
    std::vector<bool> seen(table.size(), false);
    for (quint32 sector = first; sector != EndOfChain;) {
        // Tested before seen and table are indexed. Markers fail here as well, apart from the end
        // marker, which stops the loop.
        if (sector > MaxRegularSector || sector >= table.size()) {
            if (sector == FreeSector && chain.empty())
                break; // an empty stream may start nowhere
            RaiseDamaged(
                QStringLiteral("łańcuch sektorów %1 wskazuje poza plik (sektor %2)").arg(what).arg(sector));
        }
        // A repeated sector would keep the loop going for ever; this also limits the chain to the
        // size of the table.
        if (seen[sector])
            RaiseDamaged(QStringLiteral("łańcuch sektorów %1 tworzy pętlę").arg(what));
        seen[sector] = true;
        chain.push_back(sector);
        sector = table[sector];
    }
    return chain;
}

// Checks every sector that is needed before reading any, then copies or hands out the bytes.
// Asking for more than the chain holds gives fewer bytes, which the caller has to check.
QByteArray TCompoundFile::ReadSectors(const std::vector<quint32>& chain, const QString& what,
                                      qsizetype bytes) const
{
    const qsizetype total = qsizetype(chain.size()) * FSectorSize;
    const qsizetype wanted = bytes < 0 ? total : qMin(bytes, total);
    // Sectors after the last wanted byte are not looked at: 1300 bytes need 3 sectors of 512, with
    // 276 bytes from the third.
    const qsizetype sectors = (wanted + FSectorSize - 1) / FSectorSize;
    bool contiguous = true;
    for (qsizetype i = 0; i < sectors; ++i) {
        const quint32 sector = chain[size_t(i)];
        // Sector 0 lies after the header's room, at 512 or 4096. For the highest number the sum
        // wraps to 0, but the count test below refuses that number first.
        const qsizetype offset = qsizetype(sector + 1) * FSectorSize;
        const qsizetype part = qMin<qsizetype>(FSectorSize, wanted - i * FSectorSize);
        if (sector >= FSectorCount || offset + part > FSource.Size)
            RaiseDamaged(QStringLiteral("plik jest obcięty: sektor %1 %2 leży poza końcem pliku")
                             .arg(sector)
                             .arg(what));
        contiguous = contiguous && (i == 0 || sector == chain[size_t(i - 1)] + 1);
    }
    if (sectors == 0)
        return {};
    // Sectors that follow one another are handed out in place, without a copy, when the
    // file is in memory; otherwise each run of consecutive sectors is read at once.
    if (contiguous && FSource.Data)
        return QByteArray::fromRawData(FSource.Data + qsizetype(chain[0] + 1) * FSectorSize, wanted);
    QByteArray data(wanted, Qt::Uninitialized);
    AdviseHugePages(data.data(), size_t(wanted));
    for (qsizetype i = 0; i < sectors;) {
        qsizetype run = 1;
        // A chain of 5, 6, 7, 12 takes two reads, one for 5 to 7 and one for 12.
        while (i + run < sectors && chain[size_t(i + run)] == chain[size_t(i)] + run)
            ++run;
        const qsizetype part = qMin<qsizetype>(run * FSectorSize, wanted - i * FSectorSize);
        if (!FSource.Read(qsizetype(chain[size_t(i)] + 1) * FSectorSize, data.data() + i * FSectorSize, part))
            RaiseDamaged(QStringLiteral("nie można odczytać sektora %1 %2").arg(chain[size_t(i)]).arg(what));
        i += run;
    }
    return data;
}

void TCompoundFile::ReadDirectory()
{
    const QByteArray directory = ReadSectors(Chain(FFat, FFirstDirectorySector, QStringLiteral("katalogu")),
                                             QStringLiteral("katalogu"));
    const qsizetype count = directory.size() / DirectoryEntrySize;
    if (count == 0)
        RaiseDamaged(QStringLiteral("katalog pliku złożonego jest pusty"));
    FEntries.resize(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const char* p = directory.constData() + i * DirectoryEntrySize;
        TDirectoryEntry& entry = FEntries[size_t(i)];
        const quint16 nameBytes = U16(p + 0x40);
        // The stored length is in bytes and includes the closing zero: 18 bytes make 8 characters.
        // The bounds keep a length of 0 or an oversized one within the 64 bytes of the name field.
        const int units = qBound(0, int(nameBytes) / 2 - 1, 31);
        entry.Name.resize(units);
        for (int k = 0; k < units; ++k)
            entry.Name[k] = QChar(U16(p + 2 * k));
        entry.Type = quint8(p[0x42]);
        entry.Left = U32(p + 0x44);
        entry.Right = U32(p + 0x48);
        entry.Child = U32(p + 0x4C);
        entry.Start = U32(p + 0x74);
        // Version 3 files keep garbage in the high half of the size.
        entry.Size = FSectorSize == 512 ? U32(p + 0x78) : U32(p + 0x78) | quint64(U32(p + 0x7C)) << 32;
    }
    // FindStream and ReadMiniStream take entry 0 to be the root without checking again.
    if (FEntries[0].Type != 5)
        RaiseDamaged(QStringLiteral("katalog pliku złożonego nie zaczyna się od korzenia"));
}

// Loads the mini stream, which the root entry describes as an ordinary chain in FFat, and the
// table that chains its minisectors. When either one is missing its field stays empty, and a small
// stream with content then raises in ReadStream.
void TCompoundFile::ReadMiniStream()
{
    const TDirectoryEntry& root = FEntries[0];
    if (root.Size == 0 || root.Start == EndOfChain)
        return;
    const std::vector<quint32> chain = Chain(FFat, root.Start, QStringLiteral("ministrumienia"));
    if (root.Size > quint64(chain.size()) * FSectorSize)
        RaiseDamaged(QStringLiteral("ministrumień jest krótszy, niż deklaruje katalog"));
    FMiniStream = ReadSectors(chain, QStringLiteral("ministrumienia"), qsizetype(root.Size));

    if (FMiniFatSectors == 0 || FFirstMiniFatSector == EndOfChain)
        return;
    const QByteArray table = ReadSectors(Chain(FFat, FFirstMiniFatSector, QStringLiteral("minitablicy")),
                                         QStringLiteral("minitablicy"));
    FMiniFat.resize(size_t(table.size()) / 4);
    for (size_t i = 0; i < FMiniFat.size(); ++i)
        FMiniFat[i] = U32(table.constData() + 4 * i);
}

QByteArray TCompoundFile::ReadStream(const TDirectoryEntry& entry)
{
    // No stream can be larger than its file; refusing it here keeps the cast below in range.
    if (entry.Size > quint64(FSource.Size))
        RaiseDamaged(QStringLiteral("strumień %1 deklaruje %2 bajtów, więcej niż ma cały plik (%3)")
                         .arg(EscapeHtml(entry.Name))
                         .arg(entry.Size)
                         .arg(FSource.Size));
    const qsizetype size = qsizetype(entry.Size);
    QByteArray data;
    // With a cutoff of 4096, a stream of 4095 bytes is small and one of 4096 is read through FFat.
    if (entry.Size < FMiniCutoff) {
        // Small streams live in the mini stream, read only when one is wanted.
        ReadMiniStream();
        const std::vector<quint32> chain = Chain(FMiniFat, entry.Start, QStringLiteral("ministrumienia"));
        data.reserve(qsizetype(chain.size()) * FMiniSectorSize);
        for (const quint32 sector : chain) {
            // Minisectors have no header before them: number 3 starts at byte 192 of the mini
            // stream, not at 256.
            const qsizetype offset = qsizetype(sector) * FMiniSectorSize;
            if (offset + FMiniSectorSize > FMiniStream.size())
                RaiseDamaged(QStringLiteral("minisektor %1 leży poza ministrumieniem").arg(sector));
            data.append(FMiniStream.constData() + offset, FMiniSectorSize);
        }
    } else {
        const std::vector<quint32> chain = Chain(FFat, entry.Start, QStringLiteral("strumienia"));
        data = ReadSectors(chain, QStringLiteral("strumienia"), size);
    }
    if (data.size() < size)
        RaiseDamaged(QStringLiteral("strumień %1 jest krótszy, niż deklaruje katalog (%2 z %3 bajtów)")
                         .arg(EscapeHtml(entry.Name))
                         .arg(data.size())
                         .arg(size));
    // Whole minisectors were appended, so 100 bytes arrive as 128 and are cut here.
    data.truncate(size);
    return data;
}

// Lists the entries directly below the root and then tries the names in order, so the first name
// wins wherever its entry lies in the tree. Child is followed for the root alone, hence a stream
// inside a storage is not found.
QByteArray TCompoundFile::FindStream(const QStringList& names, QString* streamName)
{
    // The root's children form a tree through their left and right siblings.
    std::vector<quint32> children;
    std::vector<bool> seen(FEntries.size(), false);
    std::vector<quint32> pending = {FEntries[0].Child};
    while (!pending.empty()) {
        const quint32 index = pending.back();
        pending.pop_back();
        if (index == NoStream)
            continue;
        if (index >= FEntries.size() || seen[index])
            RaiseDamaged(QStringLiteral("drzewo katalogu pliku złożonego jest uszkodzone"));
        seen[index] = true;
        children.push_back(index);
        pending.push_back(FEntries[index].Right);
        pending.push_back(FEntries[index].Left);
    }

    for (const QString& name : names) {
        for (const quint32 index : children) {
            const TDirectoryEntry& entry = FEntries[index];
            if (entry.Name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (entry.Type != 2)
                RaiseDamaged(QStringLiteral("%1 jest katalogiem, a nie strumieniem").arg(EscapeHtml(name)));
            if (streamName)
                *streamName = entry.Name;
            return ReadStream(entry);
        }
    }
    RaiseDamaged(QStringLiteral("plik złożony nie zawiera strumienia %1")
                     .arg(EscapeHtml(names.join(QStringLiteral(" ani ")))));
}

} // namespace

// Wraps the bytes in a source and sets Data, which lets ReadSectors return a view without copying.
// The result can therefore point into file, whose buffer has to stay alive and unchanged while it
// is used.
QByteArray ReadCompoundFileStream(const QByteArray& file, const QStringList& names, QString* streamName)
{
    TCompoundFileSource source;
    source.Size = file.size();
    source.Data = file.constData();
    source.Read = [&file](qint64 offset, char* out, qint64 size) {
        // The offset is subtracted from the file size rather than added to size, a sum that could
        // overflow.
        if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset)
            return false;
        std::memcpy(out, file.constData() + offset, size_t(size));
        return true;
    };
    return ReadCompoundFileStream(source, names, streamName);
}

QByteArray ReadCompoundFileStream(const TCompoundFileSource& source, const QStringList& names,
                                  QString* streamName)
{
    TCompoundFile compound(source);
    compound.ReadHeader();
    compound.ReadFat();
    compound.ReadDirectory();
    return compound.FindStream(names, streamName);
}
