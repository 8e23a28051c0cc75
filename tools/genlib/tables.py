"""Reads a reader module's registration tables.

The tables are the declarative text files of a module's frame/ folder:
  compose.txt         compose-for-load callbacks and hook groups
  factories.txt       readers-factory rows with their value types
  removals.txt        how one container is unregistered
  property_names.txt  property-name constants in build order
Every reader of them (modframe's frame and factory generators, the record
generator's frame check) goes through this module, so they are checked once.
"""

import collections
import os
import re
import sys

from . import SourceError
from .files import read_lines

_NAME = re.compile(r'^[A-Za-z][A-Za-z0-9_]*$')

TableError = SourceError

# A row of factories.txt and a group of compose.txt, with the line that gives it.
FactoryRow = collections.namedtuple('FactoryRow', 'index type via line')
Group = collections.namedtuple('Group', 'index cls hooks line')


def _lines(path):
    for number, line in read_lines(path, 'ascii'):
        line = line.split('#', 1)[0].strip()
        if line:
            yield number, line


def _fail(path, number, message):
    raise TableError('%s:%d: %s' % (path, number, message))


def read_compose(data_dir, lines=None):
    """Returns (callbacks, groups): callbacks maps a class to its loader
    functions in call order (insertion order kept); groups is a list of
    Group(index, class or None, [callback class, ...], line) in registration
    order. `lines`, when given, gets {callback class: line}."""
    path = os.path.join(data_dir, 'compose.txt')
    callbacks, groups, seen = {}, [], set()
    for number, line in _lines(path):
        words = line.split()
        if words[0] == 'callback':
            if len(words) < 3 or not all(_NAME.match(w) for w in words[1:]):
                _fail(path, number, 'a callback needs a class and its functions')
            if words[1] in callbacks:
                _fail(path, number, 'callback %s given twice' % words[1])
            callbacks[words[1]] = words[2:]
            if lines is not None:
                lines[words[1]] = number
        elif words[0] == 'group':
            head, sep, tail = line.partition(':')
            head, hooks = head.split(), tail.split()
            if not sep or len(head) != 3 or not head[1].isdigit() or not hooks:
                _fail(path, number, 'expected "group INDEX CLASS : CALLBACK..."')
            index = int(head[1])
            if index in seen:
                _fail(path, number, 'class index %d has two groups' % index)
            seen.add(index)
            for hook in hooks:
                if hook not in callbacks:
                    _fail(path, number, 'no callback %s' % hook)
            if len(set(hooks)) != len(hooks):
                _fail(path, number, 'a callback repeats in the group of %d' % index)
            if 'VxBmElement' in hooks and hooks[-1] != 'VxBmElement':
                _fail(path, number, 'the element callback must come last')
            groups.append(Group(index, None if head[2] == '-' else head[2], hooks, number))
        else:
            _fail(path, number, 'unknown line')
    return callbacks, groups


def read_factories(data_dir):
    """Returns [FactoryRow(index, type, via reader or None, line)] in
    registration order."""
    path = os.path.join(data_dir, 'factories.txt')
    rows, last = [], -1
    for number, line in _lines(path):
        words = line.split()
        if len(words) not in (2, 4) or not words[0].isdigit() or (len(words) == 4 and words[2] != 'via'):
            _fail(path, number, 'expected "INDEX TYPE [via READER]"')
        index = int(words[0])
        if index <= last:
            _fail(path, number, 'class index %d is not above %d' % (index, last))
        last = index
        rows.append(FactoryRow(index, words[1], words[3] if len(words) == 4 else None, number))
    return rows


def read_removals(data_dir):
    """Returns (compose indices, factory indices), each in removal order,
    after checking that removals.txt describes the three runs in order."""
    path = os.path.join(data_dir, 'removals.txt')
    runs = list(_lines(path))
    expected = ['removeFastReader', 'removeComposeForLoad', 'removeReadersFactory']
    if [line.split()[0] for _, line in runs] != expected:
        raise TableError('%s: expected the runs %s in that order' % (path, ', '.join(expected)))
    number, line = runs[1]
    if line.split()[1:] != ['groups']:
        _fail(path, number, 'expected "removeComposeForLoad groups"')
    number, line = runs[2]
    words = line.split()
    if words[1:2] != ['rows'] or (len(words) > 2 and words[2] != '+') or not all(w.isdigit() for w in words[3:]):
        _fail(path, number, 'expected "removeReadersFactory rows [+ INDEX...]"')
    extra = [int(w) for w in words[3:]]
    rows = [row.index for row in read_factories(data_dir)]
    for index in extra:
        if index in rows:
            _fail(path, number, 'class index %d is already a row' % index)
    _, groups = read_compose(data_dir)
    return [group.index for group in groups], sorted(rows + extra)


def read_property_names(data_dir):
    path = os.path.join(data_dir, 'property_names.txt')
    names, seen = [], set()
    for number, line in _lines(path):
        if not _NAME.match(line) or '_' in line:
            _fail(path, number, 'not a member name: %r' % line)
        if line in seen:
            _fail(path, number, '%s given twice' % line)
        seen.add(line)
        names.append(line)
    return names


def main_guard(function):
    try:
        function()
    except TableError as e:
        sys.exit('error: %s' % e)
