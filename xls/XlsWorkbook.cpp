/*
 * Opens an .xls workbook from a path or from bytes in memory and then answers queries on its
 * active sheet from tables in memory. Both ways in take the same path: TXlsWorkbookStream supplies
 * the record bytes, ParseXlsStream fills a TImpl, and the new workbook takes ownership of it.
 * Callers count rows and columns from 1, while cells and comments are sorted by a key made of the
 * 0-based row and column, so lookups convert first and then search by halves. Texts stay in one
 * character pool until a cell asks for them.
 */
#include "xls/XlsWorkbook.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbookImpl.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

// Narrows the search to one row through RowStart, then searches that row by key. A row without
// cells has equal bounds and gives null.
const TXlsStoredCell* TXlsWorkbook::TImpl::Find(int row, int column) const
{
    // A column above 65536 would spill into the row bits of the key. Rows need no such limit here,
    // as RowStart bounds them.
    if (row < 1 || column < 1 || column > 0x10000)
        return nullptr;
    const size_t row0 = size_t(row - 1);
    // The row's end is read from the next entry, so that entry must exist too; this also covers an
    // empty RowStart.
    if (row0 + 1 >= RowStart.size())
        return nullptr;
    const quint32 key = XlsCellKey(quint32(row0), quint32(column - 1));
    const auto first = Cells.begin() + RowStart[row0];
    const auto last = Cells.begin() + RowStart[row0 + 1];
    const auto found = std::lower_bound(first, last, key,
                                        [](const TXlsStoredCell& cell, quint32 k) { return cell.Key < k; });
    return found != last && found->Key == key ? &*found : nullptr;
}

const TXlsComment* TXlsWorkbook::TImpl::FindComment(int row, int column) const
{
    // Comments have no row index, so the row is limited here: row 65537 would shift out of the
    // 32-bit key and find a comment of row 1.
    if (row < 1 || row > 0x10000 || column < 1 || column > 0x10000)
        return nullptr;
    const quint32 key = XlsCellKey(quint32(row - 1), quint32(column - 1));
    const auto found =
        std::lower_bound(Comments.begin(), Comments.end(), key,
                         [](const TXlsComment& comment, quint32 k) { return comment.Key < k; });
    return found != Comments.end() && found->Key == key ? &*found : nullptr;
}

QString TXlsWorkbook::TImpl::Text(TXlsTextRef text) const
{
    // Widening the offset before adding keeps a large offset and length from wrapping round in 32
    // bits and passing the check where size_t is wider.
    if (text.Length == 0 || size_t(text.Offset) + text.Length > Chars.size())
        return QString();
    return QString(reinterpret_cast<const QChar*>(Chars.data() + text.Offset), qsizetype(text.Length));
}

// The index must be below Texts.size(); it is not checked here.
QString TXlsWorkbook::TImpl::CellText(quint32 textIndex) const
{
    if (CellTexts.size() != Texts.size())
        CellTexts.resize(Texts.size());
    QString& text = CellTexts[textIndex];
    // A null string marks a text not made yet. The returned copy shares its characters with the
    // cached one.
    if (text.isNull())
        text = Text(Texts[textIndex]);
    return text;
}

TXlsWorkbook::TXlsWorkbook(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}

// Defined here, where TImpl is complete, because unique_ptr needs the full type to delete it.
TXlsWorkbook::~TXlsWorkbook() = default;

std::unique_ptr<TXlsWorkbook> TXlsWorkbook::Open(const QString& path)
{
    // A directory is turned away here as well as a missing path.
    if (!QFileInfo(path).isFile())
        throw TImportError(QStringLiteral("Nie ma pliku skoroszytu %1").arg(EscapeHtml(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TImportError(QStringLiteral("Nie można otworzyć pliku skoroszytu %1: %2")
                               .arg(EscapeHtml(path), EscapeHtml(file.errorString())));
    // The stream object owns or keeps alive the bytes being parsed, so it must outlive the
    // ParseXlsStream call.
    const TXlsWorkbookStream stream(file);
    auto impl = std::make_unique<TImpl>();
    ParseXlsStream(stream.Bytes(), *impl);
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<TXlsWorkbook>(new TXlsWorkbook(std::move(impl)));
}

std::unique_ptr<TXlsWorkbook> TXlsWorkbook::OpenData(const QByteArray& data)
{
    const TXlsWorkbookStream stream(data);
    auto impl = std::make_unique<TImpl>();
    ParseXlsStream(stream.Bytes(), *impl);
    return std::unique_ptr<TXlsWorkbook>(new TXlsWorkbook(std::move(impl)));
}

int TXlsWorkbook::BiffVersion() const
{
    return FImpl->Biff;
}

bool TXlsWorkbook::Uses1904DateSystem() const
{
    return FImpl->Date1904;
}

int TXlsWorkbook::Codepage() const
{
    return FImpl->Codepage;
}

int TXlsWorkbook::ActiveSheetIndex() const
{
    return FImpl->Active;
}

const QList<TXlsSheetInfo>& TXlsWorkbook::Sheets() const
{
    return FImpl->Sheets;
}

int TXlsWorkbook::MaxRows() const
{
    // The grid the spreadsheet opens every .xls in, BIFF5/7 included; past the file's data a
    // cell is empty.
    return 65536;
}

TXlsCellValue TXlsWorkbook::Cell(int row, int column) const
{
    TXlsCellValue value;
    const TXlsStoredCell* cell = FImpl->Find(row, column);
    if (!cell)
        return value;
    // The kind decides which member of the cell's union is valid, so it must be looked at before
    // Number or TextIndex is read.
    value.Kind = TXlsCellKind(cell->Kind);
    switch (value.Kind) {
    case TXlsCellKind::Text:
        value.Text = FImpl->CellText(cell->TextIndex);
        break;
    case TXlsCellKind::Number:
        // The number is handed on as stored even for a date; turning it into a calendar day
        // depends on Uses1904DateSystem.
        value.Number = cell->Number;
        value.IsDate = cell->IsDate != 0;
        break;
    case TXlsCellKind::Bool:
        value.Bool = cell->Small != 0;
        break;
    case TXlsCellKind::Error:
        value.ErrorCode = cell->Small;
        break;
    default:
        break;
    }
    return value;
}

QString TXlsWorkbook::Comment(int row, int column) const
{
    const TXlsComment* comment = FImpl->FindComment(row, column);
    return comment ? FImpl->Text(comment->Text) : QString();
}

bool TXlsWorkbook::HasComment(int row, int column) const
{
    return FImpl->FindComment(row, column) != nullptr;
}

// Merges two lists sorted by key, so the result runs row by row, then by column, and a cell with
// both a value and a comment appears once.
QList<TXlsWorkbook::TCellPosition> TXlsWorkbook::UsedCells() const
{
    const std::vector<TXlsStoredCell>& cells = FImpl->Cells;
    const std::vector<TXlsComment>& comments = FImpl->Comments;
    QList<TCellPosition> result;
    result.reserve(qsizetype(cells.size() + comments.size()));
    // Undoes the key: 131073 is 2 << 16 | 1, which gives row 3, column 2.
    auto add = [&result](quint32 key) { result.append({int(key >> 16) + 1, int(key & 0xFFFF) + 1}); };
    size_t c = 0;
    size_t n = 0;
    while (c < cells.size() || n < comments.size()) {
        if (n >= comments.size() || (c < cells.size() && cells[c].Key < comments[n].Key)) {
            add(cells[c++].Key);
        } else if (c >= cells.size() || comments[n].Key < cells[c].Key) {
            add(comments[n++].Key);
        } else {
            // Equal keys mean one cell in both lists, so both positions move on after a single
            // entry.
            add(cells[c++].Key);
            ++n;
        }
    }
    return result;
}

// Cells that have only a comment are not counted, so this can be less than the size of UsedCells.
int TXlsWorkbook::ValueCellCount() const
{
    return int(FImpl->Cells.size());
}

int TXlsWorkbook::CommentCount() const
{
    return int(FImpl->Comments.size());
}
