#!/usr/bin/env python3
"""Builds a resource pack (the stand-in for a resource library) from a manifest.

Manifest lines (UTF-8; blank lines and lines starting with '#' are ignored):

    STRING <id> <text>          a string resource; \\n, \\t and \\\\ are escapes
    <TYPE> <id-or-name> <file>  the bytes of <file> (relative to the manifest)

TYPE is DIALOG, BITMAP, ICON, GROUP_ICON, HTML or RCDATA (the standard
numeric types) or any other word, which names a custom type (for example
PNG). An id is a decimal number; anything else is a resource name.

Pack layout (little-endian): b"VXRESPK1", u32 count, then per resource
u16 type length, type (UTF-8: "#<n>" for a numeric type, else the name),
u16 name length, name (UTF-8; empty for a numeric id), u32 id, u32 size,
then the data. Strings are stored as UTF-16LE without a terminator.
"""
import argparse
import os
import struct
import sys

STANDARD_TYPES = {
    "BITMAP": 2, "ICON": 3, "DIALOG": 5, "STRING": 6, "RCDATA": 10,
    "GROUP_ICON": 14, "HTML": 23,
}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "\\": "\\", "r": "\r"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parse(manifest):
    base = os.path.dirname(os.path.abspath(manifest))
    entries, deps = [], []
    with open(manifest, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3 and not (len(parts) == 2 and parts[0].upper() == "STRING"):
                sys.exit(f"{manifest}:{lineno}: expected TYPE ID VALUE")
            kind = parts[0].upper()
            ident = parts[1]
            value = parts[2] if len(parts) > 2 else ""
            if kind == "STRING":
                if not ident.isdigit():
                    sys.exit(f"{manifest}:{lineno}: a string needs a numeric id")
                data = unescape(value).encode("utf-16-le")
            else:
                path = os.path.join(base, value.strip())
                deps.append(path)
                with open(path, "rb") as g:
                    data = g.read()
            type_text = f"#{STANDARD_TYPES[kind]}" if kind in STANDARD_TYPES else kind
            if ident.isdigit():
                name, num = "", int(ident)
            else:
                name, num = ident, 0
            entries.append((type_text, name, num, data))
    return entries, deps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("manifest")
    ap.add_argument("output")
    ap.add_argument("--depfile")
    args = ap.parse_args()
    entries, deps = parse(args.manifest)
    out = bytearray(b"VXRESPK1")
    out += struct.pack("<I", len(entries))
    for type_text, name, num, data in entries:
        t = type_text.encode("utf-8")
        n = name.encode("utf-8")
        out += struct.pack("<H", len(t)) + t + struct.pack("<H", len(n)) + n
        out += struct.pack("<II", num, len(data)) + data
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, args.output)
    if args.depfile:
        with open(args.depfile, "w", encoding="utf-8") as f:
            f.write(args.output.replace(" ", "\\ ") + ": " + " ".join(d.replace(" ", "\\ ") for d in deps) + "\n")


if __name__ == "__main__":
    main()
