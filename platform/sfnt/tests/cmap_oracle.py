"""Test oracle for the sfnt reader: fontTools' reading of a font's cmap subtables.

Usage: cmap_oracle.py FONT OUT
Writes to OUT a copy of FONT with three more subtables (format 0 on (1,0) replacing the
Mac one, format 2 on (3,2), format 13 on (0,6)) and prints, for every subtable of OUT in
file order, a line "T platform encoding format" followed by one line "M code glyph" per
mapped code.
"""
import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

source, out = sys.argv[1], sys.argv[2]
font = TTFont(source)
cmap = font["cmap"]
unicode = font.getBestCmap()
glyphs = font.getGlyphOrder()

tables = [t for t in cmap.tables if not (t.platformID == 1 and t.platEncID == 0)]

mac = CmapSubtable.newSubtable(0)
mac.platformID, mac.platEncID, mac.language = 1, 0, 0
mac.cmap = {code: unicode[code] for code in range(32, 127) if code in unicode}
tables.append(mac)

# Format 2: single bytes 0x20-0x7E and two-byte codes 0x81 0x40.. mapped to the
# glyphs of U+4E00.. or, where the font lacks them, of Latin letters.
big = CmapSubtable.newSubtable(2)
big.platformID, big.platEncID, big.language = 3, 2, 0
big.cmap = {code: unicode[code] for code in range(32, 127) if code in unicode}
letters = [unicode[c] for c in range(0x41, 0x5B) if c in unicode]
for i in range(40):
    big.cmap[0x8140 + i] = letters[i % len(letters)]
for i in range(10):
    big.cmap[0x8240 + i] = letters[(i * 7) % len(letters)]
tables.append(big)

last = CmapSubtable.newSubtable(13)
last.platformID, last.platEncID, last.language = 0, 6, 0
last.cmap = {}
for code in range(0x10000, 0x10050):
    last.cmap[code] = glyphs[10]
for code in range(0x20000, 0x20003):
    last.cmap[code] = glyphs[20]
tables.append(last)

cmap.tables = tables
font.save(out)

font = TTFont(out)
for table in font["cmap"].tables:
    print("T", table.platformID, table.platEncID, table.format)
    for code, name in sorted(table.cmap.items()):
        print("M", code, font.getGlyphID(name))
