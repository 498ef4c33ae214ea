// workbook_read_bench FILE [RUNS]: opens a workbook (.xls or .xlsx, by its content) and reads
// the value of every cell of columns A to J of every row of its active sheet, RUNS times
// (default 5); prints the median time and the count of values that are not empty.

#include "base/Html.h"
#include "base/ImportError.h"
#include "worker/workbook/OpenWorkbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fputs("usage: workbook_read_bench FILE [RUNS]\n", stderr);
        return 2;
    }
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    try {
        std::vector<double> times;
        qint64 values = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto book = OpenWorkbook(args[0]);
            values = 0;
            for (int row = 1; row <= book->MaxRows(); ++row)
                for (int column = 1; column <= 10; ++column) {
                    const TCellValue value = book->Cell(row, column);
                    values += value.Kind != TCellKind::Empty && value.Kind != TCellKind::Blank;
                }
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        std::sort(times.begin(), times.end());
        std::printf("%lld values %.3f s\n", values, times[times.size() / 2]);
        return 0;
    } catch (const TImportError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(MarkupToPlainText(error.Message())));
        return 1;
    }
}
