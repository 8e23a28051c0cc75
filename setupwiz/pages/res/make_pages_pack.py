#!/usr/bin/env python3
"""Writes the pages' part of the resource library Wrenfold: dialog templates,
pictures, icons and bitmaps, with a manifest, into a folder:
python3 make_pages_pack.py OUTDIR [EXTRA_MANIFEST_LINES_FILE]."""
import os
import struct
import sys
import zlib


def write_png(path, w, h, rows):
    """rows: a list of h byte strings of w RGBA pixels."""
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def coverage(px, py, l, t, r, b, rad):
    cx = min(max(px, l + rad), r - rad)
    cy = min(max(py, t + rad), b - rad)
    if (px < l + rad or px > r - rad) and (py < t + rad or py > b - rad):
        d = ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5
        return max(0.0, min(1.0, rad - d + 0.5))
    return 1.0 if l <= px <= r and t <= py <= b else 0.0


def panel(w, h, margin, colour_of_row, radius=14):
    """A rounded panel `margin` pixels inside the picture with a soft shadow;
    colour_of_row(y) gives the fill of each row. Rows away from the corners
    are built from three runs, so large pictures stay quick."""
    rows = []
    for y in range(h):
        fill = bytes(colour_of_row(y))
        py = y + 0.5
        if margin + radius <= py <= h - margin - radius:
            side = bytearray()
            for x in range(margin):
                a = int(max(0.0, 60 * (1 - (margin - x) / margin))) if margin else 0
                side += bytes((0, 0, 0, a))
            mirrored = b"".join(bytes(side[i:i + 4]) for i in range(len(side) - 4, -1, -4))
            rows.append(bytes(side) + (fill + b"\xff") * (w - 2 * margin) + mirrored)
            continue
        row = bytearray()
        for x in range(w):
            cov = coverage(x + 0.5, py, margin, margin, w - margin, h - margin, radius)
            if cov > 0:
                row += fill + bytes((int(255 * cov),))
            else:
                dx = max(margin - x, 0, x - (w - margin))
                dy = max(margin - y, 0, y - (h - margin))
                d = (dx * dx + dy * dy) ** 0.5
                row += bytes((0, 0, 0, int(max(0.0, 60 * (1 - d / margin))) if margin else 0))
        rows.append(bytes(row))
    return rows


def pill(w, h, fill, border=None):
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            cov = coverage(x + 0.5, y + 0.5, 0, 0, w, h, h / 2)
            if cov <= 0:
                row += b"\x00\x00\x00\x00"
            elif border and coverage(x + 0.5, y + 0.5, 1, 1, w - 1, h - 1, h / 2 - 1) < 0.5:
                row += bytes(border) + bytes((int(255 * cov),))
            else:
                row += bytes(fill) + bytes((int(255 * cov),))
        rows.append(bytes(row))
    return rows


def card(w, h, fill, border):
    """A rounded card with a 2-pixel border (workspace and option pictures)."""
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            cov = coverage(x + 0.5, y + 0.5, 0, 0, w, h, 12)
            inner = coverage(x + 0.5, y + 0.5, 2, 2, w - 2, h - 2, 10)
            c = fill if inner >= 0.5 else border
            row += bytes(c) + bytes((int(255 * cov),))
        rows.append(bytes(row))
    return rows


def bmp24(path, w, h, colour):
    row = ((w * 24 + 31) // 32) * 4
    line = bytes((colour[2], colour[1], colour[0])) * w
    line += b"\x00" * (row - len(line))
    data = line * h
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + data)


OWN = "style=BS_OWNERDRAW"
DIALOGS = {
    # Background windows: main (244) and message box / splash host (245).
    244: "dialog 0 0 748 530 style=WS_POPUP\n",
    245: "dialog 0 0 490 280 style=WS_POPUP\n",
    # The message box.
    3014: """dialog 0 0 410 200 style=WS_POPUP|WS_VISIBLE
control 3017 Button 378 12 20 20 style=BS_OWNERDRAW
control 3018 Static 24 16 330 34
control 3016 Static 24 58 362 76
control 3015 Button 24 150 112 34 style=BS_OWNERDRAW
control 1 Button 148 150 112 34 style=BS_OWNERDRAW
control 2 Button 272 150 112 34 style=BS_OWNERDRAW
""",
    # Welcome page: folder, agreement, options panel (1039, rows between
    # 1034/1035 and the link 1020), Options, Install and Exit.
    102: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control -1 Static 60 36 600 36 text="Welcome to Vornex 2025"
control 1039 Static 60 96 600 22 text="Optional components"
control 1034 Static 60 126 20 20
control 1035 Static 86 130 560 20
control 1020 Static 60 262 220 20 style=SS_NOTIFY text="System requirements"
control 1023 Edit 60 304 548 28 style=ES_AUTOHSCROLL
control 1024 Button 614 304 28 28 {OWN}
control 1037 Button 60 352 20 20 {OWN}
control 1042 Static 86 352 190 20 text="I have read and agree to the"
control 1038 Static 278 352 130 20 style=SS_NOTIFY text="License Agreement"
control 1048 Static 414 352 110 20 style=SS_NOTIFY text="Privacy Policy"
control 1019 Button 0 0 0 0 {OWN}
control 1017 Button 60 444 110 34 {OWN}
control 1018 Button 428 440 130 42 {OWN}
control 2 Button 572 440 120 42 {OWN}
""",
    # Feature page.
    105: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Maintenance"
control 2284 Static 40 28 648 40
control 1032 Static 60 90 600 22 text="Choose the components to keep or add"
control 1034 Static 60 326 20 20
control 1035 Static 86 330 560 20
control 1026 Button 60 366 560 30 {OWN}
control 1037 Button 60 410 20 20 {OWN}
control 1042 Static 86 410 190 20 text="I have read and agree to the"
control 1038 Static 278 410 130 20 style=SS_NOTIFY text="License Agreement"
control 1048 Static 414 410 110 20 style=SS_NOTIFY text="Privacy Policy"
control 1000 Button 288 446 120 42 {OWN}
control 1001 Button 428 446 120 42 {OWN}
control 2 Button 572 446 120 42 {OWN}
""",
    # Completion-error page.
    109: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control 1032 Static 60 200 608 60 text="The installation of Vornex 2025 finished with errors."
control 1001 Button 548 446 140 42 {OWN} text="Continue"
""",
    # Finish page: workspace pictures with hidden captions, completion text.
    110: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control 2264 Static 40 40 648 44
control 1014 Button 104 110 240 260 {OWN}
control 1015 Button 384 110 240 260 {OWN}
control 2262 Static 104 326 240 32
control 2263 Static 384 326 240 32
control 2280 Static 40 190 648 60 text="Vornex 2025 has been installed successfully."
control 1032 Static 0 0 0 0
control 1001 Button 560 446 130 42 {OWN}
""",
    # Progress page: slide texts over the picture, bar and status line.
    111: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control 2106 Static 40 300 648 48
control 2105 Static 40 352 648 30
control 1013 msctls_progress32 60 420 608 10
control 2102 Static 60 438 500 24
control 2104 Static 0 0 0 0
control 1032 Static 0 0 0 0
control 1033 Static 0 0 0 0
control 2 Button 682 16 28 28 {OWN}
""",
    # The dialogs no flow opens: licence agreement, destination folder,
    # user information, ready to install, maintenance ticks, requirements.
    103: f"""dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="License Agreement"
control 1043 Static 0 0 10 10
control 1032 Static 30 18 540 30 text="License Agreement"
control -1 Static 30 52 540 22 text="Please read the following license agreement carefully."
control 1002 RichEdit20W 30 80 540 180
control 1003 Button 30 270 400 22 {OWN} text="I accept the terms of the license agreement"
control 1004 Button 30 296 400 22 {OWN} text="I do not accept the terms of the license agreement"
control 1020 Static 30 328 220 20 style=SS_NOTIFY text="System requirements"
control 1000 Button 172 362 124 38 {OWN}
control 1001 Button 306 362 124 38 {OWN}
control 2 Button 440 362 124 38 {OWN}
""",
    104: """dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control 1032 Static 30 18 540 30 text="Choose Destination Location"
control -1 Static 30 60 540 44 text="Setup will install Vornex 2025 in the following folder. To install to a different folder, click Browse."
control -1 Static 30 130 540 22 text="Destination Folder"
control 1005 Edit 30 156 424 28 style=ES_AUTOHSCROLL
control 1006 Button 464 156 106 28 text="Browse..."
control 1000 Button 172 362 124 38 text="Back"
control 1001 Button 306 362 124 38 text="Next"
control 2 Button 440 362 124 38 text="Cancel"
""",
    106: """dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control 1032 Static 30 18 540 30 text="Customer Information"
control -1 Static 30 60 540 22 text="Please enter your information."
control -1 Static 30 110 540 22 text="User Name:"
control 1009 Edit 30 136 400 28 style=ES_AUTOHSCROLL
control -1 Static 30 186 540 22 text="Organization:"
control 1010 Edit 30 212 400 28 style=ES_AUTOHSCROLL
control 1000 Button 172 362 124 38 text="Back"
control 1001 Button 306 362 124 38 text="Next"
control 2 Button 440 362 124 38 text="Cancel"
""",
    107: f"""dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control 1032 Static 30 18 540 30 text="Ready to Install the Program"
control -1 Static 30 60 540 66 text="The wizard is ready to begin installation. Click Install to begin, or Back to review or change any of your installation settings."
control 1000 Button 172 362 124 38 {OWN}
control 1001 Button 306 362 124 38 {OWN}
control 2 Button 440 362 124 38 {OWN}
""",
    108: f"""dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Maintenance"
control 1032 Static 30 18 540 30 text="Welcome"
control -1 Static 30 56 540 44 text="Modify, repair, or remove the program."
control 1011 Button 30 112 400 24 {OWN} text="Modify"
control -1 Static 60 138 510 22 text="Select new program features to add or features to remove."
control 1012 Button 30 176 400 24 {OWN} text="Repair"
control -1 Static 60 202 510 22 text="Reinstall all program features installed before."
control 1007 Button 30 240 400 24 {OWN} text="Remove"
control -1 Static 60 266 510 22 text="Remove all installed features."
control 1000 Button 172 362 124 38 {OWN}
control 1001 Button 306 362 124 38 {OWN}
control 2 Button 440 362 124 38 {OWN}
""",
    112: """dialog 0 0 793 586 style=WS_POPUP|WS_VISIBLE|WS_CAPTION caption="System Requirements"
""",
    # Uninstall splash.
    115: """dialog 0 0 360 110 style=WS_POPUP|WS_VISIBLE caption="Vornex2025"
control 1032 Static 20 40 320 30 text="Vornex 2025 is being uninstalled, please wait..."
""",
    # Maintenance choice page.
    116: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Maintenance"
control 2284 Static 40 28 648 40
control 3050 Static 150 104 400 28
control 3051 Static 150 136 400 28
control 3001 Button 60 96 608 84 {OWN}
control 3052 Static 150 204 400 28
control 3053 Static 150 236 400 28
control 3002 Button 60 196 608 84 {OWN}
control 3054 Static 150 304 400 28
control 3055 Static 150 336 400 28
control 3003 Button 60 296 608 84 {OWN}
control 1 Button 428 446 120 42 {OWN}
control 2 Button 572 446 120 42 {OWN}
""",
    # Information page after a fresh installation: the web browser control
    # (2101) fills the window, which the page makes 695 x 620.
    2100: """dialog 0 0 695 620 style=WS_POPUP|WS_CAPTION|WS_SYSMENU|WS_VISIBLE caption="Vornex 2025"
control 2101 {8856F961-340A-11D0-A96B-00C04FD705A2} 0 0 695 620
""",
    # Privacy page.
    117: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025"
control 1056 Static 60 40 600 36 text="User Experience Programme"
control 1053 Static 60 90 600 22 text="Help us improve Vornex with anonymous usage statistics."
control 1054 Static 60 118 400 22 text="Read how we handle your data in the"
control 1057 Button 470 118 110 22 {OWN} text="Privacy Policy"
control -1 Static 584 118 20 22 text="."
control 1055 Static 60 150 600 22 text="Would you like to take part?"
control 1050 Button 60 180 500 24 style=9 text="Yes, take part in the programme"
control 1051 Button 60 208 500 24 style=9 text="Take part without usage details"
control 1042 Button 60 236 500 24 style=9 text="No, thank you"
control 1059 Static 60 282 600 30 text="Contact"
control 1049 Edit 60 320 400 28
control 1 Button 560 446 130 42 {OWN}
""",
}

REQUIREMENTS_HTML = """<html><head><title>TITLE</title></head><body>
<h2>TITLE</h2>
<p>Operating system: Windows 7 SP1 or later, 32-bit or 64-bit.</p>
<p>Processor: 2 GHz or faster. Memory: 4 GB or more. Disk: 4 GB free.</p>
<p>.NET Framework 4.0 or later.</p>
<button id="ButtonOK">OK</button> <button id="ButtonCancel">Cancel</button>
</body></html>
"""

# Pictures: (width, height, rows).
BLUE = (22, 93, 255)


def page_picture(fill_top, fill, band=0):
    def colour(y):
        return fill_top if y < band else fill
    return (748, 530, panel(748, 530, 10, colour))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for ident, text in DIALOGS.items():
        name = f"dlg{ident}.txt"
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text)
        lines.append(f"DIALOG {ident} {name}")

    pictures = {
        252: page_picture((232, 240, 255), (250, 251, 253), 290),
        253: page_picture((244, 247, 252), (250, 251, 253), 290),
        255: page_picture((232, 240, 255), (250, 251, 253), 80),
        256: page_picture((232, 240, 255), (250, 251, 253), 80),
        258: page_picture((250, 251, 253), (250, 251, 253)),
        272: page_picture((226, 246, 236), (250, 251, 253), 290),
        309: page_picture((250, 251, 253), (250, 251, 253)),
        254: (490, 280, panel(490, 280, 40, lambda y: (255, 255, 255))),
        314: (728, 510, panel(728, 510, 0, lambda y: (255, 255, 255))),
    }
    slide_colours = [(22, 93, 255), (0, 150, 136), (121, 85, 200), (255, 140, 0), (3, 169, 244), (76, 175, 80)]
    for i, c in enumerate(slide_colours):
        pictures[261 + i] = page_picture(tuple(min(255, v + (255 - v) * 2 // 3) for v in c), (250, 251, 253), 290)
    buttons = {
        # blue action buttons: normal, pressed, hover, disabled
        248: (130, 42, BLUE), 250: (130, 42, (14, 66, 190)), 249: (130, 42, (64, 128, 255)), 251: (130, 42, (170, 190, 235)),
        305: (130, 42, BLUE), 306: (130, 42, (14, 66, 190)), 307: (130, 42, (64, 128, 255)), 308: (130, 42, (170, 190, 235)),
        299: (140, 42, BLUE), 300: (140, 42, (14, 66, 190)), 301: (140, 42, (64, 128, 255)),
        278: (120, 42, (120, 130, 150)), 279: (120, 42, (90, 100, 120)), 280: (120, 42, (140, 150, 170)),
        281: (120, 42, (200, 204, 212)),
    }
    for ident, (w, h, c) in buttons.items():
        pictures[ident] = (w, h, pill(w, h, c))
    grey = {275: (255, 255, 255), 276: (225, 228, 234), 277: (240, 242, 246),
            302: (255, 255, 255), 303: (225, 228, 234), 304: (240, 242, 246)}
    for ident, c in grey.items():
        pictures[ident] = (120, 42, pill(120, 42, c, (200, 204, 212)))
    for ident, c in {282: (255, 255, 255), 283: (238, 242, 255), 284: (246, 248, 255),
                     285: (232, 238, 255), 286: (220, 228, 255), 287: (238, 242, 255)}.items():
        pictures[ident] = (110, 34, pill(110, 34, c, (150, 180, 250)))
    for ident, c in {247: (255, 255, 255), 273: (225, 228, 234), 274: (240, 242, 246)}.items():
        pictures[ident] = (28, 28, pill(28, 28, c, (197, 197, 197)))
    # Workspace pictures: the chosen one (310, 312) and the other (311, 313);
    # their captions are drawn in white over them.
    for ident, (fill, border) in {310: (BLUE, (14, 66, 190)), 311: ((150, 160, 180), (120, 130, 150)),
                                  312: (BLUE, (14, 66, 190)), 313: ((150, 160, 180), (120, 130, 150))}.items():
        pictures[ident] = (240, 260, card(240, 260, fill, border))
    for ident, (w, h, rows) in pictures.items():
        name = f"p{ident}.png"
        write_png(os.path.join(out, name), w, h, rows)
        lines.append(f"PNG {ident} {name}")

    icons = {131: BLUE, 132: (200, 200, 200), 240: (120, 140, 190), 230: (230, 230, 230), 128: BLUE}
    for ident, c in icons.items():
        name = f"i{ident}.png"
        write_png(os.path.join(out, name), 16, 16, pill(16, 16, c))
        lines.append(f"ICON {ident} {name}")
    # Option bitmaps of the choice page (normal, pressed, hover per option)
    # and the completion-error background.
    for ident, c in {3028: (255, 255, 255), 3034: (232, 240, 255), 3031: (244, 247, 255),
                     3030: (255, 255, 255), 3036: (232, 240, 255), 3033: (244, 247, 255),
                     3029: (255, 255, 255), 3035: (232, 240, 255), 3032: (244, 247, 255),
                     185: (250, 251, 253)}.items():
        bmp24(os.path.join(out, f"b{ident}.bmp"), 8, 8, c)
        lines.append(f"BITMAP {ident} b{ident}.bmp")
    # Backgrounds and buttons of the dialogs no flow opens: the page
    # background (139), Back (163-165), Next (153-156), Cancel (171-173)
    # and Install (177-179) bitmaps, and the maintenance page's Next
    # (167-169) and Cancel (171-173) pictures.
    for ident, (w, h, c) in {139: (8, 8, (244, 247, 252)),
                             163: (124, 38, (255, 255, 255)), 164: (124, 38, (225, 228, 234)),
                             165: (124, 38, (240, 242, 246)),
                             171: (124, 38, (255, 255, 255)), 172: (124, 38, (225, 228, 234)),
                             173: (124, 38, (240, 242, 246)),
                             153: (124, 38, BLUE), 154: (124, 38, (14, 66, 190)), 155: (124, 38, (64, 128, 255)),
                             156: (124, 38, (170, 190, 235)),
                             177: (124, 38, BLUE), 178: (124, 38, (14, 66, 190)), 179: (124, 38, (64, 128, 255))}.items():
        bmp24(os.path.join(out, f"b{ident}.bmp"), w, h, c)
        lines.append(f"BITMAP {ident} b{ident}.bmp")
    for ident, c in {167: BLUE, 168: (14, 66, 190), 169: (64, 128, 255),
                     171: (255, 255, 255), 172: (225, 228, 234), 173: (240, 242, 246)}.items():
        name = f"p{ident}.png"
        write_png(os.path.join(out, name), 124, 38, pill(124, 38, c, None if ident < 170 else (200, 204, 212)))
        lines.append(f"PNG {ident} {name}")
    for ident, title in {"113": "Vornex 2025", "REQUIREMENT": "System Requirements"}.items():
        name = f"h{ident.lower()}.htm"
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(REQUIREMENTS_HTML.replace("TITLE", title))
        lines.append(f"HTML {ident} {name}")
    # Lines of another manifest (the installation medium's own resources),
    # with their files found beside it.
    if len(sys.argv) > 2:
        base = os.path.dirname(os.path.abspath(sys.argv[2]))
        with open(sys.argv[2], encoding="utf-8") as f:
            for raw in f:
                line = raw.rstrip("\r\n")
                parts = line.split(None, 2)
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                if parts[0].upper() != "STRING" and len(parts) == 3:
                    line = f"{parts[0]} {parts[1]} {os.path.join(base, parts[2].strip())}"
                lines.append(line)
    with open(os.path.join(out, "manifest.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
