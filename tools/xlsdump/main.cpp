// xlsdump [--summary] FILE: what the workbook readers read from an .xls or .xlsx/.xlsm
// workbook, as one JSON document.

#include "base/Html.h"
#include "base/ImportError.h"
#include "worker/workbook/OpenWorkbook.h"
#include "xls/XlsWorkbook.h"
#include "xlsx/XlsxWorkbook.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <cstdio>

namespace {

// Builds one quoted JSON string. It walks UTF-8 bytes rather than characters: in a multi-byte
// sequence no byte is below 0x80, so none can be taken for a quote, backslash or control
// character, and letters such as "ą" pass through unescaped.
void AppendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where plain char is signed, bytes from 0x80 up are negative and would pass the test
        // against 0x20 below, so the comparison needs the unsigned value.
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
    // JSON has no notation for NaN or infinity, so such a value becomes null and the document
    // stays parseable.
    if (!std::isfinite(value))
        out += "null";
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

const char* SheetKindName(TSheetKind kind)
{
    switch (kind) {
    case TSheetKind::Worksheet:
        return "worksheet";
    case TSheetKind::Chart:
        return "chart";
    case TSheetKind::Macro:
        return "macro";
    default:
        return "other";
    }
}

void WriteOut(const QByteArray& out)
{
    // Writes by length rather than up to a terminating zero, and without formatting, so a percent
    // sign in a cell text is harmless.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

// The format's own fields: "biff" and "codepage" of an .xls file, "format" and "strict" of an
// .xlsx one.
QByteArray FormatFields(const TWorkbook& book)
{
    if (const auto* xls = dynamic_cast<const TXlsWorkbook*>(&book))
        return "\"biff\": " + QByteArray::number(xls->BiffVersion()) +
               ", \"codepage\": " + QByteArray::number(xls->Codepage());
    const auto* xlsx = dynamic_cast<const TXlsxWorkbook*>(&book);
    // Any workbook that is not a TXlsWorkbook ends up here; strict is true only if the second cast
    // succeeds too.
    return QByteArray("\"format\": \"xlsx\", \"strict\": ") + (xlsx && xlsx->IsStrict() ? "true" : "false");
}

// Returns the whole document instead of writing it piecemeal. If reading a cell throws, nothing
// has reached stdout yet, and main can write its error object as the only output.
QByteArray Dump(const TWorkbook& book)
{
    QByteArray out;
    out += "{" + FormatFields(book);
    out += ", \"datemode\": " + QByteArray::number(book.Uses1904DateSystem() ? 1 : 0);
    out += ", \"active\": " + QByteArray::number(book.ActiveSheetIndex());
    out += ",\n \"sheets\": [";
    // Marks the first element, which gets no comma in front. The flag is set again before the
    // cells, so an empty list comes out as [].
    bool first = true;
    for (const TSheetInfo& sheet : book.Sheets()) {
        out += first ? "\n  {\"name\": " : ",\n  {\"name\": ";
        first = false;
        AppendJsonString(out, sheet.Name);
        out += ", \"kind\": \"";
        out += SheetKindName(sheet.Kind);
        out += "\"}";
    }
    out += "],\n \"cells\": [";
    first = true;
    for (const TWorkbook::TCellPosition& at : book.UsedCells()) {
        const TCellValue value = book.Cell(at.Row, at.Column);
        out += first ? "\n  {\"row\": " : ",\n  {\"row\": ";
        first = false;
        out += QByteArray::number(at.Row) + ", \"col\": " + QByteArray::number(at.Column) + ", \"kind\": ";
        // The text added above ends after "kind": so each case supplies the quoted kind itself.
        // Blank and empty cells get no "value" key.
        switch (value.Kind) {
        case TCellKind::Text:
            out += "\"text\", \"value\": ";
            AppendJsonString(out, value.Text);
            break;
        case TCellKind::Number:
            out += "\"number\", \"value\": ";
            AppendNumber(out, value.Number);
            break;
        case TCellKind::Bool:
            out += value.Bool ? "\"bool\", \"value\": true" : "\"bool\", \"value\": false";
            break;
        case TCellKind::Error:
            out += "\"error\", \"value\": ";
            AppendJsonString(out, CellErrorText(value.ErrorCode));
            break;
        case TCellKind::Blank:
            out += "\"blank\"";
            break;
        case TCellKind::Empty:
            out += "\"empty\"";
            break;
        }
        // The date mark stands beside the kind and leaves the value as it is: a number cell marked
        // as a date still shows its plain number.
        out += value.IsDate ? ", \"date\": true" : ", \"date\": false";
        // A cell without a comment has no "comment" key at all, which keeps it distinct from one
        // whose comment is an empty text.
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
    // Takes the option out wherever it stands, even repeated, so that only the file name should
    // remain.
    const bool summary = args.removeAll(QStringLiteral("--summary")) > 0;
    // A leftover argument with a leading dash counts as an unknown option; a file really named
    // that way can be given as ./-name.xls. Exit code 2 means wrong usage, 1 a failure, 0 success.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        std::fputs("usage: xlsdump [--summary] FILE\n", stderr);
        return 2;
    }
    try {
        const auto book = OpenWorkbook(args.first());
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
        // The message is markup with escaped text in it, so it is turned into plain text before
        // the JSON escaping.
        AppendJsonString(out, MarkupToPlainText(error.Message()));
        WriteOut(out + "}\n");
    } catch (const std::exception& error) {
        QByteArray out = "{\"error\": ";
        AppendJsonString(out, QString::fromLocal8Bit(error.what()));
        WriteOut(out + "}\n");
    }
    // Reached only from the two handlers. Their error object goes to stdout like a normal result,
    // so a caller can parse the output and use the exit code to tell them apart.
    return 1;
}
