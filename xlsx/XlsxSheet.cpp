// The active worksheet's cells and its legacy comments.

#include "base/Html.h"
#include "base/ImportError.h"
#include "xlsx/XlsxWorkbookImpl.h"
#include "xlsx/XlsxXml.h"
#include "xlsx/XlsxZip.h"

#include <QDate>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <string>
#include <thread>

namespace {

constexpr quint32 NoPosition = 0xFFFFFFFFu;

struct TCellRef
{
    quint32 Row0 = 0;
    quint32 Column0 = 0;
};

[[noreturn]] void RaiseBadReference(const char* ref)
{
    throw TImportError(QStringLiteral("Plik skoroszytu .xlsx jest uszkodzony: odwołanie do komórki „%1” leży "
                                      "poza arkuszem (kolumny A do XFD, wiersze 1 do 1048576).")
                           .arg(EscapeHtml(QString::fromUtf8(ref).left(40))));
}

// "B12": column letters, then the row; both within the sheet.
TCellRef ParseCellRef(const char* ref)
{
    const char* p = ref;
    quint32 column = 0;
    int letters = 0;
    for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) {
        if (++letters > 3)
            RaiseBadReference(ref);
        column = column * 26 + quint32((*p & 0x1F));
    }
    quint32 row = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 7)
            RaiseBadReference(ref);
        row = row * 10 + quint32(*p - '0');
    }
    if (*p || letters == 0 || digits == 0 || column > quint32(TXlsxWorkbook::ColumnCount) || row < 1 ||
        row > quint32(TXlsxWorkbook::RowCount))
        RaiseBadReference(ref);
    return {row - 1, column - 1};
}

quint32 ParseRowNumber(const char* text)
{
    quint32 row = 0;
    const char* p = text;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 7)
            RaiseBadReference(text);
        row = row * 10 + quint32(*p - '0');
    }
    if (*p || digits == 0 || row < 1 || row > quint32(TXlsxWorkbook::RowCount))
        RaiseBadReference(text);
    return row - 1;
}

// The days and time of an ISO 8601 date ("2005-03-15", "2005-03-15T10:30:00") or time of day
// ("10:30:00") as a serial date of the workbook's date system; NaN when the text is neither.
double IsoDateSerial(const std::string& text, bool uses1904)
{
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0;
    double second = 0;
    int fields = 0;
    if (text.find('-') != std::string::npos) {
        fields = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf", &year, &month, &day, &hour, &minute,
                             &second);
        if (fields < 3)
            return std::numeric_limits<double>::quiet_NaN();
    } else {
        fields = std::sscanf(text.c_str(), "%2d:%2d:%lf", &hour, &minute, &second);
        if (fields < 2)
            return std::numeric_limits<double>::quiet_NaN();
    }
    const QDate date(year, month, day);
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second >= 60)
        return std::numeric_limits<double>::quiet_NaN();
    const QDate zero = uses1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    return double(zero.daysTo(date)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Cells of one row that follow one another in Cells.
struct TRun
{
    quint32 Row0;
    quint32 First;
};

// What a sheet reader reads: cells, and the texts and numbers that they do not hold
// themselves. The workbook's own storage when the sheet is read in one pass; a piece of its
// own for each part of the sheet read on a thread, appended in order afterwards.
struct TSheetPiece
{
    std::vector<TXlsxStoredCell> Cells;
    std::vector<TRun> Runs;
    std::vector<TXlsxTextRef> Texts;
    std::vector<char16_t> Chars;
    std::vector<double> Numbers;
    bool Unordered = false;     // cells not in row and column order
    bool UnnumberedRow = false; // a row without its number (r)
};

class TSheetReader : public TXmlHandler
{
public:
    // Reads into the workbook's storage.
    TSheetReader(const TXlsxWorkbook::TImpl& context, std::vector<TXlsxStoredCell>& cells,
                 std::vector<TXlsxTextRef>& texts, std::vector<char16_t>& chars, std::vector<double>& numbers,
                 std::vector<TRun>& runs)
        : FContext(context), FCells(cells), FTexts(texts), FChars(chars), FNumbers(numbers), FRuns(runs)
    {
    }
    // Reads into a piece.
    TSheetReader(const TXlsxWorkbook::TImpl& context, TSheetPiece& piece)
        : TSheetReader(context, piece.Cells, piece.Texts, piece.Chars, piece.Numbers, piece.Runs)
    {
    }
    bool Unordered() const { return FUnordered; }
    bool UnnumberedRow() const { return FUnnumberedRow; }

    void StartElement(const TXmlName& name, const TXmlAttributes& attributes) override
    {
        if (name.Ns != TXmlNs::Main && name.Ns != TXmlNs::None)
            return;
        const std::string_view local = name.Local;
        if (local == "c") {
            StartCell(attributes);
        } else if (local == "v") {
            if (FInCell) {
                FInValue = true;
                FHasValue = true;
            }
        } else if (local == "is") {
            if (FInCell) {
                FInInline = true;
                FHasInline = true;
            }
        } else if (local == "t") {
            FInValue = FInInline && FPhonetic == 0;
        } else if (local == "rPh") {
            ++FPhonetic;
        } else if (local == "row") {
            const char* r = attributes.Get("r");
            FUnnumberedRow = FUnnumberedRow || !r;
            FRow0 = r ? ParseRowNumber(r) : FRow0 + 1;
            FColumn0 = NoPosition;
        } else if (local == "sheetData") {
            FRow0 = NoPosition;
        }
    }

    void EndElement(const TXmlName& name) override
    {
        if (name.Ns != TXmlNs::Main && name.Ns != TXmlNs::None)
            return;
        const std::string_view local = name.Local;
        if (local == "v" || local == "t") {
            FInValue = false;
        } else if (local == "is") {
            FInInline = false;
        } else if (local == "rPh") {
            --FPhonetic;
        } else if (local == "c" && FInCell) {
            FInCell = false;
            EndCell();
        }
    }

    void Characters(const char* data, int size) override
    {
        if (FInValue)
            FValue.append(data, size_t(size));
    }

private:
    void StartCell(const TXmlAttributes& attributes)
    {
        FInCell = true;
        FHasValue = false;
        FHasInline = false;
        FValue.clear();
        // A reference without column letters (some writers put the column's number there)
        // counts as no reference: the cell takes the next position.
        const char* r = attributes.Get("r");
        if (r && ((*r >= 'A' && *r <= 'Z') || (*r >= 'a' && *r <= 'z'))) {
            const TCellRef ref = ParseCellRef(r);
            FCellRow0 = ref.Row0;
            FCellColumn0 = ref.Column0;
        } else {
            FCellRow0 = FRow0 == NoPosition ? 0 : FRow0;
            FCellColumn0 = FColumn0 == NoPosition ? 0 : FColumn0 + 1;
            if (FCellColumn0 >= quint32(TXlsxWorkbook::ColumnCount))
                RaiseBadReference("XFE");
        }
        if (FRow0 == NoPosition)
            FRow0 = FCellRow0;
        FColumn0 = FCellColumn0;
        const char* style = attributes.Get("s");
        const unsigned long xf = style ? std::strtoul(style, nullptr, 10) : 0;
        FIsDate = xf < FContext.XfIsDate.size() && FContext.XfIsDate[xf];
        const char* type = attributes.Get("t");
        FType = type ? type[0] : 'n';
        if (type && std::strcmp(type, "str") == 0)
            FType = 'f'; // a formula's text
        else if (type && std::strcmp(type, "inlineStr") == 0)
            FType = 'i';
    }

    void EndCell()
    {
        TXlsxStoredCell cell;
        cell.Column0 = quint16(FCellColumn0);
        cell.Kind = quint8(TCellKind::Blank);
        if (FHasInline && (FType == 'i' || !FHasValue)) {
            StoreOwnText(cell);
        } else if (FHasValue) {
            switch (FType) {
            case 's':
                StoreShared(cell);
                break;
            case 'f':
            case 'i':
                StoreOwnText(cell);
                break;
            case 'b':
                Store(cell, TCellKind::Bool, FValue == "1" || FValue == "true" ? 1 : 0);
                break;
            case 'e': {
                const std::optional<quint8> code =
                    CellErrorCode(QString::fromUtf8(FValue.data(), qsizetype(FValue.size())).trimmed());
                Store(cell, TCellKind::Error, code.value_or(0x0F));
                break;
            }
            case 'd': {
                const double serial = IsoDateSerial(FValue, FContext.Date1904);
                if (std::isnan(serial)) {
                    StoreOwnText(cell);
                } else {
                    cell.Flags |= TXlsxStoredCell::DateFlag;
                    StoreNumber(cell, serial);
                }
                break;
            }
            default:
                StoreNumberText(cell);
                break;
            }
        }
        Append(cell);
    }

    quint32 AddText()
    {
        if (FTexts.size() >= 0xFFFFFFFFu)
            RaiseXlsxDamaged(QStringLiteral("arkusz ma za dużo tekstów"));
        FTexts.push_back(AppendXlsxText(FChars, FValue));
        return quint32(FTexts.size() - 1);
    }

    void StoreOwnText(TXlsxStoredCell& cell)
    {
        Store(cell, TCellKind::Text, AddText());
        cell.Flags |= TXlsxStoredCell::OwnTextFlag;
    }

    static void Store(TXlsxStoredCell& cell, TCellKind kind, quint32 payload)
    {
        cell.Kind = quint8(kind);
        cell.Payload = payload;
    }

    void StoreShared(TXlsxStoredCell& cell)
    {
        quint32 index = 0;
        const char* begin = FValue.data();
        const char* end = begin + FValue.size();
        while (begin < end && (*begin == ' ' || *begin == '\n' || *begin == '\r' || *begin == '\t'))
            ++begin;
        const auto [at, error] = std::from_chars(begin, end, index);
        if (error != std::errc() || index >= FContext.SharedStringCount)
            RaiseXlsxDamaged(
                QStringLiteral("komórka %1 wskazuje tekst nr %2 spoza tabeli tekstów (jest w niej %3)")
                    .arg(CellName(),
                         EscapeHtml(QString::fromUtf8(FValue.data(), qsizetype(FValue.size())).left(20)))
                    .arg(FContext.SharedStringCount));
        Store(cell, TCellKind::Text, index);
    }

    void StoreNumberText(TXlsxStoredCell& cell)
    {
        const char* begin = FValue.data();
        const char* end = begin + FValue.size();
        while (begin < end && (*begin == ' ' || *begin == '\n' || *begin == '\r' || *begin == '\t'))
            ++begin;
        while (end > begin && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\r' || end[-1] == '\t'))
            --end;
        if (begin == end)
            return; // <v/>: no value
        if (*begin == '+')
            ++begin;
        double value = 0;
        const auto [at, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || at != end || !std::isfinite(value))
            RaiseXlsxDamaged(
                QStringLiteral("komórka %1 ma zamiast liczby „%2”")
                    .arg(CellName(),
                         EscapeHtml(QString::fromUtf8(FValue.data(), qsizetype(FValue.size())).left(40))));
        if (FIsDate)
            cell.Flags |= TXlsxStoredCell::DateFlag;
        StoreNumber(cell, value);
    }

    void StoreNumber(TXlsxStoredCell& cell, double value)
    {
        cell.Kind = quint8(TCellKind::Number);
        if (value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value &&
            !(value == 0 && std::signbit(value))) {
            cell.Payload = quint32(qint32(value));
            return;
        }
        cell.Flags |= TXlsxStoredCell::PooledFlag;
        cell.Payload = quint32(FNumbers.size());
        FNumbers.push_back(value);
    }

    QString CellName() const
    {
        QString letters;
        for (quint32 c = FCellColumn0 + 1; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(char16_t(u'A' + (c - 1) % 26)));
        return letters + QString::number(FCellRow0 + 1);
    }

    void Append(const TXlsxStoredCell& cell)
    {
        std::vector<TXlsxStoredCell>& cells = FCells;
        if (cells.size() >= 0xFFFFFFFFu)
            RaiseXlsxDamaged(QStringLiteral("arkusz ma za dużo komórek"));
        if (FRuns.empty() || FRuns.back().Row0 != FCellRow0) {
            if (!FRuns.empty() && FRuns.back().Row0 > FCellRow0)
                FUnordered = true;
            FRuns.push_back({FCellRow0, quint32(cells.size())});
        } else if (cells.back().Column0 >= cell.Column0) {
            FUnordered = true;
        }
        cells.push_back(cell);
    }

    const TXlsxWorkbook::TImpl& FContext;
    std::vector<TXlsxStoredCell>& FCells;
    std::vector<TXlsxTextRef>& FTexts;
    std::vector<char16_t>& FChars;
    std::vector<double>& FNumbers;
    std::vector<TRun>& FRuns;
    bool FUnordered = false;
    bool FUnnumberedRow = false;

    quint32 FRow0 = NoPosition;    // the row being read
    quint32 FColumn0 = NoPosition; // the column of the last cell of that row
    bool FInCell = false;
    quint32 FCellRow0 = 0;
    quint32 FCellColumn0 = 0;
    char FType = 'n';
    bool FIsDate = false;
    bool FHasValue = false;
    bool FHasInline = false;
    bool FInValue = false;
    bool FInInline = false;
    int FPhonetic = 0;
    std::string FValue;
};

// Puts the cells in row and column order; of two cells at one position the later counts.
void SortCells(std::vector<TXlsxStoredCell>& cells, std::vector<TRun>& runsOfCells)
{
    struct TKeyed
    {
        quint64 Key;
        quint32 Index;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(cells.size());
    for (size_t run = 0; run < runsOfCells.size(); ++run) {
        const size_t end = run + 1 < runsOfCells.size() ? runsOfCells[run + 1].First : cells.size();
        for (size_t i = runsOfCells[run].First; i < end; ++i)
            keyed.push_back({XlsxCellKey(runsOfCells[run].Row0, cells[i].Column0), quint32(i)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const TKeyed& a, const TKeyed& b) { return a.Key < b.Key; });
    std::vector<TXlsxStoredCell> sorted;
    std::vector<TRun> runs;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i + 1 < keyed.size() && keyed[i + 1].Key == keyed[i].Key)
            continue;
        const quint32 row0 = quint32(keyed[i].Key >> 16);
        if (runs.empty() || runs.back().Row0 != row0)
            runs.push_back({row0, quint32(sorted.size())});
        sorted.push_back(cells[keyed[i].Index]);
    }
    cells = std::move(sorted);
    runsOfCells = std::move(runs);
}

// Sorts the cells when the file did not write them in order, and indexes the rows.
void FinishSheet(TXlsxWorkbook::TImpl& impl, std::vector<TRun>& runs, bool unordered)
{
    if (unordered)
        SortCells(impl.Cells, runs);
    std::vector<quint32>& rowStart = impl.RowStart;
    const size_t rows = runs.empty() ? 0 : size_t(runs.back().Row0) + 1;
    rowStart.assign(rows + 1, 0);
    size_t run = 0;
    for (size_t row0 = 0; row0 <= rows; ++row0) {
        while (run < runs.size() && runs[run].Row0 < row0)
            ++run;
        rowStart[row0] = run < runs.size() ? runs[run].First : quint32(impl.Cells.size());
    }
}

class TCommentsReader : public TXmlHandler
{
public:
    explicit TCommentsReader(TXlsxWorkbook::TImpl& impl) : FImpl(impl) {}

    void StartElement(const TXmlName& name, const TXmlAttributes& attributes) override
    {
        if (name.Is("comment")) {
            const char* ref = attributes.Get("ref");
            FInComment = ref != nullptr;
            if (FInComment) {
                const TCellRef at = ParseCellRef(ref);
                FKey = XlsxCellKey(at.Row0, at.Column0);
            }
            FText.Clear();
        } else {
            FText.StartElement(name, FInComment);
        }
    }
    void EndElement(const TXmlName& name) override
    {
        if (name.Is("comment") && FInComment) {
            FInComment = false;
            FImpl.Comments.push_back({FKey, FImpl.AddText(FText.Text())});
        } else {
            FText.EndElement(name);
        }
    }
    void Characters(const char* data, int size) override { FText.Characters(data, size); }

private:
    TXlsxWorkbook::TImpl& FImpl;
    TRichText FText;
    quint64 FKey = 0;
    bool FInComment = false;
};

} // namespace

namespace {

void ReadSheetInOnePass(TXlsxZip& zip, const QString& partName, TXlsxWorkbook::TImpl& impl)
{
    std::vector<TRun> runs;
    TSheetReader reader(impl, impl.Cells, impl.Texts, impl.Chars, impl.Numbers, runs);
    ParseXmlPart(zip, partName, reader);
    FinishSheet(impl, runs, reader.Unordered());
}

// The parallel reading gives up; the sheet is read again in one pass.
struct TReadInOnePass
{
};

// Reads the rows of a large sheet on several threads. The inflated XML is cut after a row's
// end tag into pieces of about PieceBytes; each piece is parsed on a thread of its own,
// inside a copy of the namespace declarations in scope at sheetData, and the pieces are
// appended to the workbook in order. The rest of the document (everything before the
// rows, and everything after the last one) goes through one parser, which checks it as a
// whole. Anything unusual (rows without numbers, no row end tag, a piece that does not
// parse) raises TReadInOnePass, and the one-pass reading gives the answer, or the error.
class TParallelSheetReader : public TXlsxZip::TSink
{
public:
    static constexpr qsizetype PieceBytes = qsizetype(1) << 20;

    TParallelSheetReader(const QString& partName, TXlsxWorkbook::TImpl& impl, int threads)
        : FPartName(partName), FImpl(impl), FThreads(threads), FFrame(partName, FIgnore)
    {
    }

    char* Buffer(qsizetype size) override
    {
        FPending.resize(size_t(FUsed + size));
        return FPending.data() + FUsed;
    }

    void Consume(qsizetype got) override
    {
        FUsed += got;
        if (!FInRows)
            FindRows();
        if (FInRows && FUsed - FScanned >= PieceBytes)
            CutPieces(false);
    }

    void Finish()
    {
        if (!FInRows)
            throw TReadInOnePass();
        CutPieces(true);
        while (!FRunning.empty())
            AppendOldest();
        // The rest after the last row: </sheetData> and what follows it.
        FFrame.Feed(FPending.data(), FUsed);
        FFrame.Finish();
        FinishSheet(FImpl, FRuns, FUnordered);
    }

private:
    class TIgnore : public TXmlHandler
    {
    public:
        void StartElement(const TXmlName&, const TXmlAttributes&) override {}
        void EndElement(const TXmlName&) override {}
        void Characters(const char*, int) override {}
    };

    // Finds the end of the sheetData start tag; what comes before goes to the frame parser.
    void FindRows()
    {
        const std::string_view data(FPending.data(), size_t(FUsed));
        for (size_t at = data.find("sheetData"); at != std::string_view::npos;
             at = data.find("sheetData", at + 1)) {
            // "<sheetData" or "<x:sheetData", followed by a blank, "/" or ">".
            if (at + 9 >= data.size())
                return; // the tag is not all here yet
            const char next = data[at + 9];
            if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '/')
                continue;
            size_t lt = at;
            while (lt > 0 && data[lt - 1] != '<' && at - lt < 32)
                --lt;
            if (lt == 0 || data[lt - 1] != '<')
                continue;
            const std::string_view name = data.substr(lt, at + 9 - lt);
            if (name.find_first_of(" \t\r\n<>/\"'!?") != std::string_view::npos)
                continue;
            const size_t end = data.find('>', at);
            if (end == std::string_view::npos)
                return; // the tag is not all here yet
            if (data[end - 1] == '/')
                throw TReadInOnePass();                             // <sheetData/>: no rows
            FPrefix = std::string(name.substr(0, name.size() - 9)); // "" or "x:"
            FFrame.Feed(FPending.data(), qsizetype(end + 1));
            FOpen = "<w" + FFrame.Declarations() + "><" + FPrefix + "sheetData>";
            FClose = "</" + FPrefix + "sheetData></w>";
            FRowEnd = "</" + FPrefix + "row>";
            Drop(qsizetype(end + 1));
            FInRows = true;
            return;
        }
        if (FUsed > PieceBytes * 4)
            throw TReadInOnePass(); // no sheetData near the start: an odd file
    }

    // Hands out the rows before the last row end tag, in pieces, to threads.
    void CutPieces(bool last)
    {
        while (FUsed - FScanned >= PieceBytes || (last && FUsed > 0)) {
            const std::string_view data(FPending.data(), size_t(FUsed));
            const size_t limit = last ? data.size() : size_t(std::min(FUsed, PieceBytes));
            const size_t end = data.rfind(FRowEnd, limit > FRowEnd.size() ? limit - FRowEnd.size() : 0);
            if (end == std::string_view::npos || end + FRowEnd.size() > limit) {
                if (last)
                    return; // no more rows: the rest is the frame's
                if (FUsed > PieceBytes * 4)
                    throw TReadInOnePass(); // a row of many megabytes
                FScanned = FUsed;
                return;
            }
            const size_t cut = end + FRowEnd.size();
            Launch(std::string(FOpen).append(data.substr(0, cut)).append(FClose));
            Drop(qsizetype(cut));
            FScanned = 0;
            if (last)
                return;
        }
    }

    void Drop(qsizetype count)
    {
        std::memmove(FPending.data(), FPending.data() + count, size_t(FUsed - count));
        FUsed -= count;
    }

    void Launch(std::string xml)
    {
        if (int(FRunning.size()) >= FThreads)
            AppendOldest();
        const TXlsxWorkbook::TImpl& context = FImpl;
        const QString partName = FPartName;
        FRunning.push_back(std::async(std::launch::async, [xml = std::move(xml), &context, partName]() {
            TSheetPiece piece;
            TSheetReader reader(context, piece);
            TXmlStreamParser parser(partName, reader);
            parser.Feed(xml.data(), qsizetype(xml.size()));
            parser.Finish();
            piece.Unordered = reader.Unordered();
            piece.UnnumberedRow = reader.UnnumberedRow();
            return piece;
        }));
    }

    // Appends the oldest piece to the workbook, its texts and numbers renumbered.
    void AppendOldest()
    {
        TSheetPiece piece;
        try {
            piece = FRunning.front().get();
        } catch (const TImportError&) {
            throw TReadInOnePass();
        }
        FRunning.pop_front();
        if (piece.UnnumberedRow)
            throw TReadInOnePass();
        const quint32 textBase = quint32(FImpl.Texts.size());
        const quint32 numberBase = quint32(FImpl.Numbers.size());
        const quint32 charBase = quint32(FImpl.Chars.size());
        const quint32 cellBase = quint32(FImpl.Cells.size());
        if (FImpl.Cells.size() + piece.Cells.size() >= 0xFFFFFFFFu ||
            FImpl.Chars.size() + piece.Chars.size() >= 0xFFFFFFFFu)
            RaiseXlsxDamaged(QStringLiteral("arkusz ma za dużo komórek"));
        FImpl.Chars.insert(FImpl.Chars.end(), piece.Chars.begin(), piece.Chars.end());
        for (const TXlsxTextRef& text : piece.Texts)
            FImpl.Texts.push_back({text.Offset + charBase, text.Length});
        FImpl.Numbers.insert(FImpl.Numbers.end(), piece.Numbers.begin(), piece.Numbers.end());
        for (TXlsxStoredCell cell : piece.Cells) {
            if (cell.Flags & TXlsxStoredCell::OwnTextFlag)
                cell.Payload += textBase;
            else if (cell.Kind == quint8(TCellKind::Number) && (cell.Flags & TXlsxStoredCell::PooledFlag))
                cell.Payload += numberBase;
            FImpl.Cells.push_back(cell);
        }
        for (const TRun& run : piece.Runs) {
            if (!FRuns.empty() && FRuns.back().Row0 >= run.Row0)
                FUnordered = true;
            FRuns.push_back({run.Row0, run.First + cellBase});
        }
        FUnordered = FUnordered || piece.Unordered;
    }

    QString FPartName;
    TXlsxWorkbook::TImpl& FImpl;
    int FThreads;
    TIgnore FIgnore;
    TXmlStreamParser FFrame; // everything but the rows
    std::string FPending;    // inflated, not yet handed out
    qsizetype FUsed = 0;
    qsizetype FScanned = 0; // of FPending, searched for a row end tag without finding one
    bool FInRows = false;
    std::string FPrefix, FOpen, FClose, FRowEnd;
    std::deque<std::future<TSheetPiece>> FRunning;
    std::vector<TRun> FRuns;
    bool FUnordered = false;
};

// Threads for reading a sheet: one per core, at most six (more pieces in flight cost memory
// and gain little); one means the one-pass reading.
int SheetThreads(qint64 partSize)
{
    if (partSize < TParallelSheetReader::PieceBytes * 4)
        return 1;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
}

} // namespace

void ReadXlsxSheet(TXlsxZip& zip, const QString& partName, TXlsxWorkbook::TImpl& impl)
{
    if (!zip.HasPart(partName))
        throw TImportError(
            QStringLiteral("Skoroszyt .xlsx jest niekompletny: brak w nim części %1 "
                           "z aktywnym arkuszem.")
                .arg(EscapeHtml(partName.isEmpty() ? QStringLiteral("(bez nazwy)") : partName)));
    // Room for as many cells as the part can hold (the shortest cell, <c><v>1</v></c>, takes
    // 15 bytes): reserved, not touched, so only what the cells fill becomes resident, and
    // the vector never grows by copying itself.
    const qint64 size = zip.PartSize(partName);
    impl.Cells.reserve(size_t(std::min<qint64>(size / 15, 0xFFFFFFFF)));
    const int threads = SheetThreads(size);
    if (threads > 1) {
        const size_t texts = impl.Texts.size(), chars = impl.Chars.size(), numbers = impl.Numbers.size();
        try {
            TParallelSheetReader reader(partName, impl, threads);
            zip.ReadPart(partName, reader);
            reader.Finish();
            return;
        } catch (const TReadInOnePass&) {
            impl.Cells.clear();
            impl.RowStart.clear();
            impl.Texts.resize(texts);
            impl.Chars.resize(chars);
            impl.Numbers.resize(numbers);
        }
    }
    ReadSheetInOnePass(zip, partName, impl);
}

void ReadXlsxComments(TXlsxZip& zip, const QString& partName, TXlsxWorkbook::TImpl& impl)
{
    TCommentsReader reader(impl);
    ParseXmlPart(zip, partName, reader);
    // Of two comments on one cell the first counts.
    std::vector<TXlsxComment>& comments = impl.Comments;
    std::stable_sort(comments.begin(), comments.end(),
                     [](const TXlsxComment& a, const TXlsxComment& b) { return a.Key < b.Key; });
    comments.erase(std::unique(comments.begin(), comments.end(),
                               [](const TXlsxComment& a, const TXlsxComment& b) { return a.Key == b.Key; }),
                   comments.end());
}
