#!/usr/bin/python3
"""Reads every value of columns A to J of a workbook's active sheet with openpyxl in
read-only mode, as the benchmark's reference: /usr/bin/python3 bench/read_openpyxl.py FILE

Prints the number of values that are not empty and the seconds taken.
"""
import sys
import time

import openpyxl


def main():
    start = time.perf_counter()
    book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
    sheet = book.active
    values = 0
    for row in sheet.iter_rows(min_col=1, max_col=10, values_only=True):
        for value in row:
            if value is not None:
                values += 1
    book.close()
    print('%d values %.3f s' % (values, time.perf_counter() - start))


if __name__ == '__main__':
    main()
