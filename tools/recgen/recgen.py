#!/usr/bin/env python3
"""Turns record descriptions (.vxr, docs/record-descriptions.md) into C++.

  recgen.py --out DIR --ranged HEADER... [--shared TABLE] [--frame FORMAT DIR]...
            [--part PART] [--check] FILE.vxr ...

The description language is parsed into typed nodes by gen/parse.py (the
item forms of gen/forms.py; the destinations, options and bases of
gen/items.py) and checked by gen/check.py (gen/descriptions.py joins the
two); gen/emit_types.py spells the types and reader policies in C++ for
every emitter. Each kind of output has a module of its own (see gen/out.py
for the layout, the code writer and what a unit includes):
  gen/model.py     the stand-in's model library (headers, model units, versions.cpp)
  gen/samples.py   the sample writer of each record, and their table
  gen/readers.py   the readers of each format, the probe units, the plain decode
                   and the property-name constants the readers name
  gen/tests.py     runs.cmake: the description files, for the per-file tests
With --frame, the frame tables of a module (DIR: its factories.txt,
property_names.txt, compose.txt) are checked against the descriptions
(gen/frames.py).
Only files whose text changes are rewritten, so rebuilds stay incremental.
A malformed description is reported as FILE:LINE: message (exit status 1).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gen import frames, model, out, readers, tests  # noqa: E402
from gen.descriptions import Model  # noqa: E402
from genlib import SourceError  # noqa: E402  (on the path through gen)

# What each part writes, relative to the output folder, and the names of
# files no part writes any more (model.h, readers_V.h, numbered units): a
# file of these that a run did not write is stale, and removed.
WRITES = {
    'model': [r'cls/.*', r'impl/.*', r'val/.*', r'units/model_.*', r'recbase\.h', r'model\.h',
              r'model_\d+\.cpp', r'samples_\d+\.cpp'],
    'readers2018': [r'rd/2018_.*', r'units/(readers|probe|decode)_r2018_.*', r'readers_2018_\d+\.cpp',
                    r'readers_2018\.h'],
    'readers2011': [r'rd/2011_.*', r'units/(readers|probe|decode)_r2011_.*', r'readers_2011_\d+\.cpp',
                    r'readers_2011\.h'],
}


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--out')
    ap.add_argument('--ranged', action='append', default=[])
    ap.add_argument('--shared', help='the format-2011 classes read as format-2018 classes (INDEX2011 INDEX2018 CLASS)')
    ap.add_argument('--frame', nargs=2, action='append', default=[], metavar=('FORMAT', 'DIR'),
                    help="a reader module's format (2018, 2011) and the folder of its frame tables")
    ap.add_argument('--part', choices=['model', 'readers2018', 'readers2011', 'all'], default='all')
    ap.add_argument('--check', action='store_true')
    ap.add_argument('files', nargs='+')
    a = ap.parse_args(argv)
    if not a.check and not a.out:
        ap.error('--out is needed to write the sources')
    m = Model()
    try:
        for r in a.ranged:
            m.parse_ranged(r)
        if a.shared:
            m.parse_shared(a.shared)
        for f in a.files:
            m.parse_file(f)
        m.check()
        for version, folder in a.frame:
            if version not in ('2018', '2011'):
                ap.error('--frame takes the format 2018 or 2011, not %s' % version)
            frames.check(m, int(version), folder)
    except SourceError as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print('%s: %s' % (e.filename, e.strerror), file=sys.stderr)
        return 1
    if a.check:
        return 0
    try:
        os.makedirs(a.out, exist_ok=True)
        parts = ['model', 'readers2018', 'readers2011'] if a.part == 'all' else [a.part]
        if 'model' in parts:
            model.ModelGen(m, a.out).generate()
            tests.generate(m, a.out)
        names = set()
        for v in (2018, 2011):
            if 'readers%d' % v in parts:
                names |= readers.generate(m, a.out, v)
                readers.generate_decode(m, a.out, v)
        if any(part.startswith('readers') for part in parts):
            readers.generate_property_names(m, a.out, names)
        out.remove_stale(a.out, [p for part in parts for p in WRITES[part]])
    except SourceError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
