#!/usr/bin/python3
"""Runs every benchmark and prints one table. Called by bench/run.sh, which builds the
programs and makes the workbooks first.

    bench_table.py --build DIR --work DIR [--runs N]

Every figure is the median of several runs. Peak memory is the resident set size that
/usr/bin/time reports for the whole process.
"""

import argparse
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import bench_sql_server

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"
MB = 1024 * 1024


def run(command, env=None, stdout=subprocess.DEVNULL):
    """Runs a command under /usr/bin/time; returns (seconds, peak RSS in bytes, stdout)."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name] + command, env=env,
                              stdout=stdout, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode()[-2000:]))
        peak = int(rss.read().split()[-1]) * 1024
    return seconds, peak, done.stdout.decode() if done.stdout else ""


def number(pattern, text):
    found = re.search(pattern, text)
    if not found:
        sys.exit("unexpected output, no %r in:\n%s" % (pattern, text))
    return float(found.group(1))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    memory = 0
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) // 1024 // 1024
    return "%s, %d CPUs (nproc), %d GB RAM, %s" % (model, os.cpu_count(), memory, platform.platform())


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, ours, other="", ratio="", target="", met=""):
        self.rows.append((what, ours, other, ratio, target, met))

    def print(self):
        header = ("measurement", "ours", "compared with", "ratio", "target", "met")
        widths = [max(len(r[i]) for r in self.rows + [header]) for i in range(len(header))]
        line = "| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |"
        print(line)
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")


def yes(ok):
    return "yes" if ok else "NO"


def memory_target(workbook, factor):
    """64 MB plus factor times the workbook's size."""
    return 64 * MB + factor * os.path.getsize(workbook)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    runs = max(5, args.runs)
    cli = os.path.join(build, "cli", "verlomant-import-cli")
    full = os.path.join(work, "rows65536.xls")
    small = os.path.join(work, "rows6554.xls")
    large = os.path.join(work, "rows65535.xls")
    table = Table()
    load_before = load_average()

    # Reading: our reader against xlrd on the same 65,536-row workbook.
    print("reading ...", file=sys.stderr)
    out = run([os.path.join(build, "bench", "xls_read_bench"), full, str(3 * runs)], stdout=subprocess.PIPE)[2]
    ours_ms = number(r"open\s+median ([\d.]+) ms", out)
    cells = int(number(r"cells\s+(\d+)", out))
    xlrd_script = ("import sys, time, statistics, xlrd\n"
                   "t = []\n"
                   "for i in range(int(sys.argv[2])):\n"
                   "    s = time.perf_counter(); b = xlrd.open_workbook(sys.argv[1]); t.append(time.perf_counter() - s)\n"
                   "print('median %f' % statistics.median(t))\n")
    out = run([PYTHON, "-c", xlrd_script, full, str(runs)], stdout=subprocess.PIPE)[2]
    xlrd_ms = number(r"median ([\d.]+)", out) * 1000
    ratio = xlrd_ms / ours_ms
    table.add("read 65,536 rows (%d value cells)" % cells, "%.1f ms" % ours_ms, "xlrd %.0f ms" % xlrd_ms,
              "%.1fx faster" % ratio, ">= 50x", yes(ratio >= 50))
    table.add("read speed", "%.1f M cells/s" % (cells / ours_ms / 1000), "xlrd %.2f M cells/s" % (cells / xlrd_ms / 1000))
    reader_rss = run([os.path.join(build, "tools", "xlsdump", "xlsdump"), "--summary", full])[1]
    xlrd_rss = run([PYTHON, "-c", "import sys, xlrd; xlrd.open_workbook(sys.argv[1])", full])[1]
    target = memory_target(full, 1.5)
    table.add("peak memory, reading (xlsdump --summary)", "%.0f MB" % (reader_rss / MB), "xlrd %.0f MB" % (xlrd_rss / MB),
              "", "<= %.0f MB" % (target / MB), yes(reader_rss <= target))

    # The import into the embedded database. The command line runs as a script would run it:
    # JSON lines into a file.
    schema = os.path.join(ROOT, "schema", "sqlite.sql")
    times = {}
    for rows, workbook in ((6554, small), (65535, large)):
        print("import of %d rows ..." % rows, file=sys.stderr)
        cli_times, cli_peak = [], 0
        folder = tempfile.mkdtemp(dir=work)
        for i in range(runs):
            db = os.path.join(folder, "cli%d.sqlite" % i)
            with open(os.path.join(folder, "cli%d.json" % i), "wb") as out:
                seconds, peak, _ = run([cli, "--workbook", workbook, "--sqlite", db, "--json"], stdout=out)
            cli_times.append(seconds)
            cli_peak = max(cli_peak, peak)
        shutil.rmtree(folder)
        cells_file = os.path.join(work, "cells%d.tsv" % rows)
        _, c_peak, out = run([os.path.join(build, "bench", "bench_import"), "--workbook", workbook, "--runs", str(runs),
                              "--dump-cells", cells_file], stdout=subprocess.PIPE)
        buffered = int(number(r"rows (\d+)", out))
        c_seconds = number(r"plain seconds median ([\d.]+)", out)
        _, py_peak, out = run([PYTHON, os.path.join(HERE, "import_sqlite.py"), cells_file, schema, str(runs)],
                              stdout=subprocess.PIPE)
        py_seconds = number(r"python seconds median ([\d.]+)", out)
        cli_seconds = statistics.median(cli_times)
        times[rows] = cli_seconds
        rate = buffered / cli_seconds
        c_rate = buffered / c_seconds
        py_rate = buffered / py_seconds
        table.add("import %d rows, command line end to end" % rows, "%.0f rows/s (%.2f s)" % (rate, cli_seconds),
                  "C loop %.0f rows/s" % c_rate, "%.2fx" % (rate / c_rate), ">= 0.8x", yes(rate / c_rate >= 0.8))
        table.add("", "", "Python %.0f rows/s" % py_rate, "%.2fx" % (rate / py_rate), ">= 2x", yes(rate / py_rate >= 2))
        target = memory_target(workbook, 1)
        table.add("peak memory, import %d rows" % rows, "%.0f MB" % (cli_peak / MB),
                  "C loop %.0f MB, Python %.0f MB" % (c_peak / MB, py_peak / MB), "", "<= %.0f MB" % (target / MB),
                  yes(cli_peak <= target))
    growth = times[65535] / times[6554]
    table.add("time 65,535 rows / time 6,554 rows", "%.2f" % growth, "", "", "<= 11", yes(growth <= 11))

    # SQL Server: our import and a plain pyodbc script on the same rows and server.
    sql_server_workbook = os.path.join(work, "rows1000.xls")
    sql_server_cells = os.path.join(work, "cells1000.tsv")
    run([os.path.join(build, "bench", "bench_import"), "--workbook", sql_server_workbook, "--runs", "1",
         "--dump-cells", sql_server_cells])
    bench_sql_server.add_rows(table, yes, cli, sql_server_workbook, sql_server_cells, min(runs, 3))

    # The window: only when it has a headless import.
    window_bench = os.path.join(build, "bench", "window_import_bench")
    if os.path.exists(window_bench):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        folder = tempfile.mkdtemp(dir=work)
        window_times, window_peak = [], 0
        for i in range(runs):
            seconds, peak, _ = run([window_bench, large, os.path.join(folder, "w%d.sqlite" % i)], env=env)
            window_times.append(seconds)
            window_peak = max(window_peak, peak)
        shutil.rmtree(folder)
        w = statistics.median(window_times)
        table.add("window (offscreen) import 65,535 rows", "%.2f s" % w, "command line %.2f s" % times[65535],
                  "%.2fx" % (w / times[65535]), "<= 1.5x", yes(w / times[65535] <= 1.5))
        table.add("peak memory, window import 65,535 rows", "%.0f MB" % (window_peak / MB))
    else:
        table.add("window (offscreen) vs command line", "not measured", "no headless import in the window")

    print()
    print("Machine: " + machine())
    print("Medians of %d runs (reading: %d runs of ours). Load average before %s, after %s." %
          (runs, 3 * runs, load_before, load_average()))
    print()
    table.print()


if __name__ == "__main__":
    main()
