"""C++ types as the frame tables and the record descriptions spell them.

The tables have no blanks inside a type ("unsignedint" is "unsigned int") and
use the host's names of some integer types; the descriptions spell a type
with blanks, by the reading core's aliases or the host's. `same` says whether
two spellings name one type, as far as the generators need to know: an
array's allocator is left to the compiler.
"""
import re

from . import SourceError

# Spellings of one type that the tables and the record descriptions use.
_SAME = [(re.compile(r'\bunsigned(?=int\b|char\b|short\b)'), 'unsigned '),
         (re.compile(r'\bunsigned __int64\b|\bstd::uint64_t\b'), 'unsigned long long'),
         (re.compile(r'\bstd::int64_t\b|\b__int64\b'), 'long long')]

# The host's names of collection types (vx/variant.h, vx/ranged.h).
_ALIASES = {'VxTfVariantArray': 'VxArrayEx<VxTfVariant>', 'VxBmObjectIdArray': 'VxArrayEx<VxBmObjectId>'}

_TOKEN = re.compile(r'\s*([A-Za-z_:][\w:]*|[<>,*&])')


def cpp_type(t):
    """The tables' spelling of a type as this build spells it (__int64 is long long)."""
    for pattern, text in _SAME:
        t = pattern.sub(text, t)
    return t


def _tokens(t):
    tokens, pos = [], 0
    t = t.strip()
    while pos < len(t):
        m = _TOKEN.match(t, pos)
        if not m:
            raise SourceError('cannot read the type %r' % t)
        tokens.append(m.group(1))
        pos = m.end()
    return tokens


def _parse(tokens, i):
    """(name, [arguments], suffix) from tokens[i]: a name of one or more
    words (unsigned int), its template arguments, and * or & after them."""
    words = []
    while i < len(tokens) and tokens[i] not in '<>,*&':
        words.append(tokens[i])
        i += 1
    args = []
    if i < len(tokens) and tokens[i] == '<':
        i += 1
        while True:
            arg, i = _parse(tokens, i)
            args.append(arg)
            if i >= len(tokens):
                raise SourceError('unbalanced <> in a type')
            if tokens[i] == '>':
                i += 1
                break
            i += 1  # ','
    suffix = ''
    while i < len(tokens) and tokens[i] in '*&':
        suffix += tokens[i]
        i += 1
    return (' '.join(words), args, suffix), i


def _canon(node):
    name, args, suffix = node
    if name == 'unsigned':
        name = 'unsigned int'
    if name in _ALIASES and not args:
        (name, args, _), _ = _parse(_tokens(_ALIASES[name]), 0)
    args = [_canon(a) for a in args]
    if name in ('VxArrayEx', 'rk::ArrayOf'):
        name, args = 'VxArrayEx', args[:1]
    elif name == 'rk::MapOf' and len(args) == 1 and args[0][0] == 'std::pair':
        name, args = 'std::map', args[0][1]
    return (name, args, suffix)


def _text(node):
    name, args, suffix = node
    return name + ('<%s>' % ','.join(_text(a) for a in args) if args else '') + suffix


def canonical(t):
    """One spelling of the type `t`, the same for every spelling of it."""
    tokens = _tokens(cpp_type(t))
    node, i = _parse(tokens, 0)
    if i != len(tokens):
        raise SourceError('cannot read the type %r' % t)
    return _text(_canon(node))


def same(a, b):
    """Whether the spellings `a` and `b` name one type."""
    return canonical(a) == canonical(b)
