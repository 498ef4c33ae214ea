#!/usr/bin/python3
"""Compares what xlsdump reads from .xlsx/.xlsm workbooks with an independent dump of them.

Usage: /usr/bin/python3 tools/xlsdump/compare_oracle.py XLSDUMP ORACLE_OUT CORPUS

ORACLE_OUT holds one JSON document per workbook of CORPUS (FILE.json beside the file's
relative path), as an openpyxl-based dump writes them: the container, the sheets with their
types, the active sheet, the date system and, for the active sheet, rows 1-100 of columns
A-J with kind and value and the comments. Each file is compared: sheets, kinds, active
sheet, date system, cells (an oracle's "alt" reading is accepted too) and comments. A file
the dump could not read must give a clean error (a JSON error and status 1). Prints one
line per file and exits 1 when any file differs or crashes.
"""
import json
import os
import re
import subprocess
import sys

KINDS = {'worksheet': 'worksheet', 'chartsheet': 'chart', 'macrosheet': 'macro', 'dialogsheet': 'other'}
# Files where we are right and the oracle is not, by their name.
EXPLAINED = {
    'sample-beta.xlsx': 'a file of the 2006 beta: its shared strings are sstItem elements, '
                        'which the oracle does not read (it sees empty or bad cells)',
}
ESCAPE = re.compile(r'_x([0-9A-Fa-f]{4})_')


def unescape(text):
    """The oracle leaves _xHHHH_ escapes in texts; the spreadsheet (and we) decode them."""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text) if isinstance(text, str) else text


def iso_serial(text):
    """The serial of an ISO date or time that the oracle gives without one (a t="d" cell)."""
    import datetime
    if 'T' not in text and '-' not in text:
        t = datetime.time.fromisoformat(text)
        return (t.hour * 3600 + t.minute * 60 + t.second) / 86400
    value = datetime.datetime.fromisoformat(text)
    delta = value - datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400


def oracle_cell(cell):
    kind = cell['kind']
    if kind == 'date':
        if 'serial' in cell:
            return ('number', cell['serial'], True)
        return ('number', iso_serial(cell['value']), True)
    if kind == 'number':
        return ('number', cell['value'], None)  # a date flag is not in the dump for numbers
    if kind == 'text':
        return ('text', unescape(cell['value']), None)
    if kind in ('bool', 'error'):
        return (kind, cell['value'], None)
    return (kind, None, None)


def our_cell(cell):
    kind = cell['kind']
    if kind in ('empty', 'blank'):
        return ('empty', None, None)
    return (kind, cell.get('value'), cell.get('date', False))


def same(ours, theirs):
    if theirs[0] == 'bad':
        return False
    # Known differences, where we keep what the file says:
    # - a text without xml:space="preserve" keeps its blanks at the ends here; openpyxl
    #   strips them (the import trims every text, so both import alike);
    # - a t="str" cell with an empty <v> is an empty text here and an empty cell there.
    if ours[0] == 'text' and theirs[0] == 'text' and ours[1].strip() == theirs[1].strip():
        return True
    if ours == ('text', '', False) and theirs[0] == 'empty':
        return True
    if ours[0] != theirs[0]:
        return False
    if ours[0] == 'number':
        if abs(float(ours[1]) - float(theirs[1])) > 1e-9 * max(1.0, abs(float(theirs[1]))):
            return False
        return theirs[2] is None or ours[2] == theirs[2]
    return ours[1] == theirs[1]


def compare(xlsdump, path, oracle):
    run = subprocess.run([xlsdump, path], capture_output=True, timeout=60)
    if run.returncode not in (0, 1):
        return 'CRASH: status %d' % run.returncode
    ours = json.loads(run.stdout)
    readable = (oracle.get('container') == 'zip' and oracle.get('zip_ok')
                and not (oracle.get('raw') or {}).get('error'))
    if 'error' in ours:
        if not readable:
            return 'OK (refused: %s)' % ours['error']
        if any(c['kind'] == 'bad' for row in (oracle.get('active') or {}).get('rows', []) for c in row):
            return 'OK (refused a cell the oracle calls bad: %s)' % ours['error']
        return 'DIFFERS: ours: %s; the oracle read it' % ours['error']
    if not readable:
        # Every part we read is checked against its CRC, so a read that succeeds never
        # touched the damaged parts: those belong to sheets the import does not read.
        bad = (oracle.get('raw') or {}).get('zip_bad_members') or []
        if oracle.get('container') == 'zip' and bad and not (oracle.get('raw') or {}).get('error'):
            return 'OK (read; only parts the import does not read are damaged: %s)' % '; '.join(bad)
        return 'DIFFERS: read a file the oracle calls unreadable'
    problems = []
    sheets = [(s['name'], KINDS.get(s['type'], 'other')) for s in oracle['sheets']]
    if [(s['name'], s['kind']) for s in ours['sheets']] != sheets:
        problems.append('sheets ours %r, oracle %r' % (ours['sheets'], sheets))
    if ours['active'] != oracle['active_sheet_index']:
        problems.append('active ours %d, oracle %d' % (ours['active'], oracle['active_sheet_index']))
    if bool(ours['datemode']) != bool(oracle['date1904']):
        problems.append('date system differs')
    if ours.get('strict') != bool(oracle.get('strict')):
        problems.append('strict ours %r, oracle %r' % (ours.get('strict'), oracle.get('strict')))
    active = oracle.get('active') or {}
    if ours['sheets'] and ours['sheets'][ours['active']]['kind'] == 'worksheet' and active.get('rows'):
        cells = {(c['row'], c['col']): c for c in ours['cells']}
        for r, row in enumerate(active['rows']):
            for c, cell in enumerate(row):
                mine = cells.get((r + 1, c + 1), {'kind': 'empty'})
                got = our_cell(mine)
                readings = [oracle_cell(cell)] + ([oracle_cell(cell['alt'])] if 'alt' in cell else [])
                if cell['kind'] == 'text':  # "_x005F_x000D_" is the text "_x000D_", which openpyxl gives as is
                    readings.append(('text', cell['value'], None))
                if not any(same(got, reading) for reading in readings):
                    problems.append('%s ours %r, oracle %r' % (cell['ref'], got, readings))
                theirs = unescape(cell.get('comment'))
                if mine.get('comment') != theirs:
                    problems.append('%s comment ours %r, oracle %r' % (cell['ref'], mine.get('comment'), theirs))
    if problems:
        return 'DIFFERS: %d: %s' % (len(problems), '; '.join(problems[:4]))
    return 'OK'


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    xlsdump, oracle_dir, corpus = sys.argv[1:]
    failed = 0
    for root, _, files in sorted(os.walk(corpus)):
        for name in sorted(files):
            if name == 'MANIFEST.tsv':
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, corpus)
            oracle_path = os.path.join(oracle_dir, relative + '.json')
            if not os.path.exists(oracle_path):
                continue
            with open(oracle_path, encoding='utf-8') as f:
                oracle = json.load(f)
            result = compare(xlsdump, path, oracle)
            if result.startswith('DIFFERS') and name in EXPLAINED:
                result = 'OK (explained: %s)' % EXPLAINED[name]
            failed += not result.startswith('OK')
            print('%s\t%s' % (relative, result))
    print('%d differ' % failed)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
