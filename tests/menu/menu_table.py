# Writes a menu-definition table with an independent writer (python3-dbf):
#   menu_table.py <out path ending in .DBM or .dbm>  < records
# Each line of standard input (cp1252) is one record:
#   qo_gr_name|qo_gr_type|qo_title|qo_gr_mmbr
# A line starting with "-" is written and then marked deleted.
import os
import sys

import dbf

out = sys.argv[1]
base = out[:-4]
t = dbf.Table(base, 'qo_gr_name C(10); qo_gr_type C(2); qo_title C(40); qo_gr_mmbr C(10)',
              codepage='cp1252', dbf_type='db3')
t.open(mode=dbf.READ_WRITE)
for line in sys.stdin.buffer.read().decode('cp1252').splitlines():
    if not line.strip():
        continue
    deleted = line.startswith('-')
    fields = (line[1:] if deleted else line).split('|')
    t.append(tuple(fields))
    if deleted:
        dbf.delete(t[-1])
t.close()
os.replace(base + '.dbf', out)
