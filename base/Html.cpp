/*
 * Converts text between plain form, log markup and Windows-1250 bytes. EscapeHtml and
 * MarkupToPlainText each pass over the text once, so what they have written is not converted
 * again. EncodeWindows1250 looks characters up in a table that is built at its first use and then
 * shared by later calls.
 */
#include "base/Html.h"

#include <QHash>
#include <array>
#include <iconv.h>
#include <mutex>

QString EscapeHtml(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            result += QLatin1String("&amp;");
            break;
        case u'<':
            result += QLatin1String("&lt;");
            break;
        case u'>':
            result += QLatin1String("&gt;");
            break;
        case u'"':
            result += QLatin1String("&quot;");
            break;
        default:
            result += c;
        }
    }
    return result;
}

namespace {

// Decodes the entity that starts at markup[at] ('&'); returns false when it is none.
bool DecodeEntity(const QString& markup, qsizetype at, QString& out, qsizetype& length)
{
    const qsizetype semicolon = markup.indexOf(u';', at + 1);
    // The name may have at most 11 characters, so a stray ampersand far before some semicolon
    // stays text.
    if (semicolon < 0 || semicolon - at > 12)
        return false;
    const QStringView name = QStringView(markup).mid(at + 1, semicolon - at - 1);
    // Counts the ampersand and the semicolon: 5 for &amp;. The caller may use it only when the
    // result is true.
    length = semicolon - at + 1;
    if (name == u"amp") {
        out += u'&';
        return true;
    }
    if (name == u"lt") {
        out += u'<';
        return true;
    }
    if (name == u"gt") {
        out += u'>';
        return true;
    }
    if (name == u"quot") {
        out += u'"';
        return true;
    }
    if (name == u"apos") {
        out += u'\'';
        return true;
    }
    if (name == u"nbsp") {
        out += QChar(0xA0);
        return true;
    }
    if (name.size() >= 2 && name[0] == u'#') {
        bool ok = false;
        const bool hex = name[1] == u'x' || name[1] == u'X';
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Zero, surrogates and codes above 0x10FFFF are no characters to decode; the reference
        // then stays in the text as written.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
        return true;
    }
    return false;
}

} // namespace

QString MarkupToPlainText(const QString& markup)
{
    // Most lines hold neither a tag nor an entity: they are their own plain text.
    if (!markup.contains(u'<') && !markup.contains(u'&'))
        return markup;
    QString result;
    result.reserve(markup.size());
    const qsizetype n = markup.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = markup[i];
        if (c == u'<') {
            const qsizetype close = markup.indexOf(u'>', i + 1);
            // A < without a later > is no tag and falls through to be copied as text.
            if (close > i) {
                i = close + 1;
                continue;
            }
        } else if (c == u'&') {
            qsizetype length = 0;
            if (DecodeEntity(markup, i, result, length)) {
                // Skips the whole entity, so its result is not decoded again: &amp;lt; becomes
                // &lt; and not <.
                i += length;
                continue;
            }
        }
        result += c;
        ++i;
    }
    return result;
}

namespace {

// Unicode to Windows-1250 for the upper half of the code page, read from iconv once.
const QHash<char16_t, char>& Windows1250UpperHalf()
{
    static QHash<char16_t, char> table;
    static std::once_flag once;
    std::call_once(once, [] {
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1250");
        // The table then stays empty, and EncodeWindows1250 writes a numeric reference for
        // everything above ASCII.
        if (cd == iconv_t(-1))
            return;
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            char in = static_cast<char>(byte);
            std::array<char, 8> out{};
            char* inPtr = &in;
            char* outPtr = out.data();
            size_t inLeft = 1;
            size_t outLeft = out.size();
            // Puts the converter back into its initial state, so a byte that failed cannot affect
            // the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Bytes without a character in the code page are skipped; the others must give exactly
            // one UTF-16 unit, two bytes.
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || out.size() - outLeft != 2)
                continue;
            const char16_t unit = char16_t(uchar(out[0]) | (uchar(out[1]) << 8));
            table.insert(unit, in);
        }
        iconv_close(cd);
    });
    return table;
}

} // namespace

QByteArray EncodeWindows1250(const QString& text)
{
    const QHash<char16_t, char>& upper = Windows1250UpperHalf();
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            result += char(unit);
            continue;
        }
        if (const auto found = upper.constFind(unit); found != upper.constEnd()) {
            result += *found;
            continue;
        }
        char32_t code = unit;
        // A surrogate pair is one character and gets one reference: D83D DE00 becomes &#128512;.
        // The extra step of i passes over its second half.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        result += "&#" + QByteArray::number(uint(code)) + ';';
    }
    return result;
}
