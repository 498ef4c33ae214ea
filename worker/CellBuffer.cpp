/*
 * Turns appended texts into numbers and back. append hands a text to Intern, which probes FSlots
 * for an equal one and otherwise copies it into a chunk and records it in FTexts. Reading goes
 * from FCells through FTexts to View. A number is a position in FTexts and holds until clear,
 * which resets chunks, tables and cells together.
 */
#include "worker/CellBuffer.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>

TCellBuffer::TCellBuffer()
{
    clear();
}

TCellBuffer::~TCellBuffer() = default;

TCellBuffer::TCellBuffer(const TCellBuffer& other)
{
    *this = other;
}

TCellBuffer& TCellBuffer::operator=(const TCellBuffer& other)
{
    // Without this test, assigning a buffer to itself would clear the source before it is read.
    if (this != &other) {
        clear();
        for (qsizetype i = 0; i < other.size(); ++i)
            append(other.value(i));
    }
    return *this;
}

TCellBuffer& TCellBuffer::operator=(const QStringList& texts)
{
    clear();
    for (const QString& text : texts)
        append(text);
    return *this;
}

void TCellBuffer::clear()
{
    FChunks.clear();
    // Counts as a full chunk, so the first text allocates one.
    FChunkUsed = ChunkSize;
    FTexts.assign(1, TText{0, 0, 0});
    // The slot count must stay a power of two, because probing uses size - 1 as a bit mask.
    FSlots.assign(1024, 0);
    FCells.clear();
}

QStringView TCellBuffer::View(const TText& text) const
{
    if (text.Length == 0)
        return QStringView();
    return QStringView(FChunks[text.Chunk].get() + text.Offset, qsizetype(text.Length));
}

QString TCellBuffer::value(qsizetype index) const
{
    if (index < 0 || index >= size())
        return QString();
    return View(FTexts[FCells[size_t(index)]]).toString();
}

void TCellBuffer::append(QStringView text)
{
    FCells.push_back(Intern(text));
}

quint32 TCellBuffer::Intern(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const size_t mask = FSlots.size() - 1;
    size_t slot = qHash(text) & mask;
    // Linear probing; it ends because at least half of the slots are kept free.
    while (const quint32 taken = FSlots[slot]) {
        if (View(FTexts[taken - 1]) == text)
            return taken - 1;
        slot = (slot + 1) & mask;
    }
    // A new text: into the last chunk, or a new one when it does not fit.
    const size_t length = size_t(text.size());
    if (FChunkUsed + length > ChunkSize || FChunks.empty()) {
        FChunks.push_back(std::make_unique<char16_t[]>(std::max(ChunkSize, length)));
        FChunkUsed = 0;
    }
    char16_t* at = FChunks.back().get() + FChunkUsed;
    std::memcpy(at, text.utf16(), length * sizeof(char16_t));
    FTexts.push_back(TText{quint32(FChunks.size() - 1), quint32(FChunkUsed), quint32(length)});
    // An oversized text fills its own chunk, so the next text starts a new one.
    FChunkUsed = length > ChunkSize ? ChunkSize : FChunkUsed + length;
    const quint32 number = quint32(FTexts.size() - 1);
    FSlots[slot] = number + 1;
    // With 1024 slots, the 513th entry of FTexts (the empty text included) doubles the table to
    // 2048.
    if (FTexts.size() * 2 > FSlots.size())
        Rehash(FSlots.size() * 2);
    return number;
}

void TCellBuffer::Rehash(size_t slots)
{
    FSlots.assign(slots, 0);
    const size_t mask = slots - 1;
    // Starts at 1 because the empty text is never hashed. The texts are distinct, so a free slot
    // is enough and no comparison is needed.
    for (size_t number = 1; number < FTexts.size(); ++number) {
        size_t slot = qHash(View(FTexts[number])) & mask;
        while (FSlots[slot])
            slot = (slot + 1) & mask;
        FSlots[slot] = quint32(number + 1);
    }
}

QStringList TCellBuffer::toList() const
{
    QStringList texts;
    texts.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        texts.append(value(i));
    return texts;
}

bool TCellBuffer::operator==(const QStringList& texts) const
{
    if (texts.size() != size())
        return false;
    for (qsizetype i = 0; i < size(); ++i)
        if (View(FTexts[FCells[size_t(i)]]) != texts[i])
            return false;
    return true;
}
