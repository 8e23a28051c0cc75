"""Every command of README.md and docs/*.md that configures a build tree
names, for that tree's folder, the compiler every other such command names.

    python3 doc_trees.py [REPOSITORY]

prints one line per folder that two commands configure with different
compilers (DOC:LINE: ... for each) and exits with status 1 if there is one.

CMake throws a tree's whole cache away when it is configured with another
compiler than the one it holds, and configures it again with the compiler
alone: that command's other options are lost, and the folder is not the
tree its command says. So a folder has one compiler in all the docs.

The commands are those doc_paths.py reads (a line of an indented code block,
or a code span with a blank in it) that configure a tree:
`scripts/test [DIR] ...`, `scripts/build [DIR] ...` (DIR defaulting to
`build`), `scripts/demo` (`build`) and `cmake ... -B DIR ...`. A command's
compiler is what its `-DCMAKE_C_COMPILER=` and `-DCMAKE_CXX_COMPILER=`, or
failing those its `CC=` and `CXX=` assignments, name; none named is the
default compiler.

A `cmake ... -B DIR` command also names Ninja (`-G Ninja`), as
`scripts/build` configures every tree: without it, cmake makes a folder not
yet configured a Makefiles tree, which a later `scripts/test DIR` or
`scripts/build DIR` cannot configure again with Ninja.
"""

import os
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doc_paths import blocks, run  # noqa: E402

SCRIPTS = ('scripts/test', 'scripts/build')


def words_of(command):
    try:
        return shlex.split(command, comments=True)
    except ValueError:  # an unbalanced quote
        return command.split()


def tree_of(command):
    """(folder, (C compiler, C++ compiler)) of a command that configures a
    tree, else None."""
    words = words_of(command)
    env = {}
    while words and re.match(r'[A-Za-z_][A-Za-z0-9_]*=', words[0]):
        name, value = words.pop(0).split('=', 1)
        env[name] = value
    if not words:
        return None
    program = words[0].removeprefix('./')
    if program in SCRIPTS:
        folder = words[1] if len(words) > 1 and not words[1].startswith('-') else 'build'
    elif program == 'scripts/demo':
        folder = 'build'
    elif program == 'cmake' and '-B' in words[:-1]:
        folder = words[words.index('-B') + 1]
    else:
        return None
    defined = {}
    for word in words:
        m = re.match(r'-D(CMAKE_C_COMPILER|CMAKE_CXX_COMPILER)(?::[A-Z]+)?=(.*)', word)
        if m:
            defined[m.group(1)] = m.group(2)
    compiler = (defined.get('CMAKE_C_COMPILER', env.get('CC', '')),
                defined.get('CMAKE_CXX_COMPILER', env.get('CXX', '')))
    return folder.rstrip('/').removeprefix('./'), compiler


def without_ninja(command):
    """Whether `command` configures a tree with cmake and names no Ninja."""
    words = words_of(command)
    if not (words and words[0] == 'cmake' and '-B' in words[:-1]):
        return False
    return not any(w == '-GNinja' or (w == '-G' and nxt == 'Ninja') for w, nxt in zip(words, words[1:] + ['']))


def commands(text):
    """(line, command) of each command of a doc."""
    for lines, texts, kind in blocks(text):
        if kind == 'code':
            yield lines[0], texts[0]
            continue
        for line, text_of_line in zip(lines, texts):
            for m in re.finditer(r'`([^`]+)`', text_of_line):
                if re.search(r'\S\s+\S', m.group(1).strip()):
                    yield line, m.group(1)


def shown(compiler):
    c, cxx = compiler
    return 'the default compiler' if not (c or cxx) else '%s/%s' % (c or 'default', cxx or 'default')


def faults_of(docs):
    """The faults of the docs, given as {path: text}."""
    seen = {}  # folder: {compiler: [where]}
    faults = []
    for doc, text in docs.items():
        for line, command in commands(text):
            if without_ninja(command):
                faults.append('%s:%d: `%s` names no `-G Ninja`, which every tree is configured with'
                              % (doc, line, command.split('#')[0].strip()))
            tree = tree_of(command)
            if tree:
                folder, compiler = tree
                seen.setdefault(folder, {}).setdefault(compiler, []).append('%s:%d' % (doc, line))
    for folder, compilers in sorted(seen.items()):
        if len(compilers) > 1:
            faults.append('`%s` is configured with more than one compiler: %s' % (folder, '; '.join(
                '%s at %s' % (shown(c), ', '.join(where)) for c, where in compilers.items())))
    return faults


def main(argv):
    return run(argv, lambda tree, docs: faults_of(docs))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
