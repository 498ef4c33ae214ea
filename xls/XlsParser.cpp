// The BIFF5/7 and BIFF8 records of a workbook stream: the globals, then the active sheet.

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsMemory.h"
#include "xls/XlsWorkbookImpl.h"

#include <algorithm>
#include <cstring>

namespace {

enum : quint16
{
    rcFormula = 0x0006,
    rcFormula3 = 0x0206, // the FORMULA codes of BIFF3 and BIFF4, which some writers still use
    rcFormula4 = 0x0406,
    rcEof = 0x000A,
    rcNote = 0x001C,
    rcDateMode = 0x0022,
    rcFilePass = 0x002F,
    rcContinue = 0x003C,
    rcWindow1 = 0x003D,
    rcCodepage = 0x0042,
    rcFont = 0x0031,
    rcObj = 0x005D,
    rcBoundSheet = 0x0085,
    rcMulRk = 0x00BD,
    rcMulBlank = 0x00BE,
    rcRString = 0x00D6,
    rcXf = 0x00E0,
    rcSst = 0x00FC,
    rcLabelSst = 0x00FD,
    rcTxo = 0x01B6,
    rcBlank = 0x0201,
    rcNumber = 0x0203,
    rcLabel = 0x0204,
    rcBoolErr = 0x0205,
    rcString = 0x0207,
    rcRk = 0x027E,
    rcFormat = 0x041E,
    rcBof = 0x0809,
};

[[noreturn]] void Damaged(const QString& reason)
{
    throw TImportError(QStringLiteral("Skoroszyt .xls jest uszkodzony: %1").arg(reason));
}

QString Hex(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

inline quint16 U16(const uchar* p)
{
    return quint16(p[0] | p[1] << 8);
}

inline quint32 U32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

inline double F64(const uchar* p)
{
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double RkValue(quint32 rk)
{
    double value;
    if (rk & 2) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    if (rk & 1)
        value /= 100;
    return value;
}

struct TRecord
{
    quint16 Code = 0;
    quint16 Length = 0;
    qsizetype Offset = 0; // of the record's data in the stream
    const uchar* Data = nullptr;
};

// Walks the records of the stream from a position. Every record lies inside the stream.
class TRecordReader
{
public:
    TRecordReader(const QByteArray& stream, qsizetype position)
        : FData(reinterpret_cast<const uchar*>(stream.constData())), FSize(stream.size()), FPos(position)
    {
    }

    // The next record; false at the end of the stream.
    bool Next(TRecord& record)
    {
        if (FSize - FPos < 4)
            return false;
        record.Code = U16(FData + FPos);
        record.Length = U16(FData + FPos + 2);
        record.Offset = FPos + 4;
        if (record.Length > FSize - record.Offset)
            Damaged(QStringLiteral("rekord %1 na pozycji %2 ma %3 bajtów, a do końca strumienia zostało %4")
                        .arg(Hex(record.Code))
                        .arg(FPos)
                        .arg(record.Length)
                        .arg(FSize - record.Offset));
        record.Data = FData + record.Offset;
        FPos = record.Offset + record.Length;
        return true;
    }

    // The code of the next record without moving; false at the end of the stream.
    bool PeekCode(quint16& code) const
    {
        if (FSize - FPos < 4)
            return false;
        code = U16(FData + FPos);
        return true;
    }

private:
    const uchar* FData;
    qsizetype FSize;
    qsizetype FPos;
};

struct TSegment
{
    const uchar* Data;
    qsizetype Length;
};

QString CellName(quint32 row0, quint32 column0)
{
    QString letters;
    quint32 n = column0 + 1;
    while (n > 0) {
        letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return letters + QString::number(row0 + 1);
}

// What is being read, for the message when it is damaged; rendered only then, so that
// reading a cell allocates nothing for it.
struct TWhat
{
    const char* Text;
    qint64 Number = -1;  // " nr N"
    qint64 CellKey = -1; // " komórki A1"

    QString Render() const
    {
        QString text = QString::fromUtf8(Text);
        if (Number >= 0)
            text += QStringLiteral(" nr %1").arg(Number);
        if (CellKey >= 0)
            text += QStringLiteral(" komórki ") + CellName(quint32(CellKey >> 16), quint32(CellKey & 0xFFFF));
        return text;
    }
};

// Reads a record and its CONTINUE records as one run of bytes. Characters of a string that
// break across a CONTINUE record start again with a flag byte that says their width.
class TSegmentReader
{
public:
    TSegmentReader(const std::vector<TSegment>& segments, const TWhat& what)
        : FSegments(segments), FWhat(what)
    {
    }

    void Start(size_t segment, qsizetype position)
    {
        FIndex = segment;
        FPos = position;
    }

    bool AtEnd()
    {
        while (FIndex < FSegments.size() && FPos >= FSegments[FIndex].Length) {
            ++FIndex;
            FPos = 0;
        }
        return FIndex >= FSegments.size();
    }

    quint8 Byte()
    {
        if (AtEnd())
            Short();
        return FSegments[FIndex].Data[FPos++];
    }

    quint16 Word()
    {
        const quint16 low = Byte();
        return quint16(low | Byte() << 8);
    }

    quint32 DWord()
    {
        const quint32 low = Word();
        return low | quint32(Word()) << 16;
    }

    void Skip(quint64 count)
    {
        while (count > 0) {
            if (AtEnd())
                Short();
            const quint64 available = quint64(FSegments[FIndex].Length - FPos);
            const quint64 step = std::min(available, count);
            FPos += qsizetype(step);
            count -= step;
        }
    }

    // count characters, 16-bit when wide; a new segment re-reads the width from its flag byte.
    QString Chars(quint32 count, bool wide)
    {
        QString text(qsizetype(count), Qt::Uninitialized);
        CharsInto(reinterpret_cast<char16_t*>(text.data()), count, wide);
        return text;
    }

    // As Chars, appended to the text pool.
    TXlsTextRef PoolChars(TXlsTextPool& pool, quint32 count, bool wide)
    {
        const size_t offset = pool.size();
        pool.resize(offset + count);
        CharsInto(pool.data() + offset, count, wide);
        return {quint32(offset), count};
    }

    // A BIFF8 string with a 16-bit length and neither rich text nor a phonetic block that
    // lies wholly in the current segment, as most shared strings do: read in one step onto
    // the pool. Reads nothing and returns false for any other string.
    bool PlainStringHere(TXlsTextPool& pool, TXlsTextRef& text)
    {
        if (FIndex >= FSegments.size() || FSegments[FIndex].Length - FPos < 3)
            return false;
        const uchar* p = FSegments[FIndex].Data + FPos;
        const quint32 count = quint32(p[0] | p[1] << 8);
        const quint8 flags = p[2];
        if (flags & 0x0C)
            return false;
        const bool wide = (flags & 0x01) != 0;
        const qsizetype bytes = 3 + qsizetype(count) * (wide ? 2 : 1);
        if (bytes > FSegments[FIndex].Length - FPos)
            return false;
        const size_t offset = pool.size();
        pool.resize(offset + count);
        char16_t* out = pool.data() + offset;
        p += 3;
        if (wide) {
            for (quint32 i = 0; i < count; ++i)
                out[i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        } else {
            for (quint32 i = 0; i < count; ++i)
                out[i] = char16_t(p[i]);
        }
        FPos += bytes;
        text = {quint32(offset), count};
        return true;
    }

    void CharsInto(char16_t* out, quint32 count, bool wide)
    {
        quint32 done = 0;
        while (done < count) {
            if (FIndex >= FSegments.size())
                Short();
            if (FPos >= FSegments[FIndex].Length) {
                // The characters go on in the next record that has data, after its flag byte.
                do
                    ++FIndex;
                while (FIndex < FSegments.size() && FSegments[FIndex].Length == 0);
                if (FIndex >= FSegments.size())
                    Short();
                wide = (FSegments[FIndex].Data[0] & 1) != 0;
                FPos = 1;
                continue;
            }
            const uchar* p = FSegments[FIndex].Data + FPos;
            const qsizetype available = FSegments[FIndex].Length - FPos;
            if (wide) {
                const quint32 n = std::min<quint32>(count - done, quint32(available / 2));
                if (n == 0) { // a stray byte at the end of a record: no character starts in it
                    FPos = FSegments[FIndex].Length;
                    continue;
                }
                for (quint32 i = 0; i < n; ++i)
                    out[done + i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
                done += n;
                FPos += 2 * qsizetype(n);
            } else {
                const quint32 n = std::min<quint32>(count - done, quint32(available));
                for (quint32 i = 0; i < n; ++i)
                    out[done + i] = char16_t(p[i]);
                done += n;
                FPos += qsizetype(n);
            }
        }
    }

private:
    [[noreturn]] void Short()
    {
        Damaged(QStringLiteral("%1 kończy się przed końcem swoich danych").arg(FWhat.Render()));
    }

    const std::vector<TSegment>& FSegments;
    TWhat FWhat;
    size_t FIndex = 0;
    qsizetype FPos = 0;
};

// Without a CODEPAGE record, the 8-bit texts of a BIFF5/7 workbook are in the code page of
// its fonts' character set.
int CodepageOfCharset(int charset)
{
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 1252;
    }
}

struct TBiff5Note
{
    quint32 Key = 0;
    QByteArray Bytes;
    quint32 Missing = 0;
};

struct TBiff8Note
{
    quint32 Key = 0;
    quint16 ObjectId = 0;
};

class TXlsParser
{
public:
    TXlsParser(const QByteArray& stream, TXlsWorkbook::TImpl& impl) : FStream(stream), FImpl(impl) {}

    void Run()
    {
        // Every character of every text comes from at least one byte of the stream, so the
        // pool never outgrows it: reserved once, it is never copied to a bigger block, and
        // only the part that is written is ever touched.
        FImpl.Chars.reserve(size_t(FStream.size()));
        AdviseHugePages(FImpl.Chars.data(), FImpl.Chars.capacity() * sizeof(char16_t));
        ReadGlobals();
        ReadActiveSheet();
    }

private:
    const QByteArray& FStream;
    TXlsWorkbook::TImpl& FImpl;
    std::vector<TSegment> FSegments;
    std::vector<quint8> FXfIsDate;
    std::unique_ptr<TXlsCodepage> FCodepage;
    size_t FSstCount = 0;

    bool Biff8() const { return FImpl.Biff == 8; }

    // The record and the CONTINUE records that follow it, as segments.
    void CollectSegments(TRecordReader& reader, const TRecord& record)
    {
        FSegments.clear();
        FSegments.push_back({record.Data, record.Length});
        quint16 code = 0;
        while (reader.PeekCode(code) && code == rcContinue) {
            TRecord next;
            reader.Next(next);
            FSegments.push_back({next.Data, next.Length});
        }
    }

    // A BIFF8 string: 16-bit length (8-bit when shortLength), flags, characters.
    template <typename TRead> auto Biff8String(TSegmentReader& in, bool shortLength, TRead read)
    {
        const quint32 count = shortLength ? in.Byte() : in.Word();
        const quint8 flags = in.Byte();
        quint16 runs = 0;
        quint32 extension = 0;
        if (flags & 0x08)
            runs = in.Word();
        if (flags & 0x04)
            extension = in.DWord();
        auto text = read(count, (flags & 0x01) != 0);
        in.Skip(quint64(runs) * 4);
        in.Skip(extension);
        return text;
    }

    // A BIFF8 string inside one record, from offset; checked against the record's end.
    QString Biff8StringIn(const uchar* data, qsizetype length, qsizetype offset, bool shortLength,
                          const TWhat& what)
    {
        FSegments.clear();
        FSegments.push_back({data, length});
        TSegmentReader in(FSegments, what);
        in.Start(0, offset);
        return Biff8String(in, shortLength,
                           [&in](quint32 count, bool wide) { return in.Chars(count, wide); });
    }

    // A BIFF5/7 8-bit string with an 8- or 16-bit length, inside one record.
    QString Biff5StringIn(const uchar* data, qsizetype length, qsizetype offset, bool shortLength,
                          const TWhat& what)
    {
        const TXlsTextRef text = Biff5PoolStringIn(data, length, offset, shortLength, what);
        QString result(reinterpret_cast<const QChar*>(FImpl.Chars.data() + text.Offset), text.Length);
        FImpl.Chars.resize(text.Offset);
        return result;
    }

    TXlsTextRef Biff5PoolStringIn(const uchar* data, qsizetype length, qsizetype offset, bool shortLength,
                                  const TWhat& what)
    {
        const qsizetype head = shortLength ? 1 : 2;
        if (length - offset < head)
            Damaged(QStringLiteral("%1 kończy się przed długością tekstu").arg(what.Render()));
        const qsizetype count = shortLength ? data[offset] : U16(data + offset);
        if (count > length - offset - head)
            Damaged(
                QStringLiteral("%1: tekst o długości %2 wychodzi poza rekord").arg(what.Render()).arg(count));
        return FCodepage->AppendTo(FImpl.Chars, reinterpret_cast<const char*>(data + offset + head), count);
    }

    void ReadGlobals()
    {
        TRecordReader reader(FStream, 0);
        TRecord record;
        if (!reader.Next(record) || record.Code != rcBof || record.Length < 4)
            Damaged(QStringLiteral("strumień skoroszytu nie zaczyna się rekordem BOF"));
        const quint16 version = U16(record.Data);
        const quint16 type = U16(record.Data + 2);
        if (type != 0x0005)
            Damaged(QStringLiteral("pierwszy rekord BOF (typ %1) nie otwiera części globalnej skoroszytu")
                        .arg(Hex(type)));
        if (version == 0x0600)
            FImpl.Biff = 8;
        else if (version == 0x0500)
            FImpl.Biff = 5;
        else
            FImpl.Biff = record.Length >= 16 ? 8 : 5;

        std::vector<TRecord> sheets;
        std::vector<TRecord> formats;
        std::vector<quint16> xfFormats;
        TRecord sst;
        bool haveSst = false;
        bool haveWindow = false;
        bool haveCodepage = false;
        int codepage = 0;
        int fontCharset = -1;
        int active = 0;
        std::vector<TSegment> sstSegments;

        while (reader.Next(record)) {
            if (record.Code == rcEof || record.Code == rcBof)
                break;
            switch (record.Code) {
            case rcFilePass:
                throw TImportError(
                    QStringLiteral("Skoroszyt jest zaszyfrowany (chroniony hasłem) i nie można go "
                                   "odczytać. Zapisz go bez hasła i spróbuj ponownie."));
            case rcCodepage:
                if (record.Length >= 2) {
                    codepage = U16(record.Data);
                    haveCodepage = true;
                }
                break;
            case rcFont:
                if (fontCharset < 0 && record.Length >= 13)
                    fontCharset = record.Data[12];
                break;
            case rcDateMode:
                if (record.Length >= 2)
                    FImpl.Date1904 = U16(record.Data) != 0;
                break;
            case rcWindow1:
                if (!haveWindow && record.Length >= 12) {
                    active = U16(record.Data + 10);
                    haveWindow = true;
                }
                break;
            case rcBoundSheet:
                sheets.push_back(record);
                break;
            case rcFormat:
                formats.push_back(record);
                break;
            case rcXf:
                if (record.Length < 4)
                    Damaged(QStringLiteral("rekord XF ma tylko %1 bajtów").arg(record.Length));
                xfFormats.push_back(U16(record.Data + 2));
                break;
            case rcSst:
                if (!haveSst) {
                    haveSst = true;
                    sst = record;
                    CollectSegments(reader, record);
                    sstSegments = FSegments;
                }
                break;
            default:
                break;
            }
        }

        FImpl.Codepage = haveCodepage ? codepage : Biff8() ? 1200 : CodepageOfCharset(fontCharset);
        FCodepage = std::make_unique<TXlsCodepage>(FImpl.Codepage);

        ReadSheetList(sheets);
        if (FImpl.Sheets.isEmpty())
            Damaged(QStringLiteral("skoroszyt nie zawiera żadnego arkusza (brak rekordów BOUNDSHEET)"));
        if (active >= FImpl.Sheets.size())
            Damaged(QStringLiteral("rekord WINDOW1 wskazuje aktywny arkusz nr %1, a skoroszyt ma arkuszy: %2")
                        .arg(active + 1)
                        .arg(FImpl.Sheets.size()));
        FImpl.Active = active;

        ReadDateFormats(formats, xfFormats);
        if (haveSst)
            ReadSharedStrings(sst, sstSegments);
    }

    std::vector<quint32> FSheetOffsets;

    void ReadSheetList(const std::vector<TRecord>& records)
    {
        for (const TRecord& record : records) {
            const TWhat what{"rekord BOUNDSHEET", FImpl.Sheets.size() + 1};
            if (record.Length < 8)
                Damaged(QStringLiteral("%1 ma tylko %2 bajtów").arg(what.Render()).arg(record.Length));
            TXlsSheetInfo info;
            switch (record.Data[5]) {
            case 0:
                info.Kind = TXlsSheetKind::Worksheet;
                break;
            case 1:
                info.Kind = TXlsSheetKind::Macro;
                break;
            case 2:
                info.Kind = TXlsSheetKind::Chart;
                break;
            default:
                info.Kind = TXlsSheetKind::Other;
                break;
            }
            info.Name = Biff8() ? Biff8StringIn(record.Data, record.Length, 6, true, what)
                                : Biff5StringIn(record.Data, record.Length, 6, true, what);
            FImpl.Sheets.append(info);
            FSheetOffsets.push_back(U32(record.Data));
        }
    }

    void ReadDateFormats(const std::vector<TRecord>& formats, const std::vector<quint16>& xfFormats)
    {
        QHash<int, bool> custom;
        for (const TRecord& record : formats) {
            const TWhat what{"rekord FORMAT"};
            if (record.Length < 3)
                Damaged(QStringLiteral("%1 ma tylko %2 bajtów").arg(what.Render()).arg(record.Length));
            const int index = U16(record.Data);
            const QString format = Biff8() ? Biff8StringIn(record.Data, record.Length, 2, false, what)
                                           : Biff5StringIn(record.Data, record.Length, 2, true, what);
            custom.insert(index, IsXlsDateFormatString(format));
        }
        FXfIsDate.resize(xfFormats.size());
        for (size_t i = 0; i < xfFormats.size(); ++i) {
            const int index = xfFormats[i];
            const auto found = custom.constFind(index);
            FXfIsDate[i] = found != custom.constEnd() ? *found : IsXlsBuiltInDateFormat(index);
        }
    }

    void ReadSharedStrings(const TRecord& sst, const std::vector<TSegment>& segments)
    {
        if (sst.Length < 8)
            Damaged(QStringLiteral("rekord SST ma tylko %1 bajtów").arg(sst.Length));
        const quint32 unique = U32(sst.Data + 4);
        qsizetype bytes = 0;
        for (const TSegment& segment : segments)
            bytes += segment.Length;
        // Each string takes at least three bytes: the count never makes us allocate more.
        FImpl.Texts.reserve(std::min<quint64>(unique, quint64(bytes / 3)));
        TSegmentReader in(segments, TWhat{"tablica tekstów (SST)"});
        in.Start(0, 8);
        TXlsTextPool& pool = FImpl.Chars;
        auto read = [&in, &pool](quint32 count, bool wide) { return in.PoolChars(pool, count, wide); };
        for (quint32 i = 0; i < unique && !in.AtEnd(); ++i) {
            TXlsTextRef text;
            if (!in.PlainStringHere(pool, text))
                text = Biff8String(in, false, read);
            FImpl.Texts.push_back(text);
        }
        FSstCount = FImpl.Texts.size();
    }

    // --- the active sheet

    std::vector<TXlsStoredCell>& Cells() { return FImpl.Cells; }
    bool FSorted = true;
    quint32 FLastKey = 0;

    // While the cells come in order, RowStart is kept as they come: a row's entry is made by
    // its first cell (and those of the empty rows before it), so that no second pass over the
    // cells is needed. Cells out of order are sorted at the end and RowStart made again.
    inline TXlsStoredCell& AddCell(quint32 row, quint32 column, TXlsCellKind kind)
    {
        const quint32 key = XlsCellKey(row, column);
        if (!FImpl.Cells.empty() && key <= FLastKey)
            FSorted = false;
        if (FSorted && (FImpl.Cells.empty() || row != FLastKey >> 16)) {
            std::vector<quint32>& starts = FImpl.RowStart;
            while (starts.size() <= row)
                starts.push_back(quint32(FImpl.Cells.size()));
        }
        FLastKey = key;
        TXlsStoredCell& cell = FImpl.Cells.emplace_back();
        cell.Key = key;
        cell.Kind = quint8(kind);
        return cell;
    }

    inline bool IsDateXf(quint16 xf) const { return xf < FXfIsDate.size() && FXfIsDate[xf]; }

    void AddNumber(quint32 row, quint32 column, quint16 xf, double value)
    {
        TXlsStoredCell& cell = AddCell(row, column, TXlsCellKind::Number);
        cell.Number = value;
        cell.IsDate = IsDateXf(xf);
    }

    void AddText(quint32 row, quint32 column, TXlsTextRef text)
    {
        TXlsStoredCell& cell = AddCell(row, column, TXlsCellKind::Text);
        cell.TextIndex = quint32(FImpl.Texts.size());
        FImpl.Texts.push_back(text);
    }

    [[noreturn]] void ShortRecord(const TRecord& record, const char* name)
    {
        Damaged(QStringLiteral("rekord %1 na pozycji %2 ma tylko %3 bajtów")
                    .arg(QLatin1String(name))
                    .arg(record.Offset - 4)
                    .arg(record.Length));
    }

    void ReadActiveSheet()
    {
        const TXlsSheetInfo& info = FImpl.Sheets[FImpl.Active];
        if (info.Kind != TXlsSheetKind::Worksheet && info.Kind != TXlsSheetKind::Macro)
            return;
        const quint32 offset = FSheetOffsets[size_t(FImpl.Active)];
        const QString name = QStringLiteral("„%1”").arg(EscapeHtml(info.Name));
        if (qint64(offset) + 4 > FStream.size())
            Damaged(
                QStringLiteral("arkusz %1 zaczyna się na pozycji %2, poza strumieniem skoroszytu (%3 bajtów)")
                    .arg(name)
                    .arg(offset)
                    .arg(FStream.size()));
        TRecordReader reader(FStream, offset);
        TRecord record;
        if (!reader.Next(record) || record.Code != rcBof)
            Damaged(QStringLiteral("na pozycji %1 wskazanej dla arkusza %2 nie ma rekordu BOF")
                        .arg(offset)
                        .arg(name));

        const bool biff8 = Biff8();
        // The shortest cell record takes 10 bytes: this reserves address space, bounded by
        // the stream, that only the cells read ever touch.
        FImpl.Cells.reserve(size_t(FStream.size() - offset) / 10);
        AdviseHugePages(FImpl.Cells.data(), FImpl.Cells.capacity() * sizeof(TXlsStoredCell));
        int depth = 1;
        qsizetype pendingString = -1; // index of the FORMULA cell waiting for its STRING record
        quint16 lastObject = 0;
        bool haveObject = false;
        std::vector<std::pair<quint16, TXlsTextRef>> objectTexts; // by object id
        std::vector<TBiff8Note> notes8;
        std::vector<TBiff5Note> notes5;

        while (reader.Next(record)) {
            const uchar* p = record.Data;
            const quint16 length = record.Length;
            switch (record.Code) {
            case rcBof:
                ++depth;
                continue;
            case rcEof:
                --depth;
                break;
            default:
                break;
            }
            if (depth == 0)
                break;
            if (depth > 1)
                continue; // an embedded chart
            switch (record.Code) {
            case rcLabelSst: {
                if (length < 10)
                    ShortRecord(record, "LABELSST");
                const quint32 index = U32(p + 6);
                if (index >= FSstCount)
                    Damaged(
                        QStringLiteral("komórka %1 odwołuje się do tekstu nr %2, a tablica tekstów ma ich %3")
                            .arg(CellName(U16(p), U16(p + 2)))
                            .arg(index)
                            .arg(FSstCount));
                TXlsStoredCell& cell = AddCell(U16(p), U16(p + 2), TXlsCellKind::Text);
                cell.TextIndex = index;
                break;
            }
            case rcNumber:
                if (length < 14)
                    ShortRecord(record, "NUMBER");
                AddNumber(U16(p), U16(p + 2), U16(p + 4), F64(p + 6));
                break;
            case rcRk:
                if (length < 10)
                    ShortRecord(record, "RK");
                AddNumber(U16(p), U16(p + 2), U16(p + 4), RkValue(U32(p + 6)));
                break;
            case rcMulRk: {
                if (length < 6)
                    ShortRecord(record, "MULRK");
                const quint32 row = U16(p);
                const quint32 first = U16(p + 2);
                const quint32 count = (length - 6) / 6;
                for (quint32 i = 0; i < count && first + i <= 0xFFFF; ++i)
                    AddNumber(row, first + i, U16(p + 4 + 6 * i), RkValue(U32(p + 6 + 6 * i)));
                break;
            }
            case rcLabel:
            case rcRString: {
                const char* name = record.Code == rcLabel ? "LABEL" : "RSTRING";
                if (length < 8)
                    ShortRecord(record, name);
                const TWhat what{record.Code == rcLabel ? "rekord LABEL" : "rekord RSTRING", -1,
                                 XlsCellKey(U16(p), U16(p + 2))};
                if (biff8) {
                    CollectSegments(reader, record);
                    TSegmentReader in(FSegments, what);
                    in.Start(0, 6);
                    const quint32 count = in.Word();
                    const quint8 flags = in.Byte();
                    AddText(U16(p), U16(p + 2), in.PoolChars(FImpl.Chars, count, (flags & 1) != 0));
                } else {
                    AddText(U16(p), U16(p + 2), Biff5PoolStringIn(p, length, 6, false, what));
                }
                break;
            }
            case rcBoolErr: {
                if (length < 8)
                    ShortRecord(record, "BOOLERR");
                TXlsStoredCell& cell =
                    AddCell(U16(p), U16(p + 2), p[7] ? TXlsCellKind::Error : TXlsCellKind::Bool);
                cell.Small = p[7] ? p[6] : (p[6] ? 1 : 0);
                break;
            }
            case rcFormula:
            case rcFormula3:
            case rcFormula4: {
                if (length < 14)
                    ShortRecord(record, "FORMULA");
                pendingString = -1;
                const quint32 row = U16(p);
                const quint32 column = U16(p + 2);
                const uchar* result = p + 6;
                if (U16(result + 6) != 0xFFFF) {
                    AddNumber(row, column, U16(p + 4), F64(result));
                    break;
                }
                switch (result[0]) {
                case 0: // the text follows in a STRING record
                    AddText(row, column, {});
                    pendingString = qsizetype(FImpl.Cells.size()) - 1;
                    break;
                case 1:
                    AddCell(row, column, TXlsCellKind::Bool).Small = result[2] ? 1 : 0;
                    break;
                case 2:
                    AddCell(row, column, TXlsCellKind::Error).Small = result[2];
                    break;
                default: // 3: an empty text
                    AddText(row, column, {});
                    break;
                }
                break;
            }
            case rcString: {
                if (pendingString < 0)
                    break;
                const TWhat what{"rekord STRING"};
                TXlsTextRef text;
                if (biff8) {
                    CollectSegments(reader, record);
                    TSegmentReader in(FSegments, what);
                    in.Start(0, 0);
                    const quint32 count = in.Word();
                    const quint8 flags = in.Byte();
                    text = in.PoolChars(FImpl.Chars, count, (flags & 1) != 0);
                } else {
                    text = Biff5PoolStringIn(p, length, 0, false, what);
                }
                FImpl.Texts[FImpl.Cells[size_t(pendingString)].TextIndex] = text;
                pendingString = -1;
                break;
            }
            case rcBlank:
                if (length < 6)
                    ShortRecord(record, "BLANK");
                AddCell(U16(p), U16(p + 2), TXlsCellKind::Blank);
                break;
            case rcMulBlank: {
                if (length < 6)
                    ShortRecord(record, "MULBLANK");
                const quint32 row = U16(p);
                const quint32 first = U16(p + 2);
                const quint32 count = (length - 6) / 2;
                for (quint32 i = 0; i < count && first + i <= 0xFFFF; ++i)
                    AddCell(row, first + i, TXlsCellKind::Blank);
                break;
            }
            case rcNote:
                if (length < 6)
                    ShortRecord(record, "NOTE");
                if (biff8) {
                    if (length < 8)
                        ShortRecord(record, "NOTE");
                    notes8.push_back({XlsCellKey(U16(p), U16(p + 2)), U16(p + 6)});
                } else {
                    ReadBiff5Note(p, length, notes5);
                }
                break;
            case rcObj:
                // The first subrecord, ftCmo: its object type and id.
                if (biff8 && length >= 8 && U16(p) == 0x0015) {
                    lastObject = U16(p + 6);
                    haveObject = true;
                }
                break;
            case rcTxo:
                if (biff8) {
                    if (length < 12)
                        ShortRecord(record, "TXO");
                    const quint16 count = U16(p + 10);
                    CollectSegments(reader, record);
                    TXlsTextRef text;
                    if (count > 0) {
                        TSegmentReader in(FSegments, TWhat{"tekst komentarza (TXO)"});
                        in.Start(0, length);
                        text = in.PoolChars(FImpl.Chars, count, false);
                    }
                    if (haveObject)
                        objectTexts.push_back({lastObject, text});
                    haveObject = false;
                }
                break;
            default:
                break;
            }
        }

        // The last text of an object id counts; a note without a text reads as empty.
        std::stable_sort(objectTexts.begin(), objectTexts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<TXlsComment>& comments = FImpl.Comments;
        for (const TBiff8Note& note : notes8) {
            auto found = std::upper_bound(objectTexts.begin(), objectTexts.end(), note.ObjectId,
                                          [](quint16 id, const auto& entry) { return id < entry.first; });
            TXlsTextRef text;
            if (found != objectTexts.begin() && (found - 1)->first == note.ObjectId)
                text = (found - 1)->second;
            comments.push_back({note.Key, text});
        }
        for (const TBiff5Note& note : notes5)
            comments.push_back(
                {note.Key, FCodepage->AppendTo(FImpl.Chars, note.Bytes.constData(), note.Bytes.size())});
        // One comment per cell, the last one written for it.
        std::stable_sort(comments.begin(), comments.end(),
                         [](const TXlsComment& a, const TXlsComment& b) { return a.Key < b.Key; });
        size_t out = 0;
        for (size_t i = 0; i < comments.size(); ++i) {
            if (i + 1 < comments.size() && comments[i + 1].Key == comments[i].Key)
                continue;
            comments[out++] = comments[i];
        }
        comments.resize(out);
        FinishCells();
    }

    void ReadBiff5Note(const uchar* p, quint16 length, std::vector<TBiff5Note>& notes)
    {
        const quint16 row = U16(p);
        const quint16 declared = U16(p + 4);
        const qsizetype available = length - 6;
        const char* bytes = reinterpret_cast<const char*>(p + 6);
        if (row == 0xFFFF) { // the text of the note before goes on
            if (notes.empty() || notes.back().Missing == 0)
                return;
            TBiff5Note& note = notes.back();
            const qsizetype take = std::min<qsizetype>(available, note.Missing);
            note.Bytes.append(bytes, take);
            note.Missing -= quint32(take);
            return;
        }
        TBiff5Note note;
        note.Key = XlsCellKey(row, U16(p + 2));
        const qsizetype take = std::min<qsizetype>(available, declared);
        note.Bytes = QByteArray(bytes, take);
        note.Missing = quint32(declared - take);
        notes.push_back(std::move(note));
    }

    void FinishCells()
    {
        std::vector<TXlsStoredCell>& cells = FImpl.Cells;
        if (!FSorted) {
            std::stable_sort(cells.begin(), cells.end(),
                             [](const TXlsStoredCell& a, const TXlsStoredCell& b) { return a.Key < b.Key; });
            // One cell per key: the last record written for it counts.
            size_t out = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (i + 1 < cells.size() && cells[i + 1].Key == cells[i].Key)
                    continue;
                cells[out++] = cells[i];
            }
            cells.resize(out);
        }
        if (cells.empty()) {
            FImpl.RowStart.clear();
            return;
        }
        const quint32 rows = (cells.back().Key >> 16) + 1;
        if (FSorted) {
            FImpl.RowStart.resize(size_t(rows) + 1, quint32(cells.size()));
            return;
        }
        FImpl.RowStart.assign(size_t(rows) + 1, 0);
        size_t index = 0;
        for (quint32 row = 0; row <= rows; ++row) {
            while (index < cells.size() && (cells[index].Key >> 16) < row)
                ++index;
            FImpl.RowStart[row] = quint32(index);
        }
    }
};

} // namespace

void ParseXlsStream(const QByteArray& stream, TXlsWorkbook::TImpl& impl)
{
    TXlsParser parser(stream, impl);
    parser.Run();
}
