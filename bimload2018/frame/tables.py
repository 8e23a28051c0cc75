"""Reads the registration tables of the format-2018 readers module.

The tables are the declarative text files beside this script:
  compose.txt         compose-for-load callbacks and hook groups
  factories.txt       readers-factory rows with their value types
  removals.txt        how one container is unregistered
  property_names.txt  property-name constants in build order
Every reader of them goes through this module, so they are checked once.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_NAME = re.compile(r'^[A-Za-z][A-Za-z0-9_]*$')


class TableError(Exception):
    pass


def _lines(path):
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if line:
                yield number, line


def _fail(path, number, message):
    raise TableError('%s:%d: %s' % (os.path.basename(path), number, message))


def read_compose(data_dir=HERE):
    """Returns (callbacks, groups): callbacks maps a class to its loader
    functions in call order (insertion order kept); groups is a list of
    (index, class or None, [callback class, ...]) in registration order."""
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
            groups.append((index, None if head[2] == '-' else head[2], hooks))
        else:
            _fail(path, number, 'unknown line')
    return callbacks, groups


def read_factories(data_dir=HERE):
    """Returns [(index, type, via reader or None)] in registration order."""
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
        rows.append((index, words[1], words[3] if len(words) == 4 else None))
    return rows


def read_removals(data_dir=HERE):
    """Returns (compose indices, factory indices), each in removal order,
    after checking that removals.txt describes the three runs in order."""
    path = os.path.join(data_dir, 'removals.txt')
    runs = list(_lines(path))
    expected = ['removeFastReader', 'removeComposeForLoad', 'removeReadersFactory']
    if [line.split()[0] for _, line in runs] != expected:
        raise TableError('removals.txt: expected the runs %s in that order' % ', '.join(expected))
    number, line = runs[1]
    if line.split()[1:] != ['groups']:
        _fail(path, number, 'expected "removeComposeForLoad groups"')
    number, line = runs[2]
    words = line.split()
    if words[1:2] != ['rows'] or (len(words) > 2 and words[2] != '+') or not all(w.isdigit() for w in words[3:]):
        _fail(path, number, 'expected "removeReadersFactory rows [+ INDEX...]"')
    extra = [int(w) for w in words[3:]]
    rows = [index for index, _, _ in read_factories(data_dir)]
    for index in extra:
        if index in rows:
            _fail(path, number, 'class index %d is already a row' % index)
    _, groups = read_compose(data_dir)
    return [index for index, _, _ in groups], sorted(rows + extra)


def read_property_names(data_dir=HERE):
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


def write_if_changed(path, text):
    """Writes a generated file, leaving it untouched when nothing changed."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main_guard(function):
    try:
        function()
    except TableError as e:
        sys.exit('error: %s' % e)
