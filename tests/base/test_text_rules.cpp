/*
 * Checks how text becomes a 32-bit integer, the error raised when it does not, and the trimming of
 * text ends. The cases are tables of input and expected result, with an empty optional standing
 * for refusal.
 */
#include "base/ImportError.h"
#include "base/TextRules.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct TIntCase
{
    const char* Text;
    std::optional<qint32> Expected;
};

TEST(StrToInt, FollowsTheRuntimeRules)
{
    // Leading spaces pass, but a tab or a trailing space is refused. A sign may precede a hex
    // prefix, so "-$10" is -16. Both ends of the range are tried with their first neighbour
    // outside, such as 2147483647 and 2147483648.
    const TIntCase cases[] = {
        {"1", 1},
        {"0", 0},
        {"-3", -3},
        {" 12", 12},
        {"   +7", 7},
        {"$1F", 31},
        {"0x1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"007", 7},
        {"12 ", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\t5", std::nullopt},
        {"1e3", std::nullopt},
        {"- 1", std::nullopt},
        {"$G", std::nullopt},
    };
    for (const TIntCase& c : cases)
        EXPECT_EQ(TryStrToInt(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(StrToInt, RaisesTheRuntimeMessageWithTheTextEscaped)
{
    try {
        StrToInt(QStringLiteral("<b>x"));
        FAIL() << "no error";
    } catch (const TImportError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("'&lt;b&gt;x' is not a valid integer value"));
    }
}

TEST(TrimText, RemovesControlCodesAndBlanksAtBothEndsOnly)
{
    // Codes 1 and 31 go like blanks, while the no-break space, code 160, stays. Blanks and line
    // breaks inside the text are kept.
    const struct
    {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("   "), QStringLiteral("")},
        {QStringLiteral(" \t\r\nabc \n"), QStringLiteral("abc")},
        {QStringLiteral("a b\nc"), QStringLiteral("a b\nc")},
        {QString(QChar(1)) + QStringLiteral("x") + QChar(31), QStringLiteral("x")},
        {QStringLiteral("\u00A0x\u00A0"), QStringLiteral("\u00A0x\u00A0")}, // code above 32 stays
        {QStringLiteral("Łódź "), QStringLiteral("Łódź")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimText(c.In), c.Out) << c.In.toStdString();
}

} // namespace
