/*
 * Turns numbers, texts and cell values into the bytes of an .xls workbook, so that tests can state
 * their input in code. The layers nest: little-endian numbers form record bodies, records form a
 * stream of globals and sheet substreams, and the stream can be wrapped in a compound file of
 * 512-byte sectors. The functions share no state: they return new bytes, which the caller joins in
 * file order. Values are written as given, so damaged input can be built as well.
 */
#include "XlsBytes.h"

#include <cstring>

QByteArray U16(quint16 value)
{
    QByteArray out;
    out.append(char(value & 0xFF)).append(char(value >> 8));
    return out;
}

QByteArray U32(quint32 value)
{
    return U16(quint16(value & 0xFFFF)) + U16(quint16(value >> 16));
}

QByteArray F64(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(quint32(bits & 0xFFFFFFFFu)) + U32(quint32(bits >> 32));
}

// The length field counts the data without this four-byte header. It has 16 bits and nothing is
// split here, so the caller cuts long data into a record and its CONTINUE records.
QByteArray Record(quint16 code, const QByteArray& data)
{
    return U16(code) + U16(quint16(data.size())) + data;
}

QByteArray Bof(quint16 type, int biff)
{
    if (biff == 8)
        return Record(0x0809, U16(0x0600) + U16(type) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(0x0006));
    return Record(0x0809, U16(0x0500) + U16(type) + U16(0x0DBB) + U16(0x07CC));
}

QByteArray Eof()
{
    return Record(0x000A, {});
}

// The count is in UTF-16 units. Narrow text keeps the low byte of each unit, so a character above
// U+00FF needs wide: "ł" (0x0142) would come out as 0x42, the letter B.
QByteArray Biff8Text(const QString& text, bool wide)
{
    QByteArray out = U16(quint16(text.size()));
    out.append(char(wide ? 1 : 0));
    for (const QChar c : text) {
        if (wide)
            out += U16(c.unicode());
        else
            out.append(char(c.unicode()));
    }
    return out;
}

static QByteArray CellHead(int row0, int column0, quint16 xf)
{
    return U16(quint16(row0)) + U16(quint16(column0)) + U16(xf);
}

QByteArray LabelSst(int row0, int column0, quint32 index, quint16 xf)
{
    return Record(0x00FD, CellHead(row0, column0, xf) + U32(index));
}

QByteArray Number(int row0, int column0, double value, quint16 xf)
{
    return Record(0x0203, CellHead(row0, column0, xf) + F64(value));
}

QByteArray Label(int row0, int column0, const QString& text, bool wide)
{
    return Record(0x0204, CellHead(row0, column0, 0) + Biff8Text(text, wide));
}

QByteArray BuildStream(const QByteArray& globals, const QList<TBiffSheet>& sheets, int biff)
{
    QList<QByteArray> names;
    qsizetype globalsSize = Bof(0x0005, biff).size() + globals.size() + Eof().size();
    for (const TBiffSheet& sheet : sheets) {
        QByteArray name;
        if (biff == 8) {
            name = Biff8Text(sheet.Name, true).mid(1); // 8-bit count, flags, characters
            name[0] = char(sheet.Name.size());
        } else {
            name.append(char(sheet.Name.size())).append(sheet.Name.toLatin1());
        }
        names.append(name);
        globalsSize += 4 + 6 + name.size();
    }
    QByteArray bodies;
    QByteArray boundSheets;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const TBiffSheet& sheet = sheets[i];
        // Counted from the start of the stream, so the size of the whole globals part must be
        // known before the first BOUNDSHEET is written. With no extra globals and one BIFF8 sheet
        // "A" it is 20 + 4 + (4 + 6 + 4) = 38.
        const quint32 offset = quint32(globalsSize + bodies.size());
        boundSheets +=
            Record(0x0085, U32(offset) + QByteArray(1, 0) + QByteArray(1, char(sheet.Kind)) + names[i]);
        const quint16 type = sheet.Kind == 2 ? 0x0020 : sheet.Kind == 1 ? 0x0040 : 0x0010;
        if (sheet.WithBof)
            bodies += Bof(type, biff);
        bodies += sheet.Records;
        if (sheet.WithEof)
            bodies += Eof();
    }
    return Bof(0x0005, biff) + globals + boundSheets + Eof() + bodies;
}

QByteArray BuildCompoundFile(const QByteArray& stream, const QString& name, bool scattered)
{
    const quint32 endOfChain = 0xFFFFFFFE;
    const quint32 freeSector = 0xFFFFFFFF;
    const quint32 fatSector = 0xFFFFFFFD;
    QByteArray data = stream;
    if (data.size() < 4096)
        data.append(QByteArray(4096 - data.size(), 0));
    const quint32 dataSectors = quint32((data.size() + 511) / 512);
    data.append(QByteArray(qsizetype(dataSectors) * 512 - data.size(), 0));
    // Where the stream's sector k lies among the data sectors: in order, or in runs of four
    // whose order is reversed.
    auto place = [&](quint32 k) {
        const quint32 block = k / 4;
        const quint32 blocks = (dataSectors + 3) / 4;
        // A short last run would be moved past the end, so such counts stay in order. With eight
        // sectors, 0 to 3 go to places 4 to 7, and 4 to 7 go to 0 to 3.
        if (!scattered || dataSectors % 4 != 0)
            return k;
        return (blocks - 1 - block) * 4 + k % 4;
    };
    QByteArray placed(data.size(), 0);
    for (quint32 k = 0; k < dataSectors; ++k)
        placed.replace(qsizetype(place(k)) * 512, 512, data.mid(qsizetype(k) * 512, 512));
    // A table sector holds 128 entries and must cover the table itself, the directory and the
    // data: 8 data sectors need one, 127 need two, since 1 + 1 + 127 exceeds 128.
    quint32 fatSectors = 1;
    while (fatSectors * 128 < fatSectors + 1 + dataSectors)
        ++fatSectors;

    QByteArray header;
    header += QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(16, 0);
    header += U16(0x003E) + U16(0x0003) + U16(0xFFFE) + U16(9) + U16(6) + QByteArray(6, 0);
    header += U32(0) + U32(fatSectors) + U32(fatSectors) + U32(0) + U32(4096) + U32(endOfChain) + U32(0) +
              U32(endOfChain) + U32(0);
    for (quint32 i = 0; i < 109; ++i)
        header += U32(i < fatSectors ? i : freeSector);

    QByteArray fat;
    for (quint32 i = 0; i < fatSectors; ++i)
        fat += U32(fatSector);
    fat += U32(endOfChain); // the directory
    const quint32 first = fatSectors + 1;
    QByteArray chain(qsizetype(dataSectors) * 4, 0);
    // The entry at a sector's place holds the number of the sector that follows it in the stream,
    // not in the file.
    for (quint32 k = 0; k < dataSectors; ++k)
        chain.replace(qsizetype(place(k)) * 4, 4,
                      U32(k + 1 < dataSectors ? first + place(k + 1) : endOfChain));
    fat += chain;
    while (fat.size() < qsizetype(fatSectors) * 512)
        fat += U32(freeSector);

    auto entry = [](const QString& entryName, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (const QChar c : entryName)
            e += U16(c.unicode());
        e += U16(0);
        e.append(QByteArray(64 - e.size(), 0));
        e += U16(quint16(2 * (entryName.size() + 1)));
        e.append(char(type)).append(char(1));
        e += U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + U32(child);
        e.append(QByteArray(16 + 4 + 16, 0));
        e += U32(start) + U32(size) + U32(0);
        return e;
    };
    QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, endOfChain, 0);
    // The size is never given below 4096, because a smaller stream would be looked up in the mini
    // stream, and the root entry has none.
    directory += entry(name, 2, 0xFFFFFFFF, first + place(0), quint32(qMax<qsizetype>(stream.size(), 4096)));
    for (int i = 0; i < 2; ++i) { // unused entries: no name, no siblings, no child
        QByteArray unused(128, 0);
        unused.replace(0x44, 12, QByteArray(12, char(0xFF)));
        directory += unused;
    }
    return header + fat + directory + placed;
}
