/*
 * Keeps a table of named cases, each with a function that writes one damaged or unreadable
 * workbook into a folder and returns its path. Many cases load the sample into TCompoundFile,
 * overwrite a few bytes of its workbook stream or sector table in place, and write out all its
 * bytes. Others cut the sample short or write bytes made from nothing. All of them end in Write,
 * which uses one fixed file name, so cases that must exist side by side need folders of their own.
 */
#include "BadWorkbooks.h"

#include "XlsFiles.h"

#include <QDir>
#include <QFile>
#include <ostream>
#include <stdexcept>

namespace {

constexpr quint16 KBoundSheet = 0x0085;
constexpr quint16 KSst = 0x00FC;
constexpr quint16 KContinue = 0x003C;
constexpr quint16 KWriteAccess = 0x005C;
constexpr quint16 KFilePass = 0x002F;

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// The file is truncated on opening, so a second case in the same folder replaces the first. An
// empty array passes the size check, since write() then returns 0, and leaves a zero-byte file.
QString Write(const QString& dir, const QByteArray& bytes)
{
    const QString path = QDir(dir).filePath(QStringLiteral("uszkodzony.xls"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// Parses the sample anew on each call, so a case patches its own copy and leaves nothing behind
// for the next one.
TCompoundFile Sample()
{
    return TCompoundFile(SampleWorkbookBytes());
}

// The sample cut off at a file offset.
QString Truncated(const QString& dir, qint64 length)
{
    return Write(dir, SampleWorkbookBytes().left(length));
}

// A file that holds only an old-format BOF and EOF record.
QString OldBiff(const QString& dir, quint16 bofType)
{
    // The record number tells the old formats apart. There is no compound file around the records:
    // the file starts with a 10-byte BOF (4 of header, 6 of data), then a 4-byte EOF and 64 zero
    // bytes.
    const QByteArray bof =
        BiffRecord(bofType, LittleEndian16(0) + LittleEndian16(0x0010) + LittleEndian16(0));
    return Write(dir, bof + BiffRecord(0x000A, {}) + QByteArray(64, '\0'));
}

} // namespace

QByteArray SampleWorkbookBytes()
{
    return ReadFile(QStringLiteral(VERLOMANT_SOURCE_DIR "/samples/devices.xls"));
}

// The table is built once, on the first call, and the reference stays good until the process
// exits. The lambdas capture nothing, which lets them convert to plain function pointers, and no
// file is touched until a case's Make is called.
const std::vector<TBadWorkbook>& BadWorkbooks()
{
    static const std::vector<TBadWorkbook> cases = {
        {"truncated inside the header", {}, [](const QString& dir) { return Truncated(dir, 100); }},
        {"truncated after the header", {}, [](const QString& dir) { return Truncated(dir, 512); }},
        {"truncated in the middle of the workbook stream",
         {},
         [](const QString& dir) {
             // The stream's sectors need not lie in order in the file, so the middle of the stream
             // has to be mapped through its chain before it can serve as a cut position.
             const TCompoundFile file = Sample();
             return Truncated(dir, file.FileOffset(file.StreamSize() / 2));
         }},
        {"truncated inside the last sector of the workbook stream",
         {},
         [](const QString& dir) {
             const TCompoundFile file = Sample();
             // The cut falls just before the stream's second to last byte, so the header and
             // nearly all of the stream can still be there while its end is gone.
             return Truncated(dir, file.FileOffset(file.StreamSize() - 2));
         }},
        {"wrong signature",
         {},
         [](const QString& dir) {
             QByteArray bytes = SampleWorkbookBytes();
             // XOR with a nonzero value changes the byte whatever it was; here 0xE0 in the
             // signature becomes 0xBA.
             bytes[3] = char(bytes[3] ^ 0x5A);
             return Write(dir, bytes);
         }},
        {"sector chain that loops back",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             const std::vector<quint32>& sectors = file.StreamSectors();
             // The middle sector's entry now leads back to the second sector. With 20 sectors the
             // walk goes 0 to 10, then 1 to 10 again without end. TCompoundFile accepts no stream
             // below 4096 bytes, so there are at least 8 sectors and the middle one comes after
             // index 1.
             file.PatchFileU32(file.FatEntryOffset(sectors[sectors.size() / 2]), sectors[1]);
             return Write(dir, file.Bytes());
         }},
        {"sector chain that points at itself",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             const quint32 sector = file.StreamSectors()[3];
             file.PatchFileU32(file.FatEntryOffset(sector), sector);
             return Write(dir, file.Bytes());
         }},
        {"SST count far larger than its strings",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             const TCompoundFile::TRecord sst = file.FindRecord(KSst);
             // The data starts after the 4-byte record header with two 32-bit counts, of all
             // string uses and of distinct strings. Both become 268,435,456, while the strings
             // themselves stay as they were, which is why this case sets MayReadIntact.
             file.PatchStreamU32(sst.Offset + 4, 0x10000000);
             file.PatchStreamU32(sst.Offset + 8, 0x10000000);
             return Write(dir, file.Bytes());
         },
         true},
        {"string length past the end of its record",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             // The first sheet name: its character count is the byte after the kind.
             const TCompoundFile::TRecord sheet = file.FindRecord(KBoundSheet);
             // The 4 skips the record header and the 6 skips the sheet's 32-bit offset and two
             // option bytes. The count becomes 240 while the record's own length stays the same.
             file.PatchStream(sheet.Offset + 4 + 6, QByteArray(1, char(0xF0)));
             return Write(dir, file.Bytes());
         }},
        {"CONTINUE record missing after the SST",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             const TCompoundFile::TRecord sst = file.FindRecord(KSst);
             const TCompoundFile::TRecord next = file.FindRecord(KContinue, sst.Offset + 1);
             // The CONTINUE must start exactly where the SST ends, or the patch would hit one that
             // belongs to another record. An SST at 1000 with 8224 bytes of data needs it at 9228.
             if (next.Offset != sst.Offset + 4 + sst.Length)
                 throw std::runtime_error("the sample's SST has no CONTINUE record");
             // Only the type changes. The length stays, so a walk over the records still lands on
             // the next header.
             file.PatchStreamU16(next.Offset, 0x4321); // a record of no known kind
             return Write(dir, file.Bytes());
         }},
        {"sheet offset past the end of the stream",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             // Records() returns a list of its own, and the patch touches record data, not
             // headers, so changing the file inside the loop does not disturb the walk.
             for (const TCompoundFile::TRecord& record : file.Records())
                 if (record.Type == KBoundSheet)
                     file.PatchStreamU32(record.Offset + 4, 0x00FFFFF0);
             return Write(dir, file.Bytes());
         }},
        {"sheet offset at a record that is no BOF",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             // This offset lies inside the stream and at a true record header, so a range check
             // alone does not reveal the damage; only the record's type does.
             const quint32 writeAccess = quint32(file.FindRecord(KWriteAccess).Offset);
             for (const TCompoundFile::TRecord& record : file.Records())
                 if (record.Type == KBoundSheet)
                     file.PatchStreamU32(record.Offset + 4, writeAccess);
             return Write(dir, file.Bytes());
         }},
        {"encrypted (FILEPASS)",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             // WRITEACCESS follows the BOF closely; it becomes an RC4 FILEPASS record.
             const TCompoundFile::TRecord record = file.FindRecord(KWriteAccess);
             // Type and the first two data words are replaced; the length and the remaining data
             // stay those of WRITEACCESS, so the records after it keep their places.
             file.PatchStreamU16(record.Offset, KFilePass);
             file.PatchStreamU16(record.Offset + 4, 0x0001);
             file.PatchStreamU16(record.Offset + 6, 0x0001);
             return Write(dir, file.Bytes());
         }},
        {"globals without their BOF",
         {},
         [](const QString& dir) {
             TCompoundFile file = Sample();
             // Stream offset 0 is the type field of the very first record. Its length is left
             // alone, so the records behind it can still be reached.
             file.PatchStreamU16(0, 0x4321);
             return Write(dir, file.Bytes());
         }},
        {"BIFF2 file", QStringLiteral("BIFF2"), [](const QString& dir) { return OldBiff(dir, 0x0009); }},
        {"BIFF3 file", QStringLiteral("BIFF3"), [](const QString& dir) { return OldBiff(dir, 0x0209); }},
        {"BIFF4 file", QStringLiteral("BIFF4"), [](const QString& dir) { return OldBiff(dir, 0x0409); }},
        {"zero-byte file", {}, [](const QString& dir) { return Write(dir, {}); }},
        {"text file", {}, [](const QString& dir) { return Write(dir, "Nazwa;Numer\nPralka;PR-1\n"); }},
    };
    return cases;
}

// Without this overload GoogleTest would fall back to dumping the raw bytes of the struct.
void PrintTo(const TBadWorkbook& bad, std::ostream* out)
{
    *out << bad.Name;
}
