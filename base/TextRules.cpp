/*
 * Reads integers and trims text by fixed rules that do not depend on the locale. TryStrToInt
 * reports bad input as nullopt, and StrToInt turns that into an exception whose message quotes the
 * escaped text.
 */
#include "base/TextRules.h"

#include "base/Html.h"
#include "base/ImportError.h"

std::optional<qint32> TryStrToInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }

    // No digit follows the blanks, sign or prefix: an empty text, "-" and "$" all fail here.
    if (i == n)
        return std::nullopt;

    // The magnitude may reach 2^31 only for a negative number.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value cannot overflow 64 bits however long the text is.
        // "-$80000000" reaches 2^31 and passes; without the sign it fails.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

qint32 StrToInt(const QString& text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw TImportError(QStringLiteral("'%1' is not a valid integer value").arg(EscapeHtml(text)));
}

QString TrimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // A text of blanks alone moves begin up to end and gives an empty result.
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}
