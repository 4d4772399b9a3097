#!/usr/bin/env python3
# Reads the text on a Thomson screen as retro-run saves it (an 8-bit RGB
# PNG, 40 x 25 cells of 8 x 8 pixels drawn 2 x 2, inside a 16-pixel
# border). The glyphs are learnt from the screen itself: row KNOWN_ROW
# shows KNOWN_TEXT (what the test typed there); a blank cell is a space.
# Prints every row, a glyph not learnt as '?', trailing blanks dropped; a
# glyph in inverse video reads as the glyph.
#   screen-text.py SCREEN.png KNOWN_ROW KNOWN_TEXT
import struct
import sys
import zlib

BORDER, SCALE, COLS, ROWS = 16, 2, 40, 25


def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "a filtered row"
        rows.append([line[1 + 3 * x:4 + 3 * x] for x in range(width)])
    return rows


def main():
    img = pixels(sys.argv[1])
    known_row, known_text = int(sys.argv[2]), sys.argv[3]
    paper = img[BORDER][BORDER + 8 * SCALE * (COLS - 1)]  # a cell at the right, blank

    def cell(r, c):
        x0, y0 = BORDER + c * 8 * SCALE, BORDER + r * 8 * SCALE
        return tuple(
            img[y0 + y * SCALE][x0 + x * SCALE] != paper for y in range(8) for x in range(8))

    glyphs = {cell(0, COLS - 1): " "}
    for c, ch in enumerate(known_text):
        glyphs[cell(known_row, c)] = ch
    # A glyph in inverse video is the complement of its cell.
    for bits, ch in list(glyphs.items()):
        glyphs.setdefault(tuple(not b for b in bits), ch)
    for r in range(ROWS):
        print("".join(glyphs.get(cell(r, c), "?") for c in range(COLS)).rstrip())


main()
