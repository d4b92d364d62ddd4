#!/usr/bin/python3
"""Writes a workbook as a spreadsheet program leaves one: two sheets, shared
strings, styled cells, a merged range, column widths, a comment, a chart
(a drawing part), a defined name, a formula on the second sheet naming the
first, a shared formula group and a calculation chain.
Usage: rich_fixture.py <file>
"""
import shutil
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName


def build(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Datos"
    ws["A1"] = "Código"
    ws["A1"].font = Font(name="Verdana", size=14, italic=True, color="FF0000")
    ws["A1"].fill = PatternFill("solid", fgColor="FFFF00")
    ws["B1"] = "Nombre"
    for r in range(2, 6):
        ws.cell(r, 1, r * 10)
        ws.cell(r, 2, "fila %d" % r)
        ws.cell(r, 3, "=A%d*2" % r)  # replaced by a shared group below
    ws["E1"] = "sin tocar"
    ws["E1"].font = Font(bold=True)
    ws.merge_cells("E3:F4")
    ws.column_dimensions["B"].width = 30
    ws["B2"].comment = Comment("una nota", "autor")
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=2, max_row=5))
    ws.add_chart(chart, "H2")
    other = wb.create_sheet("Resumen")
    other["A1"] = "=SUM(Datos!A2:A5)"
    other["A2"] = "=SUM('Datos'!C2:C5)"
    dn = DefinedName("codigos", attr_text="Datos!$A$2:$A$5")
    if hasattr(wb.defined_names, "append"):
        wb.defined_names.append(dn)
    else:
        wb.defined_names["codigos"] = dn
    wb.save(path)


def patch(path):
    """Turns C2:C5 into one shared formula group and adds a calcChain."""
    tmp = path + ".tmp"
    zin = zipfile.ZipFile(path)
    zout = zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED)
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.xml":
            s = data.decode("utf-8")
            for r in range(2, 6):
                old = '<c r="C%d"><f>A%d*2</f><v></v></c>' % (r, r)
                if old not in s:
                    old = '<c r="C%d"><f>A%d*2</f><v /></c>' % (r, r)
                assert old in s, s
                if r == 2:
                    new = '<c r="C2"><f t="shared" ref="C2:C5" si="0">A2*2</f><v>40</v></c>'
                else:
                    new = '<c r="C%d"><f t="shared" si="0"/><v>%d</v></c>' % (r, r * 20)
                s = s.replace(old, new)
            data = s.encode("utf-8")
        elif item.filename == "xl/_rels/workbook.xml.rels":
            s = data.decode("utf-8")
            s = s.replace("</Relationships>",
                          '<Relationship Id="rIdCalc" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                          'relationships/calcChain" Target="calcChain.xml"/></Relationships>')
            data = s.encode("utf-8")
        elif item.filename == "[Content_Types].xml":
            s = data.decode("utf-8")
            s = s.replace("</Types>",
                          '<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-'
                          'officedocument.spreadsheetml.calcChain+xml"/></Types>')
            data = s.encode("utf-8")
        zout.writestr(item, data)
    zout.writestr("xl/calcChain.xml",
                  '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                  '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                  '<c r="C2" i="1"/><c r="C3"/><c r="C4"/><c r="C5"/><c r="A1" i="2"/><c r="A2"/></calcChain>')
    zout.close()
    shutil.move(tmp, path)


if __name__ == "__main__":
    build(sys.argv[1])
    patch(sys.argv[1])
