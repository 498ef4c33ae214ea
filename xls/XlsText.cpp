// Code pages of 8-bit texts and the date recognition of number formats.

#include "xls/XlsWorkbookImpl.h"

#include <QStringDecoder>

namespace {

// Only builds the name; whether a decoder exists for it is checked in the TXlsCodepage
// constructor.
QByteArray CodepageName(int codepage)
{
    switch (codepage) {
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
        return "windows-" + QByteArray::number(codepage);
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1361:
        return "Johab";
    case 10000:
    case 32768:
        return "macintosh";
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-centraleurroman";
    case 10079:
        return "x-mac-icelandic";
    case 10081:
        return "x-mac-turkish";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    // The range takes in numbers that name no code page too: 852 gives "IBM852", and 600 gives
    // "IBM600", which the constructor replaces when no decoder has that name.
    if (codepage >= 437 && codepage <= 869)
        return "IBM" + QByteArray::number(codepage);
    // 1200 (no 8-bit texts), 32769 (Windows Latin 1), 367 (ASCII) and the unknown ones.
    return "windows-1252";
}

} // namespace

TXlsCodepage::TXlsCodepage(int codepage)
{
    FName = CodepageName(codepage);
    if (!QStringDecoder(FName.constData()).isValid())
        FName = "windows-1252";
    // In these code pages a character can take several bytes, so a single byte has no fixed
    // meaning and no table by byte value can be built.
    FSingleByte = codepage != 932 && codepage != 936 && codepage != 949 && codepage != 950 &&
                  codepage != 1361 && codepage != 65001;
    if (FSingleByte) {
        char bytes[256];
        for (int i = 0; i < 256; ++i)
            bytes[i] = char(i);
        // Decoding all 256 byte values in one go gives the table: the character at position i
        // belongs to byte i. That holds only if every byte gave exactly one UTF-16 unit, so with
        // any other length the table is dropped and texts go through the decoder.
        QStringDecoder decoder(FName.constData());
        const QString all = decoder(QByteArrayView(bytes, 256));
        if (all.size() != 256) {
            FSingleByte = false;
        } else {
            for (int i = 0; i < 256; ++i)
                FTable[i] = all[i].unicode();
        }
    }
}

QString TXlsCodepage::Decode(const char* data, qsizetype size) const
{
    // A new decoder for each text keeps a multi-byte character cut off at the end of one text from
    // affecting the next.
    if (!FSingleByte) {
        QStringDecoder decoder(FName.constData());
        return decoder(QByteArrayView(data, size));
    }
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    // The cast to quint8 matters where char is signed: byte 0xE9 would otherwise index the table
    // at -23 instead of 233.
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QChar(FTable[quint8(data[i])]);
    return result;
}

TXlsTextRef TXlsCodepage::AppendTo(TXlsTextPool& pool, const char* data, qsizetype size) const
{
    // The reference holds an offset, not a pointer, because a growing pool may move its
    // characters.
    const size_t offset = pool.size();
    if (FSingleByte) {
        // The resize leaves the new characters uninitialised, so the loop must write every one of
        // them.
        pool.resize(offset + size_t(size));
        for (qsizetype i = 0; i < size; ++i)
            pool[offset + size_t(i)] = FTable[quint8(data[i])];
    } else {
        const QString text = Decode(data, size);
        pool.insert(pool.end(), text.utf16(), text.utf16() + text.size());
    }
    // The length counts UTF-16 units, not bytes: four bytes of Shift_JIS holding two double-byte
    // characters give 2.
    return {quint32(offset), quint32(pool.size() - offset)};
}

// Both ends of each range count: 22 is a date format, 23 is not.
bool IsXlsBuiltInDateFormat(int index)
{
    return (index >= 14 && index <= 22) || (index >= 27 && index <= 36) || (index >= 45 && index <= 47) ||
           (index >= 50 && index <= 58) || (index >= 71 && index <= 81);
}

// A format shows a date when, outside quoted texts, escaped characters and bracketed parts
// ([Red], [$-415], [h]), it has date or time letters (y m d h s) and no more digit
// placeholders (0 # ?) than those.
bool IsXlsDateFormatString(const QString& format)
{
    int dateTokens = 0;
    int numberTokens = 0;
    enum
    {
        Plain,
        Quoted,
        Escaped,
        Bracket
    } state = Plain;
    for (const QChar c : format) {
        const char16_t u = c.unicode();
        switch (state) {
        case Plain:
            if (u == '"')
                state = Quoted;
            else if (u == '\\' || u == '_' || u == '*')
                state = Escaped;
            else if (u == '[')
                state = Bracket;
            else if (u == 'y' || u == 'Y' || u == 'm' || u == 'M' || u == 'd' || u == 'D' || u == 'h' ||
                     u == 'H' || u == 's' || u == 'S')
                ++dateTokens;
            else if (u == '0' || u == '#' || u == '?')
                ++numberTokens;
            break;
        case Quoted:
            if (u == '"')
                state = Plain;
            break;
        case Escaped:
            state = Plain;
            break;
        case Bracket:
            if (u == ']')
                state = Plain;
            break;
        }
    }
    const QString trimmed = format.trimmed();
    if (trimmed.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("@"))
        return false;
    // "dd.mm.yyyy" counts 8 to 0 and is a date, "mm:ss.0" counts 4 to 1 and is one too,
    // "[Red]0.00" counts 0 to 3 and is not. A tie, as with an empty format, means no date.
    return dateTokens > numberTokens;
}
