"""Every program a test runs is named by its absolute path or by what the
build found: none of the tests' sources runs a bare `python3`.

    python3 named_programs.py [REPOSITORY]

prints one line per bare interpreter (FILE:LINE: ...) in the sources of the
tests (TESTS: every file below it, the docs' own checks among them) and
exits with status 1 if there is one.

A bare interpreter is the word `python`, `python3` or `python3.N` in a
source's code or its strings, where it is not the last part of an absolute
path (`/usr/bin/python3`): the shell takes it from the PATH of whoever runs
the test, and a `python3` first in that PATH (a version manager's launcher,
another build) need not run in the environment of a run under test, or at
all. `#!/usr/bin/env python3` is one too. What the build found
(`Python3::Interpreter`, `${Python3_EXECUTABLE}`, the names a CMake
`find_program` looks for) and the tests' own programs, named by their paths,
are not. What is no code is not looked in: a comment (a `#!` line is code),
and a Python docstring.
"""

import io
import os
import re
import sys
import tokenize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_paths  # noqa: E402

# The folder of every test and of what they share.
TESTS = 'tests'
# The sources below it that run no program of what they spell, each with
# why: their strings are the texts the docs' checks read.
NOT_RUN = {
    'tests/docs/named_programs.py': 'this check: the interpreter\'s word is what it looks for',
    'tests/docs/test_named_programs.py': 'its cases: sources this check reads',
    'tests/docs/test_doc_paths.py': 'its cases: docs that docs.paths reads, their commands among them',
}

C_FAMILY = ('.c', '.cc', '.cpp', '.h', '.hpp')
# The interpreter's word: not a part of a longer name or of a path.
BARE = re.compile(r'(?<![A-Za-z0-9_./-])python(?:3(?:\.[0-9]+)?)?(?![A-Za-z0-9_-])')


def blanked(text, spans):
    """`text` with each of the spans [start, end) blanked, its line breaks
    kept."""
    out, at = [], 0
    for start, end in spans:
        out += [text[at:start], re.sub(r'[^\n]', ' ', text[start:end])]
        at = end
    return ''.join(out) + text[at:]


RAW_STRING = re.compile(r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(')
WORD_CHAR = re.compile(r'[A-Za-z0-9_]')


def c_code(text):
    """A C or C++ source with its comments blanked: its code and its
    strings (raw strings too) kept."""
    spans, at = [], 0
    while at < len(text):
        c = text[at]
        raw = RAW_STRING.match(text, at) if c in 'uULR' else None
        if raw and (at == 0 or not WORD_CHAR.match(text[at - 1])):
            close = text.find(')' + raw.group(1) + '"', raw.end())
            at = len(text) if close < 0 else close + len(raw.group(1)) + 2
        elif c in '"\'':
            at += 1
            while at < len(text) and text[at] != c and text[at] != '\n':
                at += 2 if text[at] == '\\' else 1
            at += 1
        elif text.startswith('//', at):
            end = text.find('\n', at)
            end = len(text) if end < 0 else end
            spans.append((at, end))
            at = end
        elif text.startswith('/*', at):
            end = text.find('*/', at + 2)
            end = len(text) if end < 0 else end + 2
            spans.append((at, end))
            at = end
        else:
            at += 1
    return blanked(text, spans)


BRACKET_COMMENT = re.compile(r'#\[(=*)\[')
FIND_PROGRAM = re.compile(r'\bfind_program\s*\([^)]*\)', re.IGNORECASE)


def hash_code(text, cmake):
    """A shell script's or a CMake file's text with its comments (from a `#`
    outside quotes; CMake's bracket comments `#[[...]]` too) blanked, the
    `#!` line kept, and in CMake what a find_program looks for."""
    spans, at, quote = [], 0, None
    while at < len(text):
        c = text[at]
        if quote:
            if c == '\\':
                at += 1
            elif c == quote:
                quote = None
            at += 1
            continue
        if c in '"\'' and not (cmake and c == "'"):
            quote = c
        elif c == '#' and not (at == 0 and text.startswith('#!')):
            if not cmake and at > 0 and not text[at - 1].isspace() and text[at - 1] not in ';&|(':
                at += 1  # a word's `#` ($#, a#b), no comment
                continue
            bracket = BRACKET_COMMENT.match(text, at) if cmake else None
            if bracket:
                close = text.find(']' + bracket.group(1) + ']', at)
                end = len(text) if close < 0 else close + len(bracket.group(1)) + 2
            else:
                end = text.find('\n', at)
                end = len(text) if end < 0 else end
            spans.append((at, end))
            at = end
            continue
        at += 1
    out = blanked(text, spans)
    if cmake:
        out = blanked(out, [m.span() for m in FIND_PROGRAM.finditer(out)])
    return out


def python_code(text):
    """A Python source with its comments and docstrings blanked (the `#!`
    line kept); what cannot be read as Python is looked in whole."""
    starts = [0]
    for line in text.split('\n'):
        starts.append(starts[-1] + len(line) + 1)

    def offset(pos):
        return starts[pos[0] - 1] + pos[1]

    try:
        tokens = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except (tokenize.TokenError, SyntaxError):
        return text
    spans = []
    before = tokenize.NEWLINE  # the kind of the last significant token
    for tok in tokens:
        if tok.type == tokenize.COMMENT and not (tok.start == (1, 0) and tok.string.startswith('#!')):
            spans.append((offset(tok.start), offset(tok.end)))
        elif tok.type == tokenize.STRING and before in (tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT):
            spans.append((offset(tok.start), offset(tok.end)))  # a docstring, or a string said alone
        if tok.type not in (tokenize.COMMENT, tokenize.NL):
            before = tok.type
    return blanked(text, spans)


def code_of(path, text):
    """What of the source `path` is code and strings, or None where its
    kind of file is none the check reads."""
    name = os.path.basename(path)
    if path.endswith(C_FAMILY):
        return c_code(text)
    if name == 'CMakeLists.txt' or path.endswith('.cmake'):
        return hash_code(text, cmake=True)
    if path.endswith('.sh') or text.startswith('#!/bin/sh') or text.startswith('#!/bin/bash'):
        return hash_code(text, cmake=False)
    if path.endswith('.py'):
        return python_code(text)
    return None


def faults_of(sources):
    """The faults of the sources `{path: text}`, as `FILE:LINE: message`
    lines, in order."""
    faults = []
    for path in sorted(sources):
        code = code_of(path, sources[path])
        if code is None:
            continue
        for m in BARE.finditer(code):
            line = code.count('\n', 0, m.start()) + 1
            faults.append('%s:%d: `%s` is run as the PATH finds it: name it by its absolute path, or by what the '
                          'build found (Python3::Interpreter, ${Python3_EXECUTABLE})' % (path, line, m.group(0)))
    return faults


def test_sources(files):
    return sorted(f for f in files if f.startswith(TESTS + '/') and f not in NOT_RUN)


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    sources = {}
    for path in test_sources(doc_paths.tracked_files(root)):
        full = os.path.join(root, path)
        if not os.path.isfile(full):
            continue  # removed in the checkout, not yet in git's list
        with open(full, encoding='utf-8', errors='replace') as f:
            sources[path] = f.read()
    if not sources:
        print('no sources of the tests below %s' % root)
        return 1
    faults = faults_of(sources)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
