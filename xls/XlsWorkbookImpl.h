#pragma once

#include "xls/XlsNumberFormats.h"
#include "xls/XlsWorkbook.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class QFile;

// An allocator that leaves new elements uninitialised: the text pool grows by the count of
// a text's characters and is written at once, so zeroing it first would be wasted work.
template <typename T> struct TXlsNoInitAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = TXlsNoInitAllocator<U>;
    };
    TXlsNoInitAllocator() = default;
    template <typename U> TXlsNoInitAllocator(const TXlsNoInitAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A> void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

// The UTF-16 characters of every text of a workbook.
using TXlsTextPool = std::vector<char16_t, TXlsNoInitAllocator<char16_t>>;

// A text in the workbook's pool of UTF-16 characters.
struct TXlsTextRef
{
    quint32 Offset = 0;
    quint32 Length = 0;
};

struct TXlsComment
{
    quint32 Key = 0;
    TXlsTextRef Text;
};

// One cell of the active sheet as stored: 16 bytes, no allocation of its own.
struct TXlsStoredCell
{
    quint32 Key = 0; // 0-based row << 16 | 0-based column
    quint8 Kind = 0; // TXlsCellKind
    quint8 IsDate = 0;
    quint8 Small = 0; // Bool: 0/1; Error: the BIFF code
    union {
        double Number;
        quint32 TextIndex; // into TXlsWorkbook::TImpl::Texts
    };
    TXlsStoredCell() : Number(0) {}
};

inline quint32 XlsCellKey(quint32 row0, quint32 column0)
{
    return (row0 << 16) | column0;
}

struct TXlsWorkbook::TImpl
{
    int Biff = 8;
    bool Date1904 = false;
    int Codepage = 1200;
    int Active = 0;
    QList<TXlsSheetInfo> Sheets;

    // The characters of every text: one allocation, not one per text.
    TXlsTextPool Chars;
    // Texts of the shared string table first, then those of LABEL, RSTRING and STRING records.
    std::vector<TXlsTextRef> Texts;
    // Cells of the active sheet, sorted by key, one per key.
    std::vector<TXlsStoredCell> Cells;
    // Index into Cells of the first cell of each 0-based row; RowStart.size() is rows + 1.
    std::vector<quint32> RowStart;
    // Comments of the active sheet, sorted by cell key, one per key.
    std::vector<TXlsComment> Comments;

    // One string per text, made when a cell first asks for it, so that the cells of one
    // shared string (an owner, a group, on thousands of rows) share one string too.
    mutable std::vector<QString> CellTexts;

    const TXlsStoredCell* Find(int row, int column) const;
    const TXlsComment* FindComment(int row, int column) const;
    QString Text(TXlsTextRef text) const;
    QString CellText(quint32 textIndex) const;
};

// Parses a workbook stream (the BIFF records) into impl; raises TImportError when damaged.
void ParseXlsStream(const QByteArray& stream, TXlsWorkbook::TImpl& impl);

// The workbook stream of a file's bytes: the Workbook or Book stream of an OLE2 compound
// file, or the bytes themselves when they are a bare BIFF5/8 stream. Raises TImportError
// for anything else (BIFF2-4 files included). The stream's bytes stay valid while the
// object lives; when its sectors follow one another they are the file's own bytes.
class TXlsWorkbookStream
{
public:
    explicit TXlsWorkbookStream(const QByteArray& fileData);
    // Reads an open file: of a compound file, only what leads to the stream, and the stream.
    explicit TXlsWorkbookStream(QFile& file);
    ~TXlsWorkbookStream();
    TXlsWorkbookStream(const TXlsWorkbookStream&) = delete;
    TXlsWorkbookStream& operator=(const TXlsWorkbookStream&) = delete;

    const QByteArray& Bytes() const { return FBytes; }

private:
    void ReadBytes(const QByteArray& fileData);

    QByteArray FFileData;
    QByteArray FBytes;
};

// Decodes 8-bit texts of BIFF5/7 workbooks in the workbook's code page.
class TXlsCodepage
{
public:
    explicit TXlsCodepage(int codepage);
    QString Decode(const char* data, qsizetype size) const;
    // Decodes the bytes onto the end of a text pool.
    TXlsTextRef AppendTo(TXlsTextPool& pool, const char* data, qsizetype size) const;

private:
    bool FSingleByte = true;
    QByteArray FName;
    char16_t FTable[256];
};
