/*
 * Translates cell error codes to their texts and back through one table, so both directions agree
 * on each listed pair.
 */
#include "base/Workbook.h"

#include <iterator>

namespace {

struct TErrorValue
{
    quint8 Code;
    const char16_t* Text;
};

// The BIFF codes, then codes of our own for the error values that came after BIFF.
constexpr TErrorValue ErrorValues[] = {
    {0x00, u"#NULL!"},    {0x07, u"#DIV/0!"},   {0x0F, u"#VALUE!"}, {0x17, u"#REF!"},
    {0x1D, u"#NAME?"},    {0x24, u"#NUM!"},     {0x2A, u"#N/A"},    {0x2B, u"#GETTING_DATA"},
    {0x2C, u"#SPILL!"},   {0x2D, u"#CALC!"},    {0x2E, u"#FIELD!"}, {0x2F, u"#BLOCKED!"},
    {0x30, u"#UNKNOWN!"}, {0x31, u"#CONNECT!"}, {0x32, u"#BUSY!"},
};

} // namespace

QString CellErrorText(quint8 code)
{
    for (const TErrorValue& error : ErrorValues)
        if (error.Code == code)
            return QString::fromUtf16(error.Text);
    // A code outside the table is shown in decimal: 0x99 gives #ERR153, which CellErrorCode does
    // not turn back.
    return QStringLiteral("#ERR%1").arg(code);
}

std::optional<quint8> CellErrorCode(QStringView text)
{
    // Case does not matter, so "#n/a" gives 0x2A too.
    for (const TErrorValue& error : ErrorValues)
        if (text.compare(QStringView(error.Text), Qt::CaseInsensitive) == 0)
            return error.Code;
    return std::nullopt;
}
