"""Writes the pictures, dialog templates and manifest of the skin tests'
resource library into a folder: python3 make_skin_pack.py OUTDIR."""
import os
import struct
import sys
import zlib


def png(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
        f.write(chunk(b"IEND", b""))


def inside_round(x, y, l, t, r, b, rad):
    """Coverage (0..1) of a pixel centre in a rounded rectangle."""
    px, py = x + 0.5, y + 0.5
    cx = min(max(px, l + rad), r - rad)
    cy = min(max(py, t + rad), b - rad)
    d = ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5
    return max(0.0, min(1.0, rad - d + 0.5)) if (px < l + rad or px > r - rad) and (py < t + rad or py > b - rad) else (
        1.0 if l <= px <= r and t <= py <= b else 0.0)


def panel(w, h, margin, fill, radius=14):
    """A rounded panel with a soft shadow, `margin` pixels inside the picture."""
    def pixel(x, y):
        cov = inside_round(x, y, margin, margin, w - margin, h - margin, radius)
        if cov > 0:
            a = int(255 * cov)
            return (*fill, a)
        # shadow: distance to the panel
        dx = max(margin - x, 0, x - (w - margin))
        dy = max(margin - y, 0, y - (h - margin))
        d = (dx * dx + dy * dy) ** 0.5
        a = int(max(0.0, 60 * (1 - d / margin))) if margin else 0
        return (0, 0, 0, a)
    return pixel


def pill(w, h, fill, border=None):
    def pixel(x, y):
        cov = inside_round(x, y, 0, 0, w, h, h / 2)
        if cov <= 0:
            return (0, 0, 0, 0)
        if border and inside_round(x, y, 1, 1, w - 1, h - 1, h / 2 - 1) < 0.5:
            return (*border, int(255 * cov))
        return (*fill, int(255 * cov))
    return pixel


def bmp(path, w, h, bits, colours, index):
    """A bottom-up BI_RGB bitmap; index(x, y) gives a palette index (or an
    (r, g, b) for 24 bits)."""
    row = ((w * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray(row)
        for x in range(w):
            v = index(x, y)
            if bits == 24:
                line[x * 3:x * 3 + 3] = bytes((v[2], v[1], v[0]))
            elif bits == 8:
                line[x] = v
            elif bits == 4:
                line[x // 2] |= v << (4 if x % 2 == 0 else 0)
        data += line
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in colours)
    off = 14 + 40 + len(table)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 0, 0, len(colours) if bits <= 8 else 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + table + data)


DIALOGS = {
    # The message box: 40 pixels on each side of it show its background.
    3014: """dialog 0 0 410 200 style=WS_POPUP|WS_VISIBLE
control 3017 Button 378 12 20 20 style=BS_OWNERDRAW
control 3018 Static 24 16 330 34
control 3016 Static 24 52 362 94
control 3015 Button 24 150 112 34 style=BS_OWNERDRAW
control 1 Button 148 150 112 34 style=BS_OWNERDRAW
control 2 Button 272 150 112 34 style=BS_OWNERDRAW
""",
    # Background windows: main (244) and message box (245), hidden at first.
    244: "dialog 0 0 748 530 style=WS_POPUP\n",
    245: "dialog 0 0 490 280 style=WS_POPUP\n",
    # A skinned page for the dialog-base tests.
    9001: """dialog 40 40 728 510 style=WS_POPUP|WS_VISIBLE|WS_CAPTION caption="Skinned page"
control 100 Static 40 30 640 50 text="Welcome"
control 101 Static 40 90 640 60 text="A page drawn over its layered companion."
control 102 msctls_progress32 40 300 648 12
control 103 Static 40 330 640 30 text="Overall progress..."
control 1 Button 420 430 120 40 style=BS_OWNERDRAW
control 2 Button 560 430 120 40 style=BS_OWNERDRAW
""",
    # A plain dialog with a static and a button (window-model tests).
    9002: """dialog 10 10 300 200 style=WS_POPUP|WS_VISIBLE caption="Plain"
control 10 Static 10 10 200 20 text="Hello"
control 1 Button 10 150 80 30 text="OK"
control 2 Button 100 150 80 30 text="Cancel"
control 11 Edit 10 50 200 24
""",
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []

    def add(kind, ident, name):
        lines.append(f"{kind} {ident} {name}")

    for ident, text in DIALOGS.items():
        name = f"dlg{ident}.txt"
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text)
        add("DIALOG", ident, name)

    pictures = {
        254: (490, 280, panel(490, 280, 40, (255, 255, 255))),
        252: (748, 530, panel(748, 530, 10, (246, 248, 252))),
        294: (20, 20, pill(20, 20, (230, 232, 236))),
        # Each state of each button has its own colour so the tests can tell
        # the pictures apart by pixel as well as by id.
        288: (112, 34, pill(112, 34, (255, 255, 255), (200, 204, 212))),
        289: (112, 34, pill(112, 34, (225, 228, 234), (180, 184, 192))),
        290: (112, 34, pill(112, 34, (240, 242, 246), (190, 194, 202))),
        291: (112, 34, pill(112, 34, (255, 255, 255), (200, 204, 212))),
        292: (112, 34, pill(112, 34, (226, 229, 235), (180, 184, 192))),
        293: (112, 34, pill(112, 34, (241, 243, 247), (190, 194, 202))),
        295: (112, 34, pill(112, 34, (22, 93, 255))),
        296: (112, 34, pill(112, 34, (14, 66, 190))),
        297: (112, 34, pill(112, 34, (64, 128, 255))),
    }
    for ident, (w, h, fn) in pictures.items():
        name = f"p{ident}.png"
        png(os.path.join(out, name), w, h, fn)
        add("PNG", ident, name)
    # Not a PNG: must draw nothing.
    with open(os.path.join(out, "broken.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nnot really")
    add("PNG", 299, "broken.png")

    # Check-box icons (16 x 16) and the window icon.
    icons = {131: (22, 93, 255), 132: (200, 200, 200), 240: (120, 140, 190), 230: (230, 230, 230), 128: (22, 93, 255)}
    for ident, c in icons.items():
        name = f"i{ident}.png"
        png(os.path.join(out, name), 16, 16, pill(16, 16, c))
        add("ICON", ident, name)

    # Bitmaps: 4-bit, 8-bit (biClrUsed 0) and 24-bit, and button state bitmaps.
    sixteen = [(i * 16, 255 - i * 16, (i * 40) % 256) for i in range(16)]
    bmp(os.path.join(out, "b4.bmp"), 10, 6, 4, sixteen, lambda x, y: (x + y) % 16)
    grey = [(i, i, i) for i in range(256)]
    bmp(os.path.join(out, "b8.bmp"), 9, 5, 8, grey, lambda x, y: (x * 20 + y) % 256)
    bmp(os.path.join(out, "b24.bmp"), 7, 3, 24, [], lambda x, y: (x * 30, y * 60, 200))
    for ident, c in {601: (10, 10, 10), 602: (20, 20, 20), 603: (30, 30, 30), 604: (40, 40, 40)}.items():
        bmp(os.path.join(out, f"s{ident}.bmp"), 8, 4, 24, [], lambda x, y, c=c: c)
        add("BITMAP", ident, f"s{ident}.bmp")
    bmp(os.path.join(out, "big.bmp"), 400, 300, 24, [], lambda x, y: (x * 255 // 399, y * 255 // 299, 77))
    add("BITMAP", 505, "big.bmp")
    add("BITMAP", 501, "b4.bmp")
    add("BITMAP", 502, "b8.bmp")
    add("BITMAP", 503, "b24.bmp")

    # Translated texts: one whose placeholders match the built-in default and
    # one whose do not.
    lines.append("STRING 2026 %s ist nicht leer. Trotzdem hier installieren?")
    lines.append("STRING 2027 Pfad %d ist falsch: %s")
    lines.append("STRING 2209 Force closed")
    with open(os.path.join(out, "manifest.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
