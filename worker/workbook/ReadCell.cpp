#include "base/Html.h"
#include "base/ImportError.h"
#include "base/TextRules.h"
#include "base/Workbook.h"
#include "worker/ImportRun.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int CommentColumn = 2;
constexpr int DateColumn = 3;

// Days from 30 December 1899 to 1 January 1904: a serial of the 1904 date system plus this
// is the same day in the 1900 system.
constexpr int Days1904 = 1462;

// The day zero of serial dates, 30 December 1899, as a Julian day.
const qint64 DayZero = QDate(1899, 12, 30).toJulianDay();

QString CellAddress(int row, int column)
{
    return QChar(char16_t(64 + column)) + QString::number(row);
}

// A serial date split into its calendar day and the seconds of its time of day, as the
// automation date convention reads it: the whole part counts days from 30 December 1899
// (towards zero for days before it), the fraction is the time of day. The day is the whole
// part whatever the fraction: a time that rounds up to midnight stays on its own day.
struct TSerialDate
{
    QDate Date;
    int Seconds = 0;
};

std::optional<TSerialDate> SplitSerial(double serial)
{
    // 1 January 100 and 31 December 9999: the range of the convention.
    if (!(serial > -657435.0 && serial < 2958466.0))
        return std::nullopt;
    const double days = std::trunc(serial);
    const int seconds = std::min(int(std::lround(std::fabs(serial - days) * 86400.0)), 86399);
    const QDate date = QDate::fromJulianDay(DayZero + qint64(days));
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return std::nullopt;
    return TSerialDate{date, seconds};
}

void AppendDigits(QString& out, int value, int width)
{
    char16_t digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out.append(reinterpret_cast<const QChar*>(digits), width);
}

// "yyyy-mm-dd"
void AppendDate(QString& out, const QDate& date)
{
    AppendDigits(out, date.year(), 4);
    out.append(u'-');
    AppendDigits(out, date.month(), 2);
    out.append(u'-');
    AppendDigits(out, date.day(), 2);
}

// "yyyy-mm-dd  00:00:00": the text the date column always gives.
QString DateColumnText(const QDate& date)
{
    QString out;
    out.reserve(20);
    AppendDate(out, date);
    out.append(u"  00:00:00");
    return out;
}

// A number as the spreadsheet keeps and shows it, to 15 significant digits: an integral
// value below 10^15 as plain digits, any other as the shortest text of its 15-digit
// rounding ("0.3" for 0.1+0.2, "1.23456789012346E+19"). More digits would be invented ones.
QString NumberText(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'G', 15);
}

// A date-formatted number in a value column: its date, and its time of day when it has one.
QString DateValueText(double serial, bool uses1904)
{
    const std::optional<TSerialDate> split = SplitSerial(uses1904 ? serial + Days1904 : serial);
    if (!split)
        return NumberText(serial);
    QString out;
    out.reserve(19);
    AppendDate(out, split->Date);
    if (split->Seconds != 0) {
        out.append(u' ');
        AppendDigits(out, split->Seconds / 3600, 2);
        out.append(u':');
        AppendDigits(out, split->Seconds / 60 % 60, 2);
        out.append(u':');
        AppendDigits(out, split->Seconds % 60, 2);
    }
    return out;
}

QString ValueText(const TCellValue& value, bool uses1904)
{
    switch (value.Kind) {
    case TCellKind::Text:
        return value.Text;
    case TCellKind::Number:
        return value.IsDate ? DateValueText(value.Number, uses1904) : NumberText(value.Number);
    case TCellKind::Bool:
        return value.Bool ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellKind::Error:
        return CellErrorText(value.ErrorCode);
    case TCellKind::Empty:
    case TCellKind::Blank:
        break;
    }
    return QString();
}

// Reads "n" digits at text[pos]; false when they are not all there.
bool ReadNumber(const QString& text, qsizetype& pos, int digits, int& value)
{
    if (pos + digits > text.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += digits;
    return true;
}

bool ReadChar(const QString& text, qsizetype& pos, char16_t c)
{
    if (pos >= text.size() || text[pos].unicode() != c)
        return false;
    ++pos;
    return true;
}

// A date written as yyyy-mm-dd or dd.mm.yyyy, optionally followed by blanks (or a "T") and
// a time hh:mm or hh:mm:ss. Gives the date; the time of day is checked and dropped.
std::optional<QDate> ParseDateText(const QString& text)
{
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    if (text.size() >= 10 && text[4] == u'-') {
        if (!ReadNumber(text, pos, 4, year) || !ReadChar(text, pos, u'-') ||
            !ReadNumber(text, pos, 2, month) || !ReadChar(text, pos, u'-') || !ReadNumber(text, pos, 2, day))
            return std::nullopt;
    } else {
        if (!ReadNumber(text, pos, 2, day) || !ReadChar(text, pos, u'.') ||
            !ReadNumber(text, pos, 2, month) || !ReadChar(text, pos, u'.') || !ReadNumber(text, pos, 4, year))
            return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 100)
        return std::nullopt;
    if (pos == text.size())
        return date;

    // The time of day.
    if (text[pos] == u'T') {
        ++pos;
    } else {
        const qsizetype blanks = pos;
        while (pos < text.size() && text[pos] == u' ')
            ++pos;
        if (pos == blanks)
            return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    if (!ReadNumber(text, pos, 2, hour) || !ReadChar(text, pos, u':') || !ReadNumber(text, pos, 2, minute))
        return std::nullopt;
    if (ReadChar(text, pos, u':') && !ReadNumber(text, pos, 2, second))
        return std::nullopt;
    if (pos != text.size() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return date;
}

[[noreturn]] void NoDate(int row, const QString& content)
{
    throw TImportError(QStringLiteral("Komórka %1 nie zawiera daty zakupu: %2. Oczekiwana jest data (liczba "
                                      "sformatowana jako data albo tekst rrrr-mm-dd lub dd.mm.rrrr), "
                                      "„-” albo pusta komórka.")
                           .arg(CellAddress(row, DateColumn), content));
}

QString DateText(const TCellValue& value, int row, bool uses1904)
{
    switch (value.Kind) {
    case TCellKind::Empty:
    case TCellKind::Blank:
        return DateColumnText(QDate::fromJulianDay(DayZero));
    case TCellKind::Text: {
        const QString text = TrimText(value.Text);
        if (text == u"-")
            return QString();
        if (text.isEmpty()) // only blanks: reads like an empty cell
            return DateColumnText(QDate::fromJulianDay(DayZero));
        if (const std::optional<QDate> date = ParseDateText(text))
            return DateColumnText(*date);
        NoDate(row, QStringLiteral("tekst „%1”").arg(EscapeHtml(text)));
    }
    case TCellKind::Number: {
        // A plain number counts days from 30 December 1899 in either date system.
        const double serial = value.IsDate && uses1904 ? value.Number + Days1904 : value.Number;
        if (const std::optional<TSerialDate> split = SplitSerial(serial))
            return DateColumnText(split->Date);
        NoDate(row, QStringLiteral("liczba %1 leży poza zakresem dat").arg(NumberText(value.Number)));
    }
    case TCellKind::Bool:
        NoDate(row, value.Bool ? QStringLiteral("wartość logiczna TRUE")
                               : QStringLiteral("wartość logiczna FALSE"));
    case TCellKind::Error:
        NoDate(row, QStringLiteral("błąd %1").arg(CellErrorText(value.ErrorCode)));
    }
    return QString();
}

} // namespace

QString TImportRun::ReadCell(int row, int column)
{
    if (!FWorkbook)
        throw TImportError(QStringLiteral("Skoroszyt nie jest otwarty."));
    if (column < 1 || column > 10)
        throw TImportError(QStringLiteral("Kolumna nr %1 leży poza kolumnami A do J.").arg(column));
    if (row < 1 || row > FWorkbook->MaxRows())
        throw TImportError(QStringLiteral("Nie można odczytać komórki %1: arkusz ma wiersze od 1 do %2.")
                               .arg(CellAddress(row, column))
                               .arg(FWorkbook->MaxRows()));

    if (column == CommentColumn)
        return TrimText(FWorkbook->Comment(row, column));
    const TCellValue value = FWorkbook->Cell(row, column);
    const bool uses1904 = FWorkbook->Uses1904DateSystem();
    if (column == DateColumn)
        return DateText(value, row, uses1904);
    return TrimText(ValueText(value, uses1904));
}
