#!/usr/bin/python3
"""Prints the cells of the first sheet of an .xls as xlrd reads them, one
"<ref>=<type>:<value>" line per cell (s text, n number, d date, b logical).
Usage: xlrd_dump.py <file>
"""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
print("sheet=" + sheet.name)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        ref = xlrd.formula.cellname(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            continue
        if cell.ctype == xlrd.XL_CELL_TEXT:
            v = "s:" + cell.value
        elif cell.ctype == xlrd.XL_CELL_DATE:
            v = "d:" + xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).isoformat()
        elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
            v = "b:%d" % cell.value
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            v = "n:" + repr(float(cell.value))
        else:
            v = "x:" + str(cell.value)
        print("%s=%s" % (ref, v.replace("\\", "\\\\").replace("\n", "\\n")))
