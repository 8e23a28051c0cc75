#!/usr/bin/env python3
"""Turns record descriptions (.vxr, docs/record-descriptions.md) into C++.

  recgen.py --out DIR --ranged HEADER... [--shared TABLE] [--frame FORMAT DIR]...
            [--part PART] [--check] [--progress NAME] FILE.vxr ...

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
With --progress, each step is said on the standard output as it starts, in
CMake's form of a status line (`-- ...`, the run named NAME), and a step
that goes on is said again every TICK seconds, so that a configuration that
runs the generator is never silent for long.
"""
import argparse
import os
import sys
import threading
import time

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

# How often a step that goes on is said again, in seconds.
TICK = 10


class Progress:
    """Says each step of a run as it starts, and again once it has gone on
    for TICK seconds since the run's last line; says nothing when the run
    has no name."""

    def __init__(self, name):
        self.name, self.step, self.start = name, None, time.monotonic()
        self.since = self.said = self.start
        self.lock, self.done = threading.Lock(), threading.Event()
        if name:
            threading.Thread(target=self._tick, daemon=True).start()

    def _say(self, text):
        self.said = time.monotonic()
        print('-- Record code (%s): %s' % (self.name, text), flush=True)

    def _tick(self):
        while not self.done.wait(1):
            with self.lock:
                if self.step and time.monotonic() - self.said >= TICK:
                    self._say('still %s (%d s so far)' % (self.step, time.monotonic() - self.since))

    def __call__(self, step):
        if not self.name:
            return
        with self.lock:
            self.step, self.since = step, time.monotonic()
            self._say(step)

    def end(self):
        self.done.set()
        if self.name:
            with self.lock:
                self.step = None
                self._say('done (%d s)' % (time.monotonic() - self.start))


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--out')
    ap.add_argument('--ranged', action='append', default=[])
    ap.add_argument('--shared', help='the format-2011 classes read as format-2018 classes (INDEX2011 INDEX2018 CLASS)')
    ap.add_argument('--frame', nargs=2, action='append', default=[], metavar=('FORMAT', 'DIR'),
                    help="a reader module's format (2018, 2011) and the folder of its frame tables")
    ap.add_argument('--part', choices=['model', 'readers2018', 'readers2011', 'all'], default='all')
    ap.add_argument('--check', action='store_true')
    ap.add_argument('--progress', metavar='NAME', help='say each step on the standard output, the run named NAME')
    ap.add_argument('files', nargs='+')
    a = ap.parse_args(argv)
    if not a.check and not a.out:
        ap.error('--out is needed to write the sources')
    progress = Progress(a.progress)
    try:
        return run(a, ap, progress)
    finally:
        progress.end()


def run(a, ap, progress):
    m = Model()
    progress('reading %d description files' % len(a.files))
    try:
        for r in a.ranged:
            m.parse_ranged(r)
        if a.shared:
            m.parse_shared(a.shared)
        for f in a.files:
            m.parse_file(f)
        progress('checking the descriptions')
        m.check()
        for version, folder in a.frame:
            if version not in ('2018', '2011'):
                ap.error('--frame takes the format 2018 or 2011, not %s' % version)
            progress('checking the frame tables of format %s against the descriptions' % version)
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
            progress('generating the model library (formats 2018 and 2011) and the sample writers')
            model.ModelGen(m, a.out).generate()
            tests.generate(m, a.out)
        names = set()
        for v in (2018, 2011):
            if 'readers%d' % v in parts:
                progress('generating the readers and the probe of format %d' % v)
                names |= readers.generate(m, a.out, v)
                progress('generating the plain decode of format %d' % v)
                readers.generate_decode(m, a.out, v)
        if any(part.startswith('readers') for part in parts):
            progress('generating the property names the readers name')
            readers.generate_property_names(m, a.out, names)
        out.remove_stale(a.out, [p for part in parts for p in WRITES[part]])
    except SourceError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
