/*
 * Opens a .xlsx package and answers lookups by row and column on its active worksheet. ReadPackage
 * follows relationships from the package to the workbook part, and from there to the styles,
 * shared strings, active sheet and its comments, with small XML handlers collecting what is
 * needed. The order matters: styles and shared strings must be in TImpl before the sheet is read,
 * because its cells are checked against them. Strings, cell texts and comments share one UTF-16
 * pool and point into it by offset and length. Lookups use binary search, so they rely on cells
 * and comments having been sorted during reading.
 */
#include "xlsx/XlsxWorkbook.h"

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsNumberFormats.h"
#include "xlsx/XlsxWorkbookImpl.h"
#include "xlsx/XlsxXml.h"
#include "xlsx/XlsxZip.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// A null pointer becomes a null QString, so callers can pass on the result of an attribute lookup
// without testing it first.
QString FromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The relationships of one part.
struct TRelationship
{
    QString Id;
    QString Type;   // the last segment of the type URI: "worksheet", "sharedStrings", ...
    QString Target; // the part name it points at, resolved; empty for external targets
};

// The folder of a part name: "xl/" for "xl/workbook.xml".
QString PartFolder(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// The relationships part of a part: "xl/_rels/workbook.xml.rels"; "_rels/.rels" for the package.
QString RelationshipsPartName(const QString& part)
{
    // For the package itself the part name is empty: no slash is found, the folder and the file
    // name are both empty, and the result is "_rels/.rels".
    const qsizetype slash = part.lastIndexOf(u'/');
    return PartFolder(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship's target as a part name: relative to the source part's folder unless it
// starts with "/"; "." and ".." segments resolved, percent escapes decoded.
QString ResolveTarget(const QString& sourcePart, const QString& target)
{
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    path.replace(u'\\', u'/');
    const qsizetype fragment = path.indexOf(u'#');
    if (fragment >= 0)
        path.truncate(fragment);
    // Holds the path resolved so far. From "xl/worksheets/sheet1.xml" it starts as xl, worksheets;
    // the target "../comments1.xml" then removes worksheets and adds comments1.xml, giving
    // "xl/comments1.xml".
    QStringList segments;
    if (!path.startsWith(u'/'))
        segments = PartFolder(sourcePart).split(u'/', Qt::SkipEmptyParts);
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            // A ".." at the package root has nothing to remove and is dropped, so the result
            // cannot climb above the root.
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(u'/');
}

// Collects the Relationship elements of one .rels part in document order. The source part's name
// is needed because relative targets are resolved against its folder.
class TRelationshipsReader : public TXmlHandler
{
public:
    explicit TRelationshipsReader(const QString& sourcePart) : FSourcePart(sourcePart) {}
    QList<TRelationship> Relationships;

    void StartElement(const TXmlName& name, const TXmlAttributes& attributes) override
    {
        if (name.Local != "Relationship" ||
            (name.Ns != TXmlNs::PackageRelationships && name.Ns != TXmlNs::None))
            return;
        TRelationship relationship;
        relationship.Id = FromUtf8(attributes.Get("Id"));
        const QString type = FromUtf8(attributes.Get("Type"));
        // When the type has no slash, lastIndexOf gives -1 and mid(0) keeps the whole text.
        // Comparing only the last segment lets types with different URI prefixes match the same
        // word.
        relationship.Type = type.mid(type.lastIndexOf(u'/') + 1);
        const char* mode = attributes.Get("TargetMode");
        // An external target is not a part of the package. Its Target stays empty, which makes
        // FindByType pass over it.
        if (!mode || std::string_view(mode) != "External")
            relationship.Target = ResolveTarget(FSourcePart, FromUtf8(attributes.Get("Target")));
        Relationships.append(relationship);
    }
    void EndElement(const TXmlName&) override {}
    void Characters(const char*, int) override {}

private:
    QString FSourcePart;
};

// The relationships of a part; none when the part has no relationships part.
QList<TRelationship> ReadRelationships(TXlsxZip& zip, const QString& part)
{
    const QString name = RelationshipsPartName(part);
    if (!zip.HasPart(name))
        return {};
    TRelationshipsReader reader(part);
    ParseXmlPart(zip, name, reader);
    return reader.Relationships;
}

// Returns the first match that has a target, or null. The pointer leads into the given list, so
// that list must outlive it and stay unchanged meanwhile.
const TRelationship* FindByType(const QList<TRelationship>& relationships, QStringView type)
{
    for (const TRelationship& relationship : relationships)
        if (relationship.Type == type && !relationship.Target.isEmpty())
            return &relationship;
    return nullptr;
}

// A sheet as the workbook part lists it. Its kind and part name become known only when ReadPackage
// looks up RelationshipId among the workbook's relationships.
struct TSheetEntry
{
    QString Name;
    QString RelationshipId;
};

class TWorkbookReader : public TXmlHandler
{
public:
    QList<TSheetEntry> Sheets;
    int ActiveTab = 0;
    bool Date1904 = false;
    bool Strict = false;

    void StartElement(const TXmlName& name, const TXmlAttributes& attributes) override
    {
        // Depth 0 is the root element, whose namespace alone decides Strict; EndElement lowers the
        // depth again, so nested elements never reach this assignment.
        if (FDepth++ == 0)
            Strict = name.Strict;
        if (name.Is("sheet")) {
            Sheets.append(
                {FromUtf8(attributes.Get("name")), FromUtf8(attributes.Get(TXmlNs::Relationships, "id"))});
        } else if (name.Is("workbookView") && !FViewSeen) {
            FViewSeen = true; // the first view is the one a spreadsheet opens with
            // Clamped before the cast so that a huge number cannot wrap in int. A negative tab
            // becomes -1, which ReadPackage's range check then catches; text that is no number
            // gives 0.
            if (const char* tab = attributes.Get("activeTab"))
                ActiveTab = int(std::clamp(std::strtol(tab, nullptr, 10), -1L, 100000L));
        } else if (name.Is("workbookPr")) {
            Date1904 = IsXmlTrue(attributes.Get("date1904"));
        }
    }
    void EndElement(const TXmlName&) override { --FDepth; }
    void Characters(const char*, int) override {}

private:
    int FDepth = 0;
    bool FViewSeen = false;
};

// Works out for each xf of cellXfs whether its number format shows a date. The position in
// XfIsDate is the style number that a cell carries in its "s" attribute, so an entry must be added
// for every xf there, date or not.
class TStylesReader : public TXmlHandler
{
public:
    std::vector<bool> XfIsDate;

    void StartElement(const TXmlName& name, const TXmlAttributes& attributes) override
    {
        if (name.Is("numFmt")) {
            const char* id = attributes.Get("numFmtId");
            // Stored by format number for the xf elements that follow. An xf is resolved as soon
            // as it is read, so this relies on numFmts coming before cellXfs in the part.
            if (id)
                FCustom.insert(std::atoi(id), IsXlsDateFormatString(FromUtf8(attributes.Get("formatCode"))));
        } else if (name.Is("cellXfs")) {
            // Styles parts also hold xf elements under cellStyleXfs. Counting those would shift
            // the indexes that cells refer to.
            FInCellXfs = true;
        } else if (name.Is("xf") && FInCellXfs) {
            const char* idText = attributes.Get("numFmtId");
            const int id = idText ? std::atoi(idText) : 0;
            const auto custom = FCustom.constFind(id);
            // A format defined in the file wins over the built-in meaning of the same number.
            XfIsDate.push_back(custom != FCustom.constEnd() ? *custom : IsXlsBuiltInDateFormat(id));
        }
    }
    void EndElement(const TXmlName& name) override
    {
        if (name.Is("cellXfs"))
            FInCellXfs = false;
    }
    void Characters(const char*, int) override {}

private:
    QHash<int, bool> FCustom;
    bool FInCellXfs = false;
};

// The shared string table: every si's text, rich-text runs joined, phonetic runs left out.
class TSharedStringsReader : public TXmlHandler
{
public:
    explicit TSharedStringsReader(TXlsxWorkbook::TImpl& impl) : FImpl(impl) {}

    void StartElement(const TXmlName& name, const TXmlAttributes&) override
    {
        if (name.Is("si") || name.Is("sstItem")) { // sstItem: the 2006 beta's name
            FInItem = true;
            FText.Clear();
        } else {
            FText.StartElement(name, FInItem);
        }
    }
    void EndElement(const TXmlName& name) override
    {
        if ((name.Is("si") || name.Is("sstItem")) && FInItem) {
            FInItem = false;
            // AddText puts the characters in the pool, and the reference goes to Texts. An empty
            // item is added too, because cells refer to strings by their position in this table.
            FImpl.Texts.push_back(FImpl.AddText(FText.Text()));
        } else {
            FText.EndElement(name);
        }
    }
    void Characters(const char* data, int size) override { FText.Characters(data, size); }

private:
    TXlsxWorkbook::TImpl& FImpl;
    TRichText FText;
    bool FInItem = false;
};

// Expects the shortened type that TRelationshipsReader produces, not the full URI.
TSheetKind SheetKindOf(const QString& type)
{
    if (type == u"worksheet")
        return TSheetKind::Worksheet;
    if (type == u"chartsheet")
        return TSheetKind::Chart;
    if (type == u"xlMacrosheet" || type == u"xlIntlMacrosheet" || type == u"macrosheet")
        return TSheetKind::Macro;
    return TSheetKind::Other;
}

// Fills a new TImpl from the package, or throws TImportError when a required part is absent or
// damaged. Styles, shared strings and comments are optional.
std::unique_ptr<TXlsxWorkbook::TImpl> ReadPackage(TXlsxZip& zip)
{
    auto impl = std::make_unique<TXlsxWorkbook::TImpl>();

    if (!zip.HasPart(QStringLiteral("_rels/.rels")))
        throw TImportError(QStringLiteral("Plik nie jest skoroszytem .xlsx: archiwum ZIP nie ma spisu "
                                          "relacji pakietu (_rels/.rels)."));
    const QList<TRelationship> package = ReadRelationships(zip, QString());
    const TRelationship* document = FindByType(package, u"officeDocument");
    if (!document)
        throw TImportError(QStringLiteral("Plik nie jest skoroszytem .xlsx: pakiet nie wskazuje "
                                          "dokumentu głównego."));
    const QString workbookPart = document->Target;
    if (!zip.HasPart(workbookPart))
        throw TImportError(QStringLiteral("Skoroszyt .xlsx jest niekompletny: brak w nim części %1.")
                               .arg(EscapeHtml(workbookPart)));

    TWorkbookReader workbook;
    ParseXmlPart(zip, workbookPart, workbook);
    impl->Strict = workbook.Strict;
    impl->Date1904 = workbook.Date1904;
    impl->Active = workbook.ActiveTab;

    const QList<TRelationship> parts = ReadRelationships(zip, workbookPart);
    QHash<QString, const TRelationship*> byId;
    // The hash points into parts, which must therefore stay alive and unchanged while byId is
    // used. If two relationships have the same Id, the later one replaces the earlier.
    for (const TRelationship& relationship : parts)
        byId.insert(relationship.Id, &relationship);
    QList<QString> sheetParts;
    for (const TSheetEntry& entry : workbook.Sheets) {
        const TRelationship* relationship = byId.value(entry.RelationshipId);
        // Sheets and sheetParts grow together, so one index serves both. A sheet whose
        // relationship is not found still takes its place, with kind Other and no part name;
        // skipping it would make Active point at the wrong sheet.
        impl->Sheets.append({entry.Name, relationship ? SheetKindOf(relationship->Type) : TSheetKind::Other});
        sheetParts.append(relationship ? relationship->Target : QString());
    }
    // Nothing more is read when the active sheet holds no cells: the loader refuses it.
    if (impl->Active < 0 || impl->Active >= impl->Sheets.size() ||
        impl->Sheets[impl->Active].Kind != TSheetKind::Worksheet)
        return impl;

    // The sheet reader asks XfIsDate while it stores each number, so styles have to come first.
    // Without a styles part the vector stays empty and no number is marked as a date by its style.
    if (const TRelationship* styles = FindByType(parts, u"styles"); styles && zip.HasPart(styles->Target)) {
        TStylesReader reader;
        ParseXmlPart(zip, styles->Target, reader);
        impl->XfIsDate = std::move(reader.XfIsDate);
    }
    if (const TRelationship* strings = FindByType(parts, u"sharedStrings");
        strings && zip.HasPart(strings->Target)) {
        // Reserved, not touched (see ReadXlsxSheet): a text takes at least 12 bytes
        // (<si><t/></si>) and a character at least one.
        const qint64 size = zip.PartSize(strings->Target);
        impl->Texts.reserve(size_t(size / 12));
        impl->Chars.reserve(size_t(std::min<qint64>(size, 0xFFFFFFFF)));
        TSharedStringsReader reader(*impl);
        ParseXmlPart(zip, strings->Target, reader);
    }
    // Taken before the sheet is read, because the sheet's own texts are appended to Texts behind
    // the shared ones. Shared indexes in cells are checked against this count, so they cannot
    // reach those later texts.
    impl->SharedStringCount = quint32(impl->Texts.size());

    const QString sheetPart = sheetParts[impl->Active];
    ReadXlsxSheet(zip, sheetPart, *impl);
    for (const TRelationship& relationship : ReadRelationships(zip, sheetPart))
        if (relationship.Type == u"comments" && zip.HasPart(relationship.Target))
            ReadXlsxComments(zip, relationship.Target, *impl);
    return impl;
}

} // namespace

// The reason is placed inside the sentence, which supplies the final full stop. It is inserted as
// it is, so callers escape text taken from the file beforehand.
void RaiseXlsxDamaged(const QString& reason)
{
    throw TImportError(QStringLiteral("Plik skoroszytu .xlsx jest uszkodzony: %1.").arg(reason));
}

// The first signature starts an ordinary ZIP entry; the second is the end record, with which an
// archive without entries begins.
bool IsZipSignature(const QByteArray& start)
{
    return start.startsWith("PK\x03\x04") || start.startsWith("PK\x05\x06");
}

// Finds a stored cell by 1-based position, or gives null. RowStart narrows the search to one row,
// whose cells are in ascending column order without duplicates.
const TXlsxStoredCell* TXlsxWorkbook::TImpl::Find(int row, int column) const
{
    if (row < 1 || column < 1 || column > TXlsxWorkbook::ColumnCount)
        return nullptr;
    const size_t row0 = size_t(row - 1);
    // RowStart has one entry more than there are rows, so that the last row has an end as well.
    // With 3 rows it has 4 entries: row 4 gives row0 = 3, and 3 + 1 >= 4 means there is nothing
    // there. An empty RowStart, left when no sheet was read, also ends here.
    if (row0 + 1 >= RowStart.size())
        return nullptr;
    const auto first = Cells.begin() + RowStart[row0];
    const auto last = Cells.begin() + RowStart[row0 + 1];
    const quint16 column0 = quint16(column - 1);
    const auto found = std::lower_bound(
        first, last, column0, [](const TXlsxStoredCell& cell, quint16 c) { return cell.Column0 < c; });
    return found != last && found->Column0 == column0 ? &*found : nullptr;
}

// Searches the comments by a key that holds the row above the low 16 bits and the column within
// them. The range check comes first because a column outside the sheet could otherwise produce the
// key of another cell.
const TXlsxComment* TXlsxWorkbook::TImpl::FindComment(int row, int column) const
{
    if (row < 1 || row > TXlsxWorkbook::RowCount || column < 1 || column > TXlsxWorkbook::ColumnCount)
        return nullptr;
    const quint64 key = XlsxCellKey(quint32(row - 1), quint32(column - 1));
    const auto found =
        std::lower_bound(Comments.begin(), Comments.end(), key,
                         [](const TXlsxComment& comment, quint64 k) { return comment.Key < k; });
    return found != Comments.end() && found->Key == key ? &*found : nullptr;
}

// Copies the text out of the pool. The offset is widened before the addition, so with a 64-bit
// size_t the sum cannot wrap, and a reference reaching past the pool gives an empty string.
QString TXlsxWorkbook::TImpl::Text(TXlsxTextRef text) const
{
    if (text.Length == 0 || size_t(text.Offset) + text.Length > Chars.size())
        return QString();
    return QString(reinterpret_cast<const QChar*>(Chars.data() + text.Offset), qsizetype(text.Length));
}

namespace {

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// Appends the text to the pool and returns where it lies. The reference stays valid when the pool
// grows, since it holds an offset and not a pointer.
TXlsxTextRef AppendXlsxText(std::vector<char16_t>& pool, const std::string& utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    const auto* chars = reinterpret_cast<const char16_t*>(text.utf16());
    const size_t size = size_t(text.size());
    // Offsets and lengths are 32-bit. Checking the undecoded size is enough, because decoding an
    // escape only shortens the text.
    if (pool.size() + size > 0xFFFFFFFFu)
        throw TImportError(QStringLiteral("Skoroszyt .xlsx odrzucono: jego teksty są za długie."));
    TXlsxTextRef ref{quint32(pool.size()), 0};
    if (utf8.find("_x") == std::string::npos) {
        pool.insert(pool.end(), chars, chars + size);
    } else {
        // _xHHHH_ stands for the UTF-16 unit HHHH (how the format writes control characters).
        for (size_t i = 0; i < size; ++i) {
            // An escape is seven units long, so i + 6 must still lie inside the text. For
            // "_x000D_" the four digits give 13, one unit is stored, and i += 6 together with the
            // loop's own step passes the whole escape.
            if (chars[i] == u'_' && i + 6 < size && chars[i + 1] == u'x' && chars[i + 6] == u'_') {
                int value = 0;
                bool hex = true;
                for (size_t k = 2; k < 6 && hex; ++k) {
                    const int digit = HexDigit(chars[i + k]);
                    hex = digit >= 0;
                    value = value * 16 + digit;
                }
                // The decoded unit is not examined again: "_x005F_x000D_" yields an underscore and
                // then the plain "x000D_", that is, the literal text "_x000D_". If a digit is not
                // hexadecimal, only the underscore is copied and the scan goes on from the next
                // unit.
                if (hex) {
                    pool.push_back(char16_t(value));
                    i += 6;
                    continue;
                }
            }
            pool.push_back(chars[i]);
        }
    }
    // Measured from the pool's growth, not from the input, as escapes make the two differ.
    ref.Length = quint32(pool.size() - ref.Offset);
    return ref;
}

// Adds characters only and no entry in Texts, so comment texts do not disturb the indexes that
// cells hold. The caller keeps the reference.
TXlsxTextRef TXlsxWorkbook::TImpl::AddText(const std::string& utf8)
{
    return AppendXlsxText(Chars, utf8);
}

TXlsxWorkbook::TXlsxWorkbook(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}

TXlsxWorkbook::~TXlsxWorkbook() = default;

// The archive is open only during this call; later lookups are answered from the TImpl that
// ReadPackage filled.
std::unique_ptr<TXlsxWorkbook> TXlsxWorkbook::Open(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw TImportError(QStringLiteral("Nie ma pliku skoroszytu %1").arg(EscapeHtml(path)));
    TXlsxZip zip = TXlsxZip::OpenFile(path);
    return std::unique_ptr<TXlsxWorkbook>(new TXlsxWorkbook(ReadPackage(zip)));
}

std::unique_ptr<TXlsxWorkbook> TXlsxWorkbook::OpenData(const QByteArray& data)
{
    TXlsxZip zip = TXlsxZip::OpenData(data);
    return std::unique_ptr<TXlsxWorkbook>(new TXlsxWorkbook(ReadPackage(zip)));
}

bool TXlsxWorkbook::IsStrict() const
{
    return FImpl->Strict;
}

bool TXlsxWorkbook::Uses1904DateSystem() const
{
    return FImpl->Date1904;
}

// Can be -1 or lie beyond the sheet list when the file says so; check it against Sheets() before
// using it as an index.
int TXlsxWorkbook::ActiveSheetIndex() const
{
    return FImpl->Active;
}

const QList<TSheetInfo>& TXlsxWorkbook::Sheets() const
{
    return FImpl->Sheets;
}

int TXlsxWorkbook::MaxRows() const
{
    return RowCount;
}

// A position without a stored cell gives a default TCellValue, as does one outside the sheet.
TCellValue TXlsxWorkbook::Cell(int row, int column) const
{
    TCellValue value;
    const TXlsxStoredCell* cell = FImpl->Find(row, column);
    if (!cell)
        return value;
    value.Kind = TCellKind(cell->Kind);
    switch (value.Kind) {
    case TCellKind::Text:
        // The payload is an index into Texts for shared strings and for the cell's own texts
        // alike.
        value.Text = FImpl->Text(FImpl->Texts[cell->Payload]);
        break;
    case TCellKind::Number:
        // Whole numbers in the 32-bit range sit in the payload itself, others in Numbers. The cast
        // to qint32 restores the sign: -5 is stored as 0xFFFFFFFB and comes back as -5.
        value.Number = (cell->Flags & TXlsxStoredCell::PooledFlag) ? FImpl->Numbers[cell->Payload]
                                                                   : double(qint32(cell->Payload));
        value.IsDate = (cell->Flags & TXlsxStoredCell::DateFlag) != 0;
        break;
    case TCellKind::Bool:
        value.Bool = cell->Payload != 0;
        break;
    case TCellKind::Error:
        value.ErrorCode = quint8(cell->Payload);
        break;
    default:
        break;
    }
    return value;
}

// Gives an empty string both for no comment and for an empty one; HasComment tells them apart.
QString TXlsxWorkbook::Comment(int row, int column) const
{
    const TXlsxComment* comment = FImpl->FindComment(row, column);
    return comment ? FImpl->Text(comment->Text) : QString();
}

bool TXlsxWorkbook::HasComment(int row, int column) const
{
    return FImpl->FindComment(row, column) != nullptr;
}

// Merges two sorted sequences, cells and comments, into one list in row and column order that
// names each position once. With cells A1 and C1 and comments on B1 and C1, the result is A1, B1,
// C1.
QList<TWorkbook::TCellPosition> TXlsxWorkbook::UsedCells() const
{
    QList<TCellPosition> result;
    const std::vector<TXlsxComment>& comments = FImpl->Comments;
    size_t n = 0;
    // Adds the positions of comments that come before the key. The index n only moves forward, so
    // the whole merge takes one pass over the comments.
    auto addCommentsBefore = [&](quint64 key) {
        while (n < comments.size() && comments[n].Key < key) {
            result.append({int(comments[n].Key >> 16) + 1, int(comments[n].Key & 0xFFFF) + 1});
            ++n;
        }
    };
    const std::vector<quint32>& rowStart = FImpl->RowStart;
    for (size_t row0 = 0; row0 + 1 < rowStart.size(); ++row0)
        for (quint32 i = rowStart[row0]; i < rowStart[row0 + 1]; ++i) {
            const quint64 key = XlsxCellKey(quint32(row0), FImpl->Cells[i].Column0);
            addCommentsBefore(key);
            // The comment sits on this very cell, which is added just below; stepping over it
            // keeps the position from appearing twice.
            if (n < comments.size() && comments[n].Key == key)
                ++n;
            result.append({int(row0) + 1, int(FImpl->Cells[i].Column0) + 1});
        }
    // The largest possible key lies above any real position, so this adds the comments after the
    // last cell, or all of them when there are no cells.
    addCommentsBefore(~quint64(0));
    return result;
}

// Counts stored cells, including blank ones that the sheet lists without a value.
int TXlsxWorkbook::ValueCellCount() const
{
    return int(FImpl->Cells.size());
}

int TXlsxWorkbook::CommentCount() const
{
    return int(FImpl->Comments.size());
}
