// xls_fuzz_streams OUTDIR FILE...: writes the workbook stream of every file that has one
// into OUTDIR, as a bare BIFF stream the reader accepts.

#include "base/ImportError.h"
#include "xls/XlsWorkbookImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: xls_fuzz_streams OUTDIR FILE...\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        try {
            const TXlsWorkbookStream source(file.readAll());
            const QByteArray& stream = source.Bytes();
            QFile target(out.filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".stream")));
            if (target.open(QIODevice::WriteOnly) && target.write(stream) == stream.size())
                ++written;
        } catch (const TImportError&) {
        }
    }
    std::printf("%d workbook streams written\n", written);
    return 0;
}
