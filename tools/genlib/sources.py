"""Readers of the texts both generators take from elsewhere in the tree."""
import re

from . import SourceError
from .files import read_lines

_RANGED = re.compile(r'^VX_RANGED(?:_OBJECT)?_READER\((\w+),\s*(.+)\)\s*$', re.M)
_HANDLE = re.compile(r'^#define MODFRAME_HANDLE_INDEX (\d+)\s*$', re.M)


def ranged_readers(text):
    """{reader name: value type} of the host readers a header's text
    declares (VX_RANGED_READER(Name, Type))."""
    return {m.group(1): m.group(2).strip() for m in _RANGED.finditer(text)}


def read_ranged(paths):
    """{reader name: value type} of the host readers the headers declare."""
    ranged = {}
    for path in paths:
        with open(path, encoding='utf-8') as f:
            ranged.update(ranged_readers(f.read()))
    return ranged


def read_shared(path):
    """{format-2011 index: (format-2018 index, class)} of the classes that
    both formats read alike: "INDEX2011 INDEX2018 CLASS" per line."""
    shared = {}
    for number, line in read_lines(path):
        words = line.split('#', 1)[0].split()
        if not words:
            continue
        if len(words) != 3 or not words[0].isdigit() or not words[1].isdigit():
            raise SourceError('%s:%d: expected "INDEX2011 INDEX2018 CLASS"' % (path, number))
        shared[int(words[0])] = (int(words[1]), words[2])
    return shared


def read_handle_index(path):
    """The class index of an object handle that a module's frame_version.h
    defines (MODFRAME_HANDLE_INDEX): the frame's C++ and the factory
    generator take it from there."""
    with open(path, encoding='utf-8') as f:
        m = _HANDLE.search(f.read())
    if not m:
        raise SourceError('%s: no "#define MODFRAME_HANDLE_INDEX N"' % path)
    return int(m.group(1))
