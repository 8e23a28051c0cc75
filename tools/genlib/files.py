"""Reading the generators' inputs and writing generated files."""
import os

from . import SourceError

_ENCODINGS = {'utf-8': 'UTF-8', 'ascii': 'ASCII'}


def read_lines(path, encoding='utf-8'):
    """The lines of an input file, without their line ends (\\n, \\r\\n or
    \\r), numbered from 1; bytes that are no text of `encoding` are a fault
    of the file, at their offset in it."""
    with open(path, 'rb') as f:
        data = f.read()
    try:
        text = data.decode(encoding)
    except UnicodeDecodeError as e:
        raise SourceError('%s: not %s text (byte %d)' % (path, _ENCODINGS[encoding], e.start))
    return list(enumerate(text.replace('\r\n', '\n').replace('\r', '\n').split('\n'), 1))


def write_if_changed(path, text):
    """Writes a generated file, leaving it untouched when nothing changed, so
    that rebuilds stay incremental."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
