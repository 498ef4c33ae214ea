#!/usr/bin/python3
"""The .xlsx rows of the benchmark table: reading a 1,048,576-row workbook of ten columns
against openpyxl, and importing 1,048,575 rows into a new SQLite file against 65,535 rows.

Usage: /usr/bin/python3 bench/bench_xlsx.py --build DIR --work DIR [--runs N]

The workbooks are made in WORK by tools/fixtures/generate.sh big-xlsx when missing. Our
reader is timed by workbook_read_bench (median of RUNS runs, every value of A-J), openpyxl
by bench/read_openpyxl.py (read_only=True, once: it takes minutes); the imports are whole
command-line runs (a new database file each), the million rows once, 65,535 rows RUNS
times. Peak memory is the resident set that /usr/bin/time reports.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def workbook(work, rows, name):
    path = os.path.join(work, name)
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        print('generating %s ...' % name, file=sys.stderr)
        subprocess.run(['bash', os.path.join(ROOT, 'tools/fixtures/generate.sh'), 'big-xlsx', path + '.tmp',
                        str(rows)], check=True, stdout=subprocess.DEVNULL)
        os.replace(path + '.tmp', path)
    return path


def timed(command):
    """Runs a command under /usr/bin/time: its output, wall seconds and peak RSS in MB."""
    run = subprocess.run(['/usr/bin/time', '-f', 'TIME %e %M'] + command, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit('failed: %s\n%s' % (' '.join(command), run.stderr))
    match = re.search(r'TIME ([0-9.]+) ([0-9]+)', run.stderr)
    return run.stdout, float(match.group(1)), int(match.group(2)) / 1024


def mb(path):
    return os.path.getsize(path) / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    args = parser.parse_args()
    reader = os.path.join(args.build, 'bench/workbook_read_bench')
    cli = os.path.join(args.build, 'cli/verlomant-import-cli')

    full = workbook(args.work, 1048576, 'rows1048576.xlsx')
    big = workbook(args.work, 1048575, 'rows1048575.xlsx')
    small = workbook(args.work, 65535, 'rows65535.xlsx')

    out = subprocess.run([reader, full, str(args.runs)], capture_output=True, text=True, check=True).stdout
    ours = float(out.split()[2])
    values = int(out.split()[0])
    _, _, ours_rss = timed([reader, full, '1'])
    out, _, theirs_rss = timed(['/usr/bin/python3', os.path.join(HERE, 'read_openpyxl.py'), full])
    theirs = float(out.split()[2])
    if int(out.split()[0]) != values:
        sys.exit('openpyxl read %s values, we %d' % (out.split()[0], values))

    def import_run(path):
        with tempfile.TemporaryDirectory() as tmp:
            _, seconds, rss = timed([cli, '--workbook', path, '--sqlite', os.path.join(tmp, 'crm.sqlite')])
        return seconds, rss

    small_runs = [import_run(small) for _ in range(args.runs)]
    small_time = statistics.median(t for t, _ in small_runs)
    small_rss = max(r for _, r in small_runs)
    big_time, big_rss = import_run(big)

    read_limit = 64 + 2 * mb(full)
    import_limit = 64 + 4 * mb(big)
    rows = [
        ('read 1,048,576 rows x 10 columns (.xlsx, %.0f MB)' % mb(full), '%.2f s' % ours,
         'openpyxl read_only %.1f s' % theirs, '%.1fx faster' % (theirs / ours), '>= 50x',
         'yes' if theirs / ours >= 50 else 'NO'),
        ('peak memory, reading it', '%.0f MB' % ours_rss, 'openpyxl %.0f MB' % theirs_rss, '',
         '<= %.0f MB' % read_limit, 'yes' if ours_rss <= read_limit else 'NO'),
        ('import 1,048,575 rows (.xlsx), command line', '%.1f s (%.0f rows/s)' % (big_time, 1048575 / big_time),
         '65,535 rows %.2f s' % small_time, '%.1fx the time' % (big_time / small_time), '<= 17x',
         'yes' if big_time / small_time <= 17 else 'NO'),
        ('peak memory, import 1,048,575 rows', '%.0f MB' % big_rss, '65,535 rows %.0f MB' % small_rss, '',
         '<= %.0f MB' % import_limit, 'yes' if big_rss <= import_limit else 'NO'),
    ]
    header = ('measurement (.xlsx)', 'ours', 'compared with', 'ratio', 'target', 'met')
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(6)]
    line = lambda r: '| ' + ' | '.join(c.ljust(w) for c, w in zip(r, widths)) + ' |'
    print(line(header))
    print('|' + '|'.join('-' * (w + 2) for w in widths) + '|')
    for r in rows:
        print(line(r))
    print('\nMedians of %d runs for our reader and the 65,535-row import; openpyxl and the '
          'million-row import once. %d values read by both readers.' % (args.runs, values))


if __name__ == '__main__':
    main()
