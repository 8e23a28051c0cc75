#!/usr/bin/env python3
"""Writes the pages' part of the resource library Wrenfold: dialog templates,
pictures, icons and bitmaps, with a manifest, into a folder:
python3 make_pages_pack.py OUTDIR [EXTRA_MANIFEST_LINES_FILE];
or the header of the templates' control ids: make_pages_pack.py --header FILE."""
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


# The pages' control ids. The templates below name their controls by these
# names, and the pages and their tests take the same names from the header
# this table writes (python3 make_pages_pack.py --header FILE). Two names
# share an id where two pages give the id different roles.
CONTROLS = [
    # The message box (template 3014).
    ("IDC_TIP_FORCE", 3015, "Force closed: ends the programs that hold the installation"),
    ("IDC_TIP_MESSAGE", 3016, "the message"),
    ("IDC_TIP_CLOSE", 3017, "the close picture, which sends no command"),
    ("IDC_TIP_CAPTION", 3018, "the caption"),
    # Buttons and labels most pages have.
    ("IDC_BACK", 1000, "Back"),
    ("IDC_NEXT", 1001, "the forward button: Next, Install, Continue or Finish"),
    ("IDC_TITLE", 1032, "the title label"),
    ("IDC_SUBTITLE", 1033, "the second label of the progress page"),
    # Welcome and feature pages.
    ("IDC_OPTIONS", 1017, "Options: opens and closes the options panel"),
    ("IDC_INSTALL", 1018, "Install"),
    ("IDC_HIDDEN_BUTTON", 1019, "a zero-sized button of the welcome page, bound, with no behaviour"),
    ("IDC_REQUIREMENTS", 1020, "the system-requirements link"),
    ("IDC_PATH", 1023, "the installation folder"),
    ("IDC_BROWSE", 1024, "opens the folder browser"),
    ("IDC_FOLDER", 1026, "the feature page's folder button"),
    ("IDC_PACKAGE_BOX_FRAME", 1034, "its rectangle places the packages' check boxes"),
    ("IDC_PACKAGE_LABEL_FRAME", 1035, "its rectangle places the packages' labels"),
    ("IDC_AGREE", 1037, "the licence agreement tick"),
    ("IDC_LICENSE_LINK", 1038, "opens the licence agreement"),
    ("IDC_OPTIONS_LABEL", 1039, "the options panel's heading"),
    ("IDC_EDIT_PATH", 1040, "a command, no control: puts the caret at the folder's end"),
    ("IDC_AGREE_LABEL", 1042, "the text beside the agreement tick"),
    ("IDC_PRIVACY_LINK", 1048, "opens the privacy policy"),
    ("IDC_DESCRIPTION", 2284, "the description line of the maintenance pages"),
    ("IDC_PACKAGE_CHECK", 3001, "the check box of package i is IDC_PACKAGE_CHECK + i"),
    ("IDC_PACKAGE_LABEL", 4001, "the label of package i is IDC_PACKAGE_LABEL + i"),
    # Maintenance choice page.
    ("IDC_OPTION_MODIFY", 3001, "Modify"),
    ("IDC_OPTION_REPAIR", 3002, "Repair"),
    ("IDC_OPTION_UNINSTALL", 3003, "Uninstall"),
    ("IDC_MODIFY_TITLE", 3050, "the title of Modify"),
    ("IDC_MODIFY_TEXT", 3051, "the sentence of Modify"),
    ("IDC_REPAIR_TITLE", 3052, "the title of Repair"),
    ("IDC_REPAIR_TEXT", 3053, "the sentence of Repair"),
    ("IDC_UNINSTALL_TITLE", 3054, "the title of Uninstall"),
    ("IDC_UNINSTALL_TEXT", 3055, "the sentence of Uninstall"),
    # Progress page.
    ("IDC_PROGRESS", 1013, "the progress bar"),
    ("IDC_STATUS", 2102, "the status line"),
    ("IDC_DETAIL", 2104, "a zero-sized text, bound and left as the template has it"),
    ("IDC_SLIDE_SENTENCE", 2105, "the slide's sentence"),
    ("IDC_SLIDE_TITLE", 2106, "the slide's title"),
    # Finish page.
    ("IDC_WORKSPACE_2D", 1014, "chooses 2D drafting"),
    ("IDC_WORKSPACE_CLASSIC", 1015, "chooses the classic workspace"),
    ("IDC_CAPTION_2D", 2262, "the hidden caption of IDC_WORKSPACE_2D"),
    ("IDC_CAPTION_CLASSIC", 2263, "the hidden caption of IDC_WORKSPACE_CLASSIC"),
    ("IDC_WORKSPACE_PROMPT", 2264, "the workspace prompt"),
    ("IDC_COMPLETE", 2280, "the completion text"),
    # Information page.
    ("IDC_BROWSER", 2101, "the web browser control"),
    # Privacy page.
    ("IDC_EMAIL", 1049, "the contact address"),
    ("IDC_PRIVACY_YES", 1050, "take part"),
    ("IDC_PRIVACY_NO_DETAILS", 1051, "take part without usage details"),
    ("IDC_PRIVACY_NO", 1042, "do not take part"),
    ("IDC_PRIVACY_INTRO", 1053, "the introduction"),
    ("IDC_PRIVACY_LEAD", 1054, "the text before the policy button"),
    ("IDC_PRIVACY_QUESTION", 1055, "the question"),
    ("IDC_PRIVACY_HEAD", 1056, "the heading"),
    ("IDC_PRIVACY_POLICY", 1057, "opens the privacy policy"),
    ("IDC_CONTACT", 1059, "the contact heading"),
    # The pages no flow opens.
    ("IDC_LICENSE_TEXT", 1002, "the licence agreement's text"),
    ("IDC_ACCEPT", 1003, "accepts the licence agreement"),
    ("IDC_DECLINE", 1004, "declines the licence agreement"),
    ("IDC_DEST_PATH", 1005, "the destination folder"),
    ("IDC_DEST_BROWSE", 1006, "opens the folder browser"),
    ("IDC_REMOVE", 1007, "the remove tick"),
    ("IDC_USER_NAME", 1009, "the user name"),
    ("IDC_ORGANIZATION", 1010, "the organisation"),
    ("IDC_MODIFY", 1011, "the modify tick"),
    ("IDC_REPAIR", 1012, "the repair tick"),
    ("IDC_LICENSE_PICTURE", 1043, "the licence page's picture"),
]
# Windows' own ids, which the templates name as well.
WINDOWS_IDS = {"IDC_STATIC": -1, "IDOK": 1, "IDCANCEL": 2}


def control_id(name):
    for n, ident, _ in CONTROLS:
        if n == name:
            return ident
    if name in WINDOWS_IDS:
        return WINDOWS_IDS[name]
    raise SystemExit(f"make_pages_pack.py: a template names the unknown control {name}")


def resolve_names(template):
    """The template with each control's name replaced by its id."""
    lines = []
    for line in template.splitlines(keepends=True):
        parts = line.split(" ", 2)
        if parts[0] == "control":
            line = f"control {control_id(parts[1])} {parts[2]}"
        lines.append(line)
    return "".join(lines)


def write_header(path):
    names = [n for n, _, _ in CONTROLS]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise SystemExit(f"make_pages_pack.py: control names given twice: {sorted(duplicates)}")
    width = max(len(n) for n in names)
    text = ["// The pages' control ids, written by setupwiz/pages/res/make_pages_pack.py",
            "// from the table its dialog templates name their controls by.",
            "#pragma once", ""]
    for name, ident, role in CONTROLS:
        text.append(f"#define {name.ljust(width)} {ident}  // {role}")
    text = "\n".join(text) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    # Left untouched when unchanged, so that nothing recompiles for nothing.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


OWN = "style=BS_OWNERDRAW"
DIALOGS = {
    # Background windows: main (244) and message box / splash host (245).
    244: "dialog 0 0 748 530 style=WS_POPUP\n",
    245: "dialog 0 0 490 280 style=WS_POPUP\n",
    # The message box.
    3014: """dialog 0 0 410 200 style=WS_POPUP|WS_VISIBLE
control IDC_TIP_CLOSE Button 378 12 20 20 style=BS_OWNERDRAW
control IDC_TIP_CAPTION Static 24 16 330 34
control IDC_TIP_MESSAGE Static 24 58 362 76
control IDC_TIP_FORCE Button 24 150 112 34 style=BS_OWNERDRAW
control IDOK Button 148 150 112 34 style=BS_OWNERDRAW
control IDCANCEL Button 272 150 112 34 style=BS_OWNERDRAW
""",
    # Welcome page: folder, agreement, options panel (1039, rows between
    # 1034/1035 and the link 1020), Options, Install and Exit.
    102: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_STATIC Static 60 36 600 36 text="Welcome to Vornex 2025"
control IDC_OPTIONS_LABEL Static 60 96 600 22 text="Optional components"
control IDC_PACKAGE_BOX_FRAME Static 60 126 20 20
control IDC_PACKAGE_LABEL_FRAME Static 86 130 560 20
control IDC_REQUIREMENTS Static 60 262 220 20 style=SS_NOTIFY text="System requirements"
control IDC_PATH Edit 60 304 548 28 style=ES_AUTOHSCROLL
control IDC_BROWSE Button 614 304 28 28 {OWN}
control IDC_AGREE Button 60 352 20 20 {OWN}
control IDC_AGREE_LABEL Static 86 352 190 20 text="I have read and agree to the"
control IDC_LICENSE_LINK Static 278 352 130 20 style=SS_NOTIFY text="License Agreement"
control IDC_PRIVACY_LINK Static 414 352 110 20 style=SS_NOTIFY text="Privacy Policy"
control IDC_HIDDEN_BUTTON Button 0 0 0 0 {OWN}
control IDC_OPTIONS Button 60 444 110 34 {OWN}
control IDC_INSTALL Button 428 440 130 42 {OWN}
control IDCANCEL Button 572 440 120 42 {OWN}
""",
    # Feature page.
    105: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Maintenance"
control IDC_DESCRIPTION Static 40 28 648 40
control IDC_TITLE Static 60 90 600 22 text="Choose the components to keep or add"
control IDC_PACKAGE_BOX_FRAME Static 60 326 20 20
control IDC_PACKAGE_LABEL_FRAME Static 86 330 560 20
control IDC_FOLDER Button 60 366 560 30 {OWN}
control IDC_AGREE Button 60 410 20 20 {OWN}
control IDC_AGREE_LABEL Static 86 410 190 20 text="I have read and agree to the"
control IDC_LICENSE_LINK Static 278 410 130 20 style=SS_NOTIFY text="License Agreement"
control IDC_PRIVACY_LINK Static 414 410 110 20 style=SS_NOTIFY text="Privacy Policy"
control IDC_BACK Button 288 446 120 42 {OWN}
control IDC_NEXT Button 428 446 120 42 {OWN}
control IDCANCEL Button 572 446 120 42 {OWN}
""",
    # Completion-error page.
    109: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_TITLE Static 60 200 608 60 text="The installation of Vornex 2025 finished with errors."
control IDC_NEXT Button 548 446 140 42 {OWN} text="Continue"
""",
    # Finish page: workspace pictures with hidden captions, completion text.
    110: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_WORKSPACE_PROMPT Static 40 40 648 44
control IDC_WORKSPACE_2D Button 104 110 240 260 {OWN}
control IDC_WORKSPACE_CLASSIC Button 384 110 240 260 {OWN}
control IDC_CAPTION_2D Static 104 326 240 32
control IDC_CAPTION_CLASSIC Static 384 326 240 32
control IDC_COMPLETE Static 40 190 648 60 text="Vornex 2025 has been installed successfully."
control IDC_TITLE Static 0 0 0 0
control IDC_NEXT Button 560 446 130 42 {OWN}
""",
    # Progress page: slide texts over the picture, bar and status line.
    111: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_SLIDE_TITLE Static 40 300 648 48
control IDC_SLIDE_SENTENCE Static 40 352 648 30
control IDC_PROGRESS msctls_progress32 60 420 608 10
control IDC_STATUS Static 60 438 500 24
control IDC_DETAIL Static 0 0 0 0
control IDC_TITLE Static 0 0 0 0
control IDC_SUBTITLE Static 0 0 0 0
control IDCANCEL Button 682 16 28 28 {OWN}
""",
    # The dialogs no flow opens: licence agreement, destination folder,
    # user information, ready to install, maintenance ticks, requirements.
    103: f"""dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="License Agreement"
control IDC_LICENSE_PICTURE Static 0 0 10 10
control IDC_TITLE Static 30 18 540 30 text="License Agreement"
control IDC_STATIC Static 30 52 540 22 text="Please read the following license agreement carefully."
control IDC_LICENSE_TEXT RichEdit20W 30 80 540 180
control IDC_ACCEPT Button 30 270 400 22 {OWN} text="I accept the terms of the license agreement"
control IDC_DECLINE Button 30 296 400 22 {OWN} text="I do not accept the terms of the license agreement"
control IDC_REQUIREMENTS Static 30 328 220 20 style=SS_NOTIFY text="System requirements"
control IDC_BACK Button 172 362 124 38 {OWN}
control IDC_NEXT Button 306 362 124 38 {OWN}
control IDCANCEL Button 440 362 124 38 {OWN}
""",
    104: """dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_TITLE Static 30 18 540 30 text="Choose Destination Location"
control IDC_STATIC Static 30 60 540 44 text="Setup will install Vornex 2025 in the following folder. To install to a different folder, click Browse."
control IDC_STATIC Static 30 130 540 22 text="Destination Folder"
control IDC_DEST_PATH Edit 30 156 424 28 style=ES_AUTOHSCROLL
control IDC_DEST_BROWSE Button 464 156 106 28 text="Browse..."
control IDC_BACK Button 172 362 124 38 text="Back"
control IDC_NEXT Button 306 362 124 38 text="Next"
control IDCANCEL Button 440 362 124 38 text="Cancel"
""",
    106: """dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_TITLE Static 30 18 540 30 text="Customer Information"
control IDC_STATIC Static 30 60 540 22 text="Please enter your information."
control IDC_STATIC Static 30 110 540 22 text="User Name:"
control IDC_USER_NAME Edit 30 136 400 28 style=ES_AUTOHSCROLL
control IDC_STATIC Static 30 186 540 22 text="Organization:"
control IDC_ORGANIZATION Edit 30 212 400 28 style=ES_AUTOHSCROLL
control IDC_BACK Button 172 362 124 38 text="Back"
control IDC_NEXT Button 306 362 124 38 text="Next"
control IDCANCEL Button 440 362 124 38 text="Cancel"
""",
    107: f"""dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Setup"
control IDC_TITLE Static 30 18 540 30 text="Ready to Install the Program"
control IDC_STATIC Static 30 60 540 66 text="The wizard is ready to begin installation. Click Install to begin, or Back to review or change any of your installation settings."
control IDC_BACK Button 172 362 124 38 {OWN}
control IDC_NEXT Button 306 362 124 38 {OWN}
control IDCANCEL Button 440 362 124 38 {OWN}
""",
    108: f"""dialog 0 0 600 420 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Maintenance"
control IDC_TITLE Static 30 18 540 30 text="Welcome"
control IDC_STATIC Static 30 56 540 44 text="Modify, repair, or remove the program."
control IDC_MODIFY Button 30 112 400 24 {OWN} text="Modify"
control IDC_STATIC Static 60 138 510 22 text="Select new program features to add or features to remove."
control IDC_REPAIR Button 30 176 400 24 {OWN} text="Repair"
control IDC_STATIC Static 60 202 510 22 text="Reinstall all program features installed before."
control IDC_REMOVE Button 30 240 400 24 {OWN} text="Remove"
control IDC_STATIC Static 60 266 510 22 text="Remove all installed features."
control IDC_BACK Button 172 362 124 38 {OWN}
control IDC_NEXT Button 306 362 124 38 {OWN}
control IDCANCEL Button 440 362 124 38 {OWN}
""",
    112: """dialog 0 0 793 586 style=WS_POPUP|WS_VISIBLE|WS_CAPTION caption="System Requirements"
""",
    # Uninstall splash.
    115: """dialog 0 0 360 110 style=WS_POPUP|WS_VISIBLE caption="Vornex2025"
control IDC_TITLE Static 20 40 320 30 text="Vornex 2025 is being uninstalled, please wait..."
""",
    # Maintenance choice page.
    116: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025 Maintenance"
control IDC_DESCRIPTION Static 40 28 648 40
control IDC_MODIFY_TITLE Static 150 104 400 28
control IDC_MODIFY_TEXT Static 150 136 400 28
control IDC_OPTION_MODIFY Button 60 96 608 84 {OWN}
control IDC_REPAIR_TITLE Static 150 204 400 28
control IDC_REPAIR_TEXT Static 150 236 400 28
control IDC_OPTION_REPAIR Button 60 196 608 84 {OWN}
control IDC_UNINSTALL_TITLE Static 150 304 400 28
control IDC_UNINSTALL_TEXT Static 150 336 400 28
control IDC_OPTION_UNINSTALL Button 60 296 608 84 {OWN}
control IDOK Button 428 446 120 42 {OWN}
control IDCANCEL Button 572 446 120 42 {OWN}
""",
    # Information page after a fresh installation: the web browser control
    # (2101) fills the window, which the page makes 695 x 620.
    2100: """dialog 0 0 695 620 style=WS_POPUP|WS_CAPTION|WS_SYSMENU|WS_VISIBLE caption="Vornex 2025"
control IDC_BROWSER {8856F961-340A-11D0-A96B-00C04FD705A2} 0 0 695 620
""",
    # Privacy page.
    117: f"""dialog 0 0 728 510 style=WS_POPUP|WS_VISIBLE caption="Vornex 2025"
control IDC_PRIVACY_HEAD Static 60 40 600 36 text="User Experience Programme"
control IDC_PRIVACY_INTRO Static 60 90 600 22 text="Help us improve Vornex with anonymous usage statistics."
control IDC_PRIVACY_LEAD Static 60 118 400 22 text="Read how we handle your data in the"
control IDC_PRIVACY_POLICY Button 470 118 110 22 {OWN} text="Privacy Policy"
control IDC_STATIC Static 584 118 20 22 text="."
control IDC_PRIVACY_QUESTION Static 60 150 600 22 text="Would you like to take part?"
control IDC_PRIVACY_YES Button 60 180 500 24 style=9 text="Yes, take part in the programme"
control IDC_PRIVACY_NO_DETAILS Button 60 208 500 24 style=9 text="Take part without usage details"
control IDC_PRIVACY_NO Button 60 236 500 24 style=9 text="No, thank you"
control IDC_CONTACT Static 60 282 600 30 text="Contact"
control IDC_EMAIL Edit 60 320 400 28
control IDOK Button 560 446 130 42 {OWN}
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
    if len(sys.argv) == 3 and sys.argv[1] == "--header":
        write_header(sys.argv[2])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for ident, text in DIALOGS.items():
        name = f"dlg{ident}.txt"
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(resolve_names(text))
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
