#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builders of .xls bytes for the reader's tests: BIFF records, whole BIFF8 streams and the
// OLE2 compound file around them.

QByteArray U16(quint16 value);
QByteArray U32(quint32 value);
QByteArray F64(double value);

QByteArray Record(quint16 code, const QByteArray& data);
// BOF of BIFF8 (version 0x0600) or BIFF5 (0x0500); type 0x0005 globals, 0x0010 worksheet.
QByteArray Bof(quint16 type, int biff = 8);
QByteArray Eof();

// A BIFF8 string: 16-bit character count, flags (bit 0: 16-bit characters), characters.
QByteArray Biff8Text(const QString& text, bool wide);
// The cell records of BIFF8.
QByteArray LabelSst(int row0, int column0, quint32 index, quint16 xf = 0);
QByteArray Number(int row0, int column0, double value, quint16 xf = 0);
QByteArray Label(int row0, int column0, const QString& text, bool wide);

struct TBiffSheet
{
    QString Name;
    quint8 Kind = 0;     // BOUNDSHEET sheet type: 0 worksheet, 1 macro, 2 chart
    QByteArray Records;  // between the sheet's BOF and EOF
    bool WithBof = true; // false: Records are the whole substream
    bool WithEof = true;
};

// BOF, the globals records, one BOUNDSHEET per sheet (offsets filled in), EOF, then the
// sheets' substreams. BIFF8, or BIFF5 with 8-bit sheet names when biff is 5.
QByteArray BuildStream(const QByteArray& globals, const QList<TBiffSheet>& sheets, int biff = 8);

// A version 3 compound file (512-byte sectors) with one stream, padded with zeros to at
// least 4096 bytes so that it lives in the big-sector area. Scattered: the stream's sectors
// lie in runs of four in reverse order, when their count is a multiple of four.
QByteArray BuildCompoundFile(const QByteArray& stream, const QString& name = QStringLiteral("Workbook"),
                             bool scattered = false);
