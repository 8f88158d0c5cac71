#!/usr/bin/env python3
"""Writes the program's two pictures: app/MAINICON.ico and app/help-glyph.bmp.

Both are 16-colour (4 bits per pixel) pictures on the classic 16-colour palette, drawn here
pixel by pixel and written byte by byte, so they can be regenerated and reviewed as code.

    python3 scripts/make-art.py            # writes both files next to app/main.cpp
"""

import pathlib
import struct

# The 16-colour palette of the classic Windows display, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, OLIVE, NAVY, SILVER, GREY, RED, YELLOW, WHITE = 0, 1, 3, 4, 7, 8, 9, 11, 15
CLEAR = None  # a transparent pixel of the icon

APP_DIR = pathlib.Path(__file__).resolve().parent.parent / "app"


class Canvas:
    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def get(self, x, y):
        return self.pixels[y][x]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rows(self, text, origin, colours):
        """Paints a small drawing given as rows of characters; blanks and dots are skipped."""
        ox, oy = origin
        for dy, row in enumerate(text):
            for dx, ch in enumerate(row):
                if ch not in " .":
                    self.set(ox + dx, oy + dy, colours[ch])


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)


def packed_rows(canvas, transparent_as=BLACK):
    """The 4-bit pixel rows, bottom row first, each padded to a multiple of four bytes."""
    out = bytearray()
    for y in reversed(range(canvas.height)):
        row = bytearray()
        for x in range(0, canvas.width, 2):
            hi = canvas.get(x, y)
            lo = canvas.get(x + 1, y) if x + 1 < canvas.width else 0
            hi = transparent_as if hi is CLEAR else hi
            lo = transparent_as if lo is CLEAR else lo
            row.append((hi << 4) | lo)
        while len(row) % 4:
            row.append(0)
        out += row
    return bytes(out)


def mask_rows(canvas):
    """The 1-bit transparency mask, bottom row first: a set bit lets the background through."""
    out = bytearray()
    for y in reversed(range(canvas.height)):
        row = bytearray((canvas.width + 31) // 32 * 4)
        for x in range(canvas.width):
            if canvas.get(x, y) is CLEAR:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def info_header(width, height, image_size):
    # 96 dots per inch is 3780 dots per metre.
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 3780, 3780, 16, 0)


# --- the help-button glyph ------------------------------------------------------------------

QUESTION_MARK = [
    ".XXXX.",
    "XX..XX",
    "XX..XX",
    "....XX",
    "...XX.",
    "..XX..",
    "..XX..",
    "......",
    "..XX..",
    "..XX..",
]
QUESTION_ORIGIN = (5, 3)


def in_disc(x, y):
    return (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 7.3 ** 2


def question_pixels():
    ox, oy = QUESTION_ORIGIN
    return {(ox + dx, oy + dy)
            for dy, row in enumerate(QUESTION_MARK)
            for dx, ch in enumerate(row) if ch == "X"}


def glyph():
    """Two 16 x 16 images side by side on olive, the colour the button treats as transparent."""
    canvas = Canvas(32, 16, OLIVE)
    mark = question_pixels()

    # Normal image: a pale yellow disc (yellow and white dots) with a shaded red question mark.
    for y in range(16):
        for x in range(16):
            if in_disc(x, y):
                canvas.set(x, y, YELLOW if (x + y) % 2 == 0 else WHITE)
    for x, y in mark:
        if (x + 1, y + 1) not in mark:
            canvas.set(x + 1, y + 1, GREY)
    for x, y in mark:
        canvas.set(x, y, RED)

    # Disabled image: the outlines of the disc and of the mark in grey, lit in white below right.
    rim = {(x, y) for y in range(16) for x in range(16)
           if in_disc(x, y) and not all(in_disc(x + dx, y + dy)
                                        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))}
    outline = rim | mark
    for x, y in outline:
        if (x + 1, y + 1) not in outline:
            canvas.set(16 + x + 1, y + 1, WHITE)
    for x, y in outline:
        canvas.set(16 + x, y, GREY)

    assert canvas.get(0, 15) == OLIVE
    return canvas


def bmp_bytes(canvas):
    pixels = packed_rows(canvas)
    offset = 14 + 40 + 16 * 4
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + info_header(canvas.width, canvas.height, len(pixels)) + palette_bytes() + pixels


# --- the application icon: a bug on a page ------------------------------------------------

PAGE_LEFT, PAGE_TOP, PAGE_RIGHT, PAGE_BOTTOM, FOLD = 3, 1, 24, 29, 6

BUG = [
    "..K.......K..",
    "...K.....K...",
    "....K...K....",
    ".....KKK.....",
    "....KKKKK....",
    "K..KKKKKKK..K",
    ".KKRRRKRRRKK.",
    "..KRKRKRKRK..",
    "..KRRRKRRRK..",
    "KKKRRRKRRRKKK",
    "..KRKRKRKRK..",
    "..KRRRKRRRK..",
    ".KKRRRKRRRKK.",
    "K..KRRKRRK..K",
    "....KKKKK....",
]
BUG_ORIGIN = (17, 14)


def icon():
    canvas = Canvas(32, 32, CLEAR)

    # The sheet of paper with a folded top-right corner and a grey shadow.
    for y in range(PAGE_TOP, PAGE_BOTTOM + 1):
        for x in range(PAGE_LEFT, PAGE_RIGHT + 1):
            if x - (PAGE_RIGHT - FOLD) > y - PAGE_TOP:
                continue
            edge = x in (PAGE_LEFT, PAGE_RIGHT) or y in (PAGE_TOP, PAGE_BOTTOM) \
                or x - (PAGE_RIGHT - FOLD) == y - PAGE_TOP
            canvas.set(x, y, BLACK if edge else WHITE)
    for i in range(1, FOLD):
        for j in range(i + 1, FOLD):
            canvas.set(PAGE_RIGHT - FOLD + i, PAGE_TOP + j, SILVER)
        canvas.set(PAGE_RIGHT - FOLD + i, PAGE_TOP + FOLD, BLACK)
        canvas.set(PAGE_RIGHT - FOLD, PAGE_TOP + i, BLACK)
    canvas.set(PAGE_RIGHT - FOLD, PAGE_TOP + FOLD, BLACK)
    for y in range(PAGE_TOP + FOLD + 1, PAGE_BOTTOM + 2):
        canvas.set(PAGE_RIGHT + 1, y, GREY)
    for x in range(PAGE_LEFT + 1, PAGE_RIGHT + 2):
        canvas.set(x, PAGE_BOTTOM + 1, GREY)

    # Lines of writing: a navy heading, then grey text of varying length.
    lines = [(4, 6, 13, NAVY), (7, 6, 16, GREY), (10, 6, 21, GREY), (13, 6, 15, GREY),
             (16, 6, 12, GREY), (19, 6, 14, GREY), (22, 6, 11, GREY), (25, 6, 15, GREY)]
    for y, x0, x1, colour in lines:
        for x in range(x0, x1 + 1):
            canvas.set(x, y, colour)

    # The bug itself, a red beetle with black spots, crawling over the right edge.
    canvas.rows(BUG, BUG_ORIGIN, {"K": BLACK, "R": RED})
    bx, by = BUG_ORIGIN
    for dx, dy in ((4, 7), (8, 7), (4, 10), (8, 10)):
        canvas.set(bx + dx, by + dy, BLACK)
    canvas.set(bx + 5, by + 4, MAROON)
    canvas.set(bx + 7, by + 4, MAROON)
    return canvas


def ico_bytes(canvas):
    pixels = packed_rows(canvas)
    mask = mask_rows(canvas)
    header = info_header(canvas.width, canvas.height * 2, len(pixels) + len(mask))
    image = header + palette_bytes() + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", canvas.width, canvas.height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    (APP_DIR / "help-glyph.bmp").write_bytes(bmp_bytes(glyph()))
    (APP_DIR / "MAINICON.ico").write_bytes(ico_bytes(icon()))


if __name__ == "__main__":
    main()
