#!/usr/bin/python3
"""Prints an XLSX workbook as openpyxl reads it, as JSON on standard output: the sheets' names,
the first sheet's frozen pane, and each of its cells as a date-time (with its number format), a
number or a text (with whether it is bold), or null for an empty cell."""
import datetime
import json
import sys

import openpyxl


def cell(c):
    v = c.value
    if v is None:
        return None
    if isinstance(v, datetime.datetime):
        # A whole second written as days since 1899-12-30 comes back within a microsecond of it.
        v = (v + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
        return {"datetime": v.strftime("%Y-%m-%d %H:%M:%S"), "format": c.number_format}
    if isinstance(v, bool):
        return {"text": str(v)}
    if isinstance(v, (int, float)):
        return {"number": repr(float(v))}
    return {"text": str(v), "bold": bool(c.font.b)}


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    print(json.dumps({
        "sheets": book.sheetnames,
        "freeze": sheet.freeze_panes,
        "rows": [[cell(c) for c in row] for row in sheet.iter_rows()],
    }))


main()
