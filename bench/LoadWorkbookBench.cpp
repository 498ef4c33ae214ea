// Times LoadWorkbook (open, then ten ReadCell calls per row into the cell buffer) on one
// workbook, by default the big one that tools/fixtures/generate.sh writes:
//
//   tools/fixtures/generate.sh big /tmp/big.xls
//   build/bench/load_workbook_bench /tmp/big.xls [RUNS]

#include "base/ImportError.h"
#include "support/RecordingHost.h"
#include "worker/ImportRun.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: load_workbook_bench WORKBOOK.xls [RUNS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    std::vector<double> times;
    qsizetype texts = 0;
    for (int i = 0; i < runs; ++i) {
        TRecordingHost host;
        TImportRun run(host);
        run.SetFileName(path);
        QElapsedTimer timer;
        timer.start();
        try {
            run.LoadWorkbook();
        } catch (const TImportError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
            return 1;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        texts = run.Cells().size();
    }
    std::sort(times.begin(), times.end());
    std::printf("LoadWorkbook %s: %lld rows, %lld texts; %d runs: min %.1f ms, median %.1f ms\n", argv[1],
                static_cast<long long>(texts / 10), static_cast<long long>(texts), runs, times.front(),
                times[times.size() / 2]);
    return 0;
}
