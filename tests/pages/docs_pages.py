"""The pictures of docs/pages (and of docs/skin) are the ones the render
test draws today.

  docs_pages.py PROGRAM RENDER_DIR DOCS_DIR [--refresh] [--cases FILTER --variable NAME]

Runs the render test (PROGRAM's cases that FILTER, a gtest filter, picks:
by default the pages' PagePictures.*) with its pictures going to RENDER_DIR
(the environment variable NAME tells the test, by default PAGES_PNG_DIR),
emptied first, and compares them with those of DOCS_DIR: a
picture that differs, one the render draws that DOCS_DIR lacks, and one of
DOCS_DIR that the render no longer draws each fail, named. Two pictures are
the same when their bytes are, or else when their decoded pixels are: the
encoder gives the same pixels the same bytes from run to run, but another
build of its compression library may give them other bytes.

With --refresh, DOCS_DIR is made the render's instead (new and changed
pictures copied in, pictures no longer drawn removed), and each change is
said."""
import os
import shutil
import struct
import subprocess
import sys
import zlib


def pixels(path):
    """(width, height, rows of RGBA bytes) of an 8-bit PNG of the encoder's
    kinds: RGB or RGBA, not interlaced."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s: not a PNG' % path)
    at, idat, head = 8, [], None
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError('%s: cut short' % path)
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
        at += 12 + length
    if head is None:
        raise ValueError('%s: no header' % path)
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError('%s: depth %d, colour type %d, interlace %d: not a kind the encoder writes'
                         % (path, depth, colour, interlace))
    size = 4 if colour == 6 else 3
    raw = zlib.decompress(b''.join(idat))
    stride = width * size
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - size] if x >= size else 0
            b = prior[x]
            c = prior[x - size] if x >= size else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prior = line
        if colour == 2:  # as RGBA, so that either kind compares with the other
            line = b''.join(bytes(line[i:i + 3]) + b'\xff' for i in range(0, stride, 3))
        rows.append(bytes(line))
    return width, height, rows


def difference(drawn, committed):
    """None when the two pictures are the same; else what differs."""
    if open(drawn, 'rb').read() == open(committed, 'rb').read():
        return None
    try:
        (w1, h1, a), (w2, h2, b) = pixels(drawn), pixels(committed)
    except (ValueError, zlib.error, struct.error) as e:
        return 'not a picture to compare: %s' % e
    if (w1, h1) != (w2, h2):
        return 'drawn %dx%d, committed %dx%d' % (w1, h1, w2, h2)
    changed, first = 0, None
    for y, (r1, r2) in enumerate(zip(a, b)):
        if r1 == r2:
            continue
        for x in range(w1):
            if r1[4 * x:4 * x + 4] != r2[4 * x:4 * x + 4]:
                changed += 1
                first = first or (x, y)
    if not changed:
        return None  # other bytes, the same pixels
    return '%d of %d pixels differ, the first at x %d, y %d' % (changed, w1 * h1, first[0], first[1])


def arguments(argv):
    """(positional arguments, whether to refresh, the gtest filter, the
    variable), or None when argv is not of the usage."""
    options = {'--cases': 'PagePictures.*', '--variable': 'PAGES_PNG_DIR'}
    refresh, args, at = False, [], 0
    while at < len(argv):
        if argv[at] == '--refresh':
            refresh = True
        elif argv[at] in options:
            if at + 1 == len(argv):
                return None
            options[argv[at]] = argv[at + 1]
            at += 1
        else:
            args.append(argv[at])
        at += 1
    if len(args) != 3:
        return None
    return args, refresh, options['--cases'], options['--variable']


def main(argv):
    parsed = arguments(argv)
    if parsed is None:
        print(__doc__, file=sys.stderr)
        return 2
    (program, rendered, docs), refresh, cases, variable = parsed
    # The check's name in its lines, as ctest names it: docs.pages, docs.skin.
    check = 'docs.' + os.path.basename(os.path.normpath(docs))
    shutil.rmtree(rendered, ignore_errors=True)
    os.makedirs(rendered)
    env = dict(os.environ, **{variable: rendered})
    run = subprocess.run([program, '--gtest_filter=' + cases], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        print(run.stdout)
        print('%s: the render test failed (exit code %d): its pictures are not compared' % (check, run.returncode))
        return 1
    drawn = sorted(f for f in os.listdir(rendered) if f.endswith('.png'))
    committed = sorted(f for f in os.listdir(docs) if f.endswith('.png'))
    if not drawn:
        print('%s: the render test drew no picture into %s' % (check, rendered))
        return 1
    shown = os.path.relpath(docs)
    changes = []
    for name in drawn:
        if name not in committed:
            changes.append((name, 'new: %s has no such picture' % shown))
            continue
        why = difference(os.path.join(rendered, name), os.path.join(docs, name))
        if why:
            changes.append((name, 'changed: ' + why))
    for name in committed:
        if name not in drawn:
            changes.append((name, 'no longer drawn by the render test'))
    for name, why in changes:
        if refresh:
            if name in drawn:
                shutil.copyfile(os.path.join(rendered, name), os.path.join(docs, name))
                print('%s/%s: written (%s)' % (shown, name, why))
            else:
                os.remove(os.path.join(docs, name))
                print('%s/%s: removed (%s)' % (shown, name, why))
        else:
            print('%s/%s: %s' % (shown, name, why))
    if refresh:
        removed = sum(1 for name, _ in changes if name not in drawn)
        print('%s: %d written, %d removed, %d unchanged (of the %d pictures the render test draws)'
              % (shown, len(changes) - removed, removed, len(drawn) - len(changes) + removed, len(drawn)))
        return 0
    if changes:
        print('%s: %d of %d pictures differ from the render test\'s (%s holds them); '
              'scripts/refresh-pages makes %s the render\'s' % (check, len(changes), len(drawn), rendered, shown))
        return 1
    print('%s: all %d pictures of %s are the render test\'s' % (check, len(drawn), shown))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
