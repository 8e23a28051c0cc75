"""What the test build needs to know of the descriptions: the description
files of each format, so that the per-record tests run one process per file."""
import os

from . import out as o


def generate(m, outdir):
    L = [o.HEADER.replace('//', '#')]
    for version in (2018, 2011):
        runs = [run for run, rs in m.runs.items() if rs and rs[0].version == version]
        L.append('set(RECORD_RUNS_%d %s)\n' % (version, ' '.join(runs)))
    o.write_if_changed(os.path.join(outdir, 'runs.cmake'), ''.join(L))
