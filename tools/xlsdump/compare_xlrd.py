#!/usr/bin/python3
"""Compares what xlsdump reads from workbooks with what xlrd reads from them.

Usage: /usr/bin/python3 tools/xlsdump/compare_xlrd.py XLSDUMP FILE... [--rows N]

For each file, the active sheet that xlsdump reports is read with Debian's python3-xlrd
(run it with /usr/bin/python3) and its first N rows (default 100), columns A to J, are
compared cell by cell: kind, value, date flag and comment. Prints one line per file (OK,
the differences, or both errors) and exits 1 when any file differs.
"""
import json
import math
import os
import subprocess
import sys

import xlrd


def xlrd_cell(book, sheet, row, col):
    if row >= sheet.nrows or col >= sheet.row_len(row):
        return ('empty', None, False)
    cell = sheet.cell(row, col)
    kinds = {xlrd.XL_CELL_EMPTY: 'empty', xlrd.XL_CELL_BLANK: 'blank', xlrd.XL_CELL_TEXT: 'text',
             xlrd.XL_CELL_NUMBER: 'number', xlrd.XL_CELL_DATE: 'number', xlrd.XL_CELL_BOOLEAN: 'bool',
             xlrd.XL_CELL_ERROR: 'error'}
    kind = kinds.get(cell.ctype, 'unknown')
    value = cell.value
    if kind == 'bool':
        value = bool(value)
    elif kind == 'error':
        value = xlrd.error_text_from_code.get(value, '#?%d' % value)
    elif kind in ('empty', 'blank'):
        value = None
    return (kind, value, cell.ctype == xlrd.XL_CELL_DATE)


def same_value(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))
    return a == b


def compare(xlsdump, path, rows):
    run = subprocess.run([xlsdump, path], capture_output=True)
    ours = json.loads(run.stdout)
    try:
        with open(os.devnull, 'w') as quiet:
            book = xlrd.open_workbook(path, formatting_info=True, logfile=quiet)
    except Exception as error:  # xlrd refuses more than damaged files: say both
        return 'xlrd: %s; ours: %s' % (error, ours.get('error', 'read'))
    if 'error' in ours:
        if book.biff_version < 50:
            return 'OK (refused: a BIFF%d file)' % (book.biff_version // 10)
        return 'DIFFERS: ours: %s; xlrd read it' % ours['error']
    index = ours['active']
    if ours['sheets'][index]['kind'] != 'worksheet':
        return 'OK (the active sheet is a %s)' % ours['sheets'][index]['kind']
    names = book.sheet_names()
    if ours['sheets'][index]['name'] not in names:
        return 'DIFFERS: xlrd has no sheet %r' % ours['sheets'][index]['name']
    sheet = book.sheet_by_name(ours['sheets'][index]['name'])
    cells = {(c['row'], c['col']): c for c in ours['cells']}
    notes = {(r + 1, c + 1): n.text for (r, c), n in sheet.cell_note_map.items()}
    problems = []
    for row in range(rows):
        for col in range(10):
            mine = cells.get((row + 1, col + 1), {'kind': 'empty'})
            kind, value, date = xlrd_cell(book, sheet, row, col)
            got = (mine['kind'], mine.get('value'), mine.get('date', False))
            if mine['kind'] == 'empty':
                got = ('empty', None, False)
            if got[0] != kind or not same_value(got[1], value) or (kind == 'number' and got[2] != date):
                problems.append('R%dC%d ours %r, xlrd %r' % (row + 1, col + 1, got, (kind, value, date)))
            if mine.get('comment') != notes.get((row + 1, col + 1)):
                problems.append('R%dC%d comment ours %r, xlrd %r' % (row + 1, col + 1, mine.get('comment'),
                                                                     notes.get((row + 1, col + 1))))
    if problems:
        return 'DIFFERS: %d cells: %s' % (len(problems), '; '.join(problems[:5]))
    return 'OK'


def main():
    args = sys.argv[1:]
    rows = 100
    if '--rows' in args:
        at = args.index('--rows')
        rows = int(args[at + 1])
        del args[at:at + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    failed = False
    for path in args[1:]:
        result = compare(args[0], path, rows)
        failed = failed or result.startswith('DIFFERS')
        print('%s: %s' % (path, result))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
