// xlsdump [--summary] FILE: what the .xls reader reads from a workbook, as one JSON document.

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbook.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <cstdio>

namespace {

void AppendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void AppendNumber(QByteArray& out, double value)
{
    if (!std::isfinite(value))
        out += "null";
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

const char* SheetKindName(TXlsSheetKind kind)
{
    switch (kind) {
    case TXlsSheetKind::Worksheet:
        return "worksheet";
    case TXlsSheetKind::Chart:
        return "chart";
    case TXlsSheetKind::Macro:
        return "macro";
    default:
        return "other";
    }
}

void WriteOut(const QByteArray& out)
{
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

QByteArray Dump(const TXlsWorkbook& book)
{
    QByteArray out;
    out += "{\"biff\": " + QByteArray::number(book.BiffVersion());
    out += ", \"datemode\": " + QByteArray::number(book.Uses1904DateSystem() ? 1 : 0);
    out += ", \"codepage\": " + QByteArray::number(book.Codepage());
    out += ", \"active\": " + QByteArray::number(book.ActiveSheetIndex());
    out += ",\n \"sheets\": [";
    bool first = true;
    for (const TXlsSheetInfo& sheet : book.Sheets()) {
        out += first ? "\n  {\"name\": " : ",\n  {\"name\": ";
        first = false;
        AppendJsonString(out, sheet.Name);
        out += ", \"kind\": \"";
        out += SheetKindName(sheet.Kind);
        out += "\"}";
    }
    out += "],\n \"cells\": [";
    first = true;
    for (const TXlsWorkbook::TCellPosition& at : book.UsedCells()) {
        const TXlsCellValue value = book.Cell(at.Row, at.Column);
        out += first ? "\n  {\"row\": " : ",\n  {\"row\": ";
        first = false;
        out += QByteArray::number(at.Row) + ", \"col\": " + QByteArray::number(at.Column) + ", \"kind\": ";
        switch (value.Kind) {
        case TXlsCellKind::Text:
            out += "\"text\", \"value\": ";
            AppendJsonString(out, value.Text);
            break;
        case TXlsCellKind::Number:
            out += "\"number\", \"value\": ";
            AppendNumber(out, value.Number);
            break;
        case TXlsCellKind::Bool:
            out += value.Bool ? "\"bool\", \"value\": true" : "\"bool\", \"value\": false";
            break;
        case TXlsCellKind::Error:
            out += "\"error\", \"value\": ";
            AppendJsonString(out, XlsErrorText(value.ErrorCode));
            break;
        case TXlsCellKind::Blank:
            out += "\"blank\"";
            break;
        case TXlsCellKind::Empty:
            out += "\"empty\"";
            break;
        }
        out += value.IsDate ? ", \"date\": true" : ", \"date\": false";
        if (book.HasComment(at.Row, at.Column)) {
            out += ", \"comment\": ";
            AppendJsonString(out, book.Comment(at.Row, at.Column));
        }
        out += '}';
    }
    out += "]}\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool summary = args.removeAll(QStringLiteral("--summary")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        std::fputs("usage: xlsdump [--summary] FILE\n", stderr);
        return 2;
    }
    try {
        const auto book = TXlsWorkbook::Open(args.first());
        if (summary) {
            WriteOut("{\"cells\": " + QByteArray::number(book->ValueCellCount()) +
                     ", \"comments\": " + QByteArray::number(book->CommentCount()) +
                     ", \"active\": " + QByteArray::number(book->ActiveSheetIndex()) + "}\n");
        } else {
            WriteOut(Dump(*book));
        }
        return 0;
    } catch (const TImportError& error) {
        QByteArray out = "{\"error\": ";
        AppendJsonString(out, MarkupToPlainText(error.Message()));
        WriteOut(out + "}\n");
    } catch (const std::exception& error) {
        QByteArray out = "{\"error\": ";
        AppendJsonString(out, QString::fromLocal8Bit(error.what()));
        WriteOut(out + "}\n");
    }
    return 1;
}
