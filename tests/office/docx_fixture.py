#!/usr/bin/python3
"""Writes a word-processing document as a word processor leaves one: a
styles part, a header, numbering of its own, a paragraph whose placeholder
is split over a bold and an italic run, a tab, a table, and a signature
paragraph with a style of its own.
Usage: docx_fixture.py <file>
"""
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

types = DECL + (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.styles+xml"/>'
    '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'wordprocessingml.header+xml"/></Types>')
rels = DECL + (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    'officeDocument" Target="word/document.xml"/></Relationships>')
doc_rels = DECL + (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
    'Target="styles.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" '
    'Target="header1.xml"/></Relationships>')
styles = DECL + (
    '<w:styles xmlns:w="%s"><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
    '</w:style><w:style w:type="paragraph" w:styleId="Firma"><w:name w:val="Firma"/><w:pPr><w:jc w:val="right"/>'
    '</w:pPr></w:style></w:styles>' % W)
header = DECL + ('<w:hdr xmlns:w="%s"><w:p><w:r><w:t>Encabezado de la empresa</w:t></w:r></w:p></w:hdr>' % W)
document = DECL + (
    '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>'
    '<w:p><w:r><w:t xml:space="preserve">Estimado </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>{NOM</w:t></w:r>'
    '<w:r><w:rPr><w:i/></w:rPr><w:t>BRE}</w:t></w:r><w:r><w:t>:</w:t></w:r></w:p>'
    '<w:p><w:r><w:t>Importe</w:t></w:r><w:r><w:tab/><w:t>{TOTAL} pesos &amp; centavos</w:t></w:r></w:p>'
    '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Total: {TOTAL}</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'
    '<w:p><w:pPr><w:pStyle w:val="Firma"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>La direcci\u00f3n</w:t></w:r></w:p>'
    '<w:sectPr><w:headerReference w:type="default" r:id="rId2"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>'
    '</w:body></w:document>' % (W, R))

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", types)
    z.writestr("_rels/.rels", rels)
    z.writestr("word/_rels/document.xml.rels", doc_rels)
    z.writestr("word/styles.xml", styles)
    z.writestr("word/header1.xml", header)
    z.writestr("word/document.xml", document.encode("utf-8"))
