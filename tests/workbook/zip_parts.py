#!/usr/bin/python3
"""Prints each entry of a zip package with the SHA-256 of its content, one
"name<TAB>digest" line per entry, in the package's order; with a part name,
prints that part's bytes instead.
Usage: zip_parts.py <file> [<part>]
"""
import hashlib
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    if len(sys.argv) > 2:
        sys.stdout.buffer.write(z.read(sys.argv[2]))
        sys.exit(0)
    for item in z.infolist():
        print("%s\t%s" % (item.filename, hashlib.sha256(z.read(item.filename)).hexdigest()))
