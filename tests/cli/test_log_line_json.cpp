// The command line's JSON log lines against Qt's own JSON writer, byte for byte, on texts
// that need escaping or more than one byte of UTF-8.

#include "base/Html.h"
#include "base/MessageColor.h"
#include "cli/CliHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

struct TJsonCase
{
    // gtest appends this to the test's name, so it has to be unique in the list below and hold
    // only letters, digits and underscores.
    const char* Name;
    QString Markup;
};

// Builds the expected line. QJsonObject keeps its keys sorted, so the output runs color, markup,
// text whatever the order written here, and Compact adds no spaces or line end.
QByteArray QtJson(const QString& markup, TMessageColor color)
{
    const QJsonObject line{
        {QStringLiteral("text"), MarkupToPlainText(markup)},
        {QStringLiteral("color"), ColorName(color)},
        {QStringLiteral("markup"), markup},
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

class LogLineJson : public testing::TestWithParam<TJsonCase>
{
};

TEST_P(LogLineJson, MatchesQtsWriter)
{
    for (const TMessageColor color : {clBlack, clGreen, clBlue, clRed}) {
        // The line starts with some content so that a writer which overwrites the array instead of
        // appending to it fails the comparison.
        QByteArray line = "kept ";
        AppendLogLineJson(line, GetParam().Markup, color);
        EXPECT_EQ(line, "kept " + QtJson(GetParam().Markup, color));
    }
}

const char16_t LoneHigh[] = {u'a', 0xD83D, u'b', 0};
const char16_t LoneLow[] = {u'a', 0xDE00, 0};
const char16_t HighAtEnd[] = {u'a', 0xD83D, 0};

INSTANTIATE_TEST_SUITE_P(
    Texts, LogLineJson,
    testing::Values(
        TJsonCase{"Empty", QString()}, TJsonCase{"Ascii", QStringLiteral("Zaimportowano wiersz nr: 7")},
        TJsonCase{"Polish", QStringLiteral("Dodano podmiot: Wiśniewska Żaneta, Łódź")},
        TJsonCase{"QuotesAndBackslash", QStringLiteral("Urzadzenie \"A\\B\" o 'numerze'")},
        TJsonCase{"ControlCharacters",
                  QStringLiteral("a\bb\fc\nd\re\tf") + QChar(0x01) + QChar(0x1F) + QChar(0x7F)},
        TJsonCase{"MarkupAndEntities",
                  QStringLiteral("<b>&lt;b&gt;Kowalski&amp;Syn&quot;</b> <font color=\"#FF0000\">x</font>")},
        TJsonCase{"ThreeByteCharacters", QStringLiteral("€ … \u2028 \uFFFD \uFEFF")},
        TJsonCase{"OutsideTheBasicPlane", QStringLiteral("\U0001F600 \U00010348")},
        TJsonCase{"LoneHighSurrogate", QString::fromUtf16(LoneHigh)},
        TJsonCase{"LoneLowSurrogate", QString::fromUtf16(LoneLow)},
        TJsonCase{"HighSurrogateAtTheEnd", QString::fromUtf16(HighAtEnd)}),
    [](const testing::TestParamInfo<TJsonCase>& info) { return std::string(info.param.Name); });

} // namespace
