/*
 * Checks the text helpers behind log lines and reports: colour numbers turned into hex, escaping
 * and its way back to plain text, and the Windows-1250 encoder. Each test feeds literal input to
 * one or two pure functions and compares the whole result, so no state passes between tests.
 */
#include "base/Html.h"
#include "base/MessageColor.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLine, ColoursAreRgbWithRedInTheLowByte)
{
    EXPECT_EQ(BuildLogLine(QStringLiteral("Połączony"), clGreen),
              QStringLiteral("<font color=\"#008000\">Połączony</font>"));
    EXPECT_EQ(ColorToHex(clBlack), QStringLiteral("000000"));
    EXPECT_EQ(ColorToHex(clBlue), QStringLiteral("0000FF"));
    EXPECT_EQ(ColorToHex(clRed), QStringLiteral("FF0000"));
    // The byte order is turned round: in 0x00ABCDEF the low byte EF is red and is written first,
    // then CD, then AB.
    EXPECT_EQ(ColorToHex(0x00ABCDEF), QStringLiteral("EFCDAB"));
    // The text is markup and goes in unchanged.
    EXPECT_EQ(BuildLogLine(QStringLiteral("<b>Import zakończony</b>"), clGreen),
              QStringLiteral("<font color=\"#008000\"><b>Import zakończony</b></font>"));
}

TEST(Html, EscapeAndPlainTextAreInverse)
{
    const QString samples[] = {
        QStringLiteral("A&B <x> \"q\" 'a'"),
        QStringLiteral("<script>alert(1)</script>"),
        QStringLiteral("&amp; already"),
        QStringLiteral("Zażółć gęślą jaźń"),
        QStringLiteral("; DROP TABLE pz_podmioty; --"),
    };
    // Decoding must happen exactly once: "&amp; already" has to come back with its entity intact,
    // not as "& already".
    for (const QString& s : samples) {
        const QString escaped = EscapeHtml(s);
        EXPECT_FALSE(escaped.contains(u'<'));
        EXPECT_EQ(MarkupToPlainText(escaped), s) << s.toStdString();
    }
    EXPECT_EQ(EscapeHtml(QStringLiteral("a<b>&\"")), QStringLiteral("a&lt;b&gt;&amp;&quot;"));
}

TEST(Html, PlainTextDropsTagsAndDecodesEntities)
{
    // Numeric references work in decimal and hex, and 128512 lies beyond 16 bits, so it needs a
    // surrogate pair. Code 0 and the lone surrogate D800 are no characters and stay as typed.
    const struct
    {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("<b>Import zakończony</b>"), QStringLiteral("Import zakończony")},
        {QStringLiteral("<font color=\"#FF0000\">a &lt;b&gt;</font>"), QStringLiteral("a <b>")},
        {QStringLiteral("&#321;&#x142;"), QStringLiteral("Łł")},
        {QStringLiteral("&#128512;"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        {QStringLiteral("a & b; c"), QStringLiteral("a & b; c")}, // no entity: kept
        {QStringLiteral("&unknown;"), QStringLiteral("&unknown;")},
        {QStringLiteral("1 < 2"), QStringLiteral("1 < 2")}, // unclosed tag: kept
        {QStringLiteral("&#0;&#xD800;"), QStringLiteral("&#0;&#xD800;")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkupToPlainText(c.In), c.Out) << c.In.toStdString();
}

TEST(Html, Windows1250KeepsPolishLettersAndReferencesTheRest)
{
    EXPECT_EQ(EncodeWindows1250(QStringLiteral("abc")), QByteArray("abc"));
    // ą ę ł ń ó ś ź ż and their capitals, in Windows-1250.
    EXPECT_EQ(EncodeWindows1250(QStringLiteral("ąęłńóśźżĄĘŁŃÓŚŹŻ")),
              QByteArray("\xB9\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xCA\xA3\xD1\xD3\x8C\x8F\xAF"));
    EXPECT_EQ(EncodeWindows1250(QStringLiteral("€„”")), QByteArray("\x80\x84\x94"));
    // Characters outside the code page become numeric character references.
    EXPECT_EQ(EncodeWindows1250(QStringLiteral("Ж€")), QByteArray("&#1046;\x80"));
    // The emoji is two UTF-16 units in the QString but must give one reference, 128512 (0x1F600),
    // not one for each half.
    EXPECT_EQ(EncodeWindows1250(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x&#128512;y"));
    EXPECT_EQ(EncodeWindows1250(QStringLiteral("ñ")), QByteArray("&#241;"));
}

} // namespace
