# Reads exported files back with independent readers and prints their rows,
# one line per row, cells separated by "|" (UTF-8), each file after a line
# "== <path>":
#   read_back.py <kind> <path> [<kind> <path> ...]
# Kinds: xls (BIFF8 and BIFF5, python3-xlrd), dbf (python3-dbf), xlsx
# (openpyxl), txt (tab-separated, cp1252), dat (fixed-width, cp1252),
# lotus (WK1/WKS through LibreOffice, converted to CSV in one run).
import csv
import os
import subprocess
import sys
import tempfile


def cell(v):
    if v is None:
        return ''
    if isinstance(v, float) and v == int(v):
        return str(int(v))
    return str(v).rstrip()


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path)
    sh = book.sheet_by_index(0)
    return [[cell(sh.cell_value(r, c)) for c in range(sh.ncols)] for r in range(sh.nrows)]


def read_dbf(path):
    import dbf
    t = dbf.Table(path, codepage='cp1252')
    t.open()
    rows = [list(t.field_names)]
    for r in t:
        rows.append([cell(v) for v in r])
    t.close()
    return rows


def read_xlsx(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    rows = [[ws.title]]
    for r in ws.iter_rows(values_only=True):
        rows.append([cell(v) for v in r])
    return rows


def read_text(path, sep):
    with open(path, 'rb') as f:
        text = f.read().decode('cp1252')
    rows = []
    for line in text.split('\r\n'):
        if line == '':
            continue
        rows.append(line.split(sep) if sep else [line])
    return rows


def read_lotus(paths):
    out = {}
    work = tempfile.mkdtemp()
    cmd = ['soffice', '-env:UserInstallation=file://' + work + '/profile', '--headless', '--norestore',
           '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76', '--outdir', work] + paths
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=work),
                   check=False, timeout=180)
    for p in paths:
        name = os.path.splitext(os.path.basename(p))[0] + '.csv'
        try:
            with open(os.path.join(work, name), encoding='utf-8') as f:
                out[p] = [[c.rstrip() for c in r] for r in csv.reader(f)]
        except OSError:
            out[p] = [['<not converted>']]
    return out


def main(args):
    pairs = list(zip(args[0::2], args[1::2]))
    lotus = read_lotus([p for k, p in pairs if k == 'lotus']) if any(k == 'lotus' for k, _ in pairs) else {}
    for kind, path in pairs:
        if kind == 'xls':
            rows = read_xls(path)
        elif kind == 'dbf':
            rows = read_dbf(path)
        elif kind == 'xlsx':
            rows = read_xlsx(path)
        elif kind == 'txt':
            rows = read_text(path, '\t')
        elif kind == 'dat':
            rows = read_text(path, None)
        else:
            rows = lotus[path]
        sys.stdout.write('== ' + path + '\n')
        for r in rows:
            sys.stdout.write('|'.join(r) + '\n')


main(sys.argv[1:])
