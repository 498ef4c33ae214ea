// xls_read_bench FILE [RUNS]: times TXlsWorkbook::Open on a workbook (median of RUNS runs,
// default 15) and prints the cells of the active sheet it read per second.

#include "base/Html.h"
#include "base/ImportError.h"
#include "xls/XlsWorkbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <vector>

// Opens the same file anew on each pass and keeps one time per pass, then sorts the times so that
// the best, the median and the worst can be read by position. The counts come from the last pass.
// Bad usage exits with 2, a failed import with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fputs("usage: xls_read_bench FILE [RUNS]\n", stderr);
        return 2;
    }
    const QString path = args[0];
    // Text that is no number converts to 0 and so gives one run; at least one keeps front() and
    // back() valid.
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 15;
    try {
        std::vector<double> times;
        qint64 cells = 0;
        qint64 comments = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto book = TXlsWorkbook::Open(path);
            // The time is taken before the counts are read, so only Open is measured.
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            cells = book->ValueCellCount();
            comments = book->CommentCount();
        }
        std::sort(times.begin(), times.end());
        // With an even count this is the upper middle: of 4 runs, the third fastest.
        const double median = times[times.size() / 2];
        std::printf("file      %s (%lld bytes)\n", qPrintable(QFileInfo(path).fileName()),
                    static_cast<long long>(QFileInfo(path).size()));
        std::printf("cells     %lld, comments %lld\n", static_cast<long long>(cells),
                    static_cast<long long>(comments));
        std::printf("open      median %.2f ms, best %.2f ms, worst %.2f ms over %d runs\n", median,
                    times.front(), times.back(), runs);
        // Cells per millisecond, divided by 1000, are million cells per second: 500,000 cells in
        // 250 ms give 2.0.
        std::printf("speed     %.1f million cells/s\n", median > 0 ? double(cells) / median / 1000.0 : 0.0);
        return 0;
    } catch (const TImportError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(MarkupToPlainText(error.Message())));
        return 1;
    }
}
