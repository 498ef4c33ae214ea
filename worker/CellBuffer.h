#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

// The cell buffer of a run: the texts of every buffered cell, in order. A million-row sheet
// fills it with ten million texts, most of them repeated (owners, groups, producers,
// dates), so each distinct text is stored once, in pooled UTF-16, and each cell holds only
// the number of its text: 4 bytes a cell instead of a QString of its own.
class TCellBuffer
{
public:
    TCellBuffer();
    ~TCellBuffer();
    TCellBuffer(const TCellBuffer& other);
    TCellBuffer& operator=(const TCellBuffer& other);
    TCellBuffer& operator=(const QStringList& texts);

    qsizetype size() const { return qsizetype(FCells.size()); }
    bool isEmpty() const { return FCells.empty(); }
    // The text of a cell; an empty text outside the buffer.
    QString value(qsizetype index) const;
    QString operator[](qsizetype index) const { return value(index); }
    void append(QStringView text);
    TCellBuffer& operator<<(QStringView text)
    {
        append(text);
        return *this;
    }
    void clear();

    QStringList toList() const;
    operator QStringList() const { return toList(); }
    bool operator==(const QStringList& texts) const;

private:
    struct TText
    {
        quint32 Chunk;
        quint32 Offset;
        quint32 Length;
    };
    quint32 Intern(QStringView text);
    QStringView View(const TText& text) const;
    void Rehash(size_t slots);

    static constexpr size_t ChunkSize = 1 << 20; // characters; a text longer gets a chunk of its own
    std::vector<std::unique_ptr<char16_t[]>> FChunks;
    size_t FChunkUsed = ChunkSize; // characters used of the last chunk
    std::vector<TText> FTexts;     // distinct texts; 0 is the empty text
    std::vector<quint32> FSlots;   // open-addressed hash of FTexts: text number + 1, 0 free
    std::vector<quint32> FCells;   // per cell, the number of its text
};
