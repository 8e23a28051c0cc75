"""Every path that README.md and docs/*.md name in backticks names a file or
folder of the tree, or says that a build or a run makes it.

    python3 doc_paths.py [REPOSITORY]

prints one line per path that names nothing (DOC:LINE: `PATH` ...) and exits
with status 1 if there is one.

What counts as a path: a code span without a blank that holds a `/` or ends
in one of the tree's source extensions (EXTENSIONS), leaving out what names
no file of the tree: a Windows path (a backslash or a drive letter), an
absolute or home path of the host (`/proc/...`, `~/...`, `$VAR/...`), an
extension alone (`.vxr`) and a URL.

Where a path is looked for, in order: the repository root; the doc's own
folder; a folder that the doc named before, or one of the folders it lies in
(`rights.cpp` after `setupwiz/engine/runners/src/`, and
`include/runners/probes.h` after it too); and, as a C++ include is written,
below any `include/` folder of the tree (`records/convert.h`). It may name a
file or a folder (one that holds a tracked file). A part in angle brackets
(`<layer>`, `bimload<version>`) stands for any name, and so does a part that
is one upper-case word, alone or before its extension, where the path is not
found as written (`records/NAME.h`, `FILE.vxr`; not the `HANDOVER` of
`HANDOVER_test.cpp`); `*` is a wildcard, `...` stands for any folders in
between and `{a,b}` for either word.

A command names paths too: a line of an indented code block, or a code span
with a blank in it (`scripts/test DIR -DX=1`). Each of its words whose first
folder is a folder at the top of the tree (`tools/recgen/recgen.py`,
`records/*.vxr`) is a path of the tree, found from the root as typed; its
other words (options, values, a build tree's program) are not looked for.

What a build or a run makes is named from where it is made, and is let
through by what it looks like: a path that starts with a placeholder in
angle brackets (`<build>/...`, `<root>/...`) or with a build tree
(`build/...`, `build-fuzz/...`); and one that starts with one of the machine
root's own folders (MACHINE_ROOT: `kernel/temporaries/<pid>`, `C/Windows`)
only where the text is about the root already: in a doc whose title names
the machine root, or in a paragraph or table row that names it (the words
"machine root", `machine-root.md`, `<root>`). A path whose first folder is a
folder at the top of the tree (`platform/...`, `.ci/...`) is a path of the
tree wherever it stands, whatever the text named before it.
EXCEPTIONS holds the few the text names as made otherwise.
"""

import os
import re
import shlex
import subprocess
import sys

EXTENSIONS = ('.cpp', '.h', '.py', '.cmake', '.txt', '.vxr', '.md', '.json', '.sh')
# The machine root's own folders (docs/machine-root.md): drive C:, the
# registry's hives, the kernel's records and the medium programs' journal,
# named without `<root>/` where the text is about the root already.
MACHINE_ROOT = ('C', 'kernel', 'medium', 'registry')
# Made by the build and named where the text says so, not by the place.
EXCEPTIONS = ('controlids/controlids.h',)
# A metavariable in a path: a whole part that is one upper-case word, or the
# word before the extension of the last part (`NAME.h`).
PLACEHOLDER = re.compile(r'(?:^|(?<=/))[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*(?=/|$|\.[^/]*$)')
# What tells that a paragraph, a table row or a doc's title is about the
# machine root.
ABOUT_ROOT = re.compile(r'machine[\s-]+root|<root>', re.IGNORECASE)


def tracked_files(root):
    """The repository's files: git's list, or the files on disk outside
    build trees when the tree is no git checkout."""
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '-z'], capture_output=True, check=True).stdout
        return {p.decode() for p in out.split(b'\0') if p}
    except (OSError, subprocess.CalledProcessError):
        found = set()
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if d != '.git' and not d.startswith('build')]
            rel = os.path.relpath(folder, root)
            for n in names:
                found.add(n if rel == '.' else rel.replace(os.sep, '/') + '/' + n)
        return found


class Tree:
    def __init__(self, files):
        self.files = set(files)
        self.folders = set()
        for f in self.files:
            parts = f.split('/')
            for i in range(1, len(parts)):
                self.folders.add('/'.join(parts[:i]))
        self.top_folders = {d for d in self.folders if '/' not in d}
        self.include_roots = sorted(d for d in self.folders if d == 'include' or d.endswith('/include'))
        self.entries = sorted(self.files | self.folders)

    def find(self, path):
        """The tracked file or folder `path` (a pattern, relative to the
        root) names, or None."""
        path = path.strip('/')
        if not path:
            return None
        if not is_pattern(path):
            return path if path in self.files or path in self.folders else None
        rx = pattern_regex(path)
        for entry in self.entries:
            if rx.fullmatch(entry):
                return entry
        return None


def is_pattern(path):
    return '*' in path or '<' in path or '...' in path or '{' in path


def pattern_regex(path):
    """`*` and a part in angle brackets match within one folder name, `...`
    any folders in between, `{a,b}` one of the words."""
    out = ''
    i = 0
    while i < len(path):
        if path.startswith('...', i):
            out += '.*'
            i += 3
        elif path[i] == '*':
            out += '[^/]*'
            i += 1
        elif path[i] == '<':
            end = path.find('>', i)
            out += '[^/]*'
            i = end + 1 if end >= 0 else len(path)
        elif path[i] == '{' and '}' in path[i:]:
            end = path.index('}', i)
            out += '(?:' + '|'.join(re.escape(w) for w in path[i + 1:end].split(',')) + ')'
            i = end + 1
        else:
            out += re.escape(path[i])
            i += 1
    return re.compile(out)


def candidate(span):
    """The path a code span names, or None when it names no file of the
    tree (see the module's docstring)."""
    s = span.strip()
    if len(s) > 1 and s[0] == s[-1] == '"':
        s = s[1:-1]  # an include as written: "vx/*.h"
    if not s or any(c.isspace() for c in s):
        return None
    if '\\' in s or re.match(r'[A-Za-z]:', s) or s[0] in '/~$' or '://' in s:
        return None
    if s.startswith('...') or (s.startswith('.') and '/' not in s):
        return None  # an elided start (`.../default`) or an extension (`.vxr`)
    if '/' not in s and not s.endswith(EXTENSIONS):
        return None
    return s


def made_by_build_or_run(tree, path, about_root):
    """Whether `path` names, by its look, a place a build or a run makes (a
    folder of the machine root only where the text is about the root); one
    whose first folder is at the top of the tree never does."""
    first = path.split('/', 1)[0]
    if first in tree.top_folders:
        return False
    if first in MACHINE_ROOT:
        return about_root
    return first.startswith('<') or first == 'build' or first.startswith('build-')


def blocks(text):
    """(line numbers, lines, kind) of each paragraph, table row and line of
    an indented code block outside fenced code, kind being 'prose', 'row' or
    'code'; a code span never spans lines."""
    fenced = False
    para = []
    code_may_start = True  # after a blank line, or at the start

    def flush():
        if para:
            yield [n for n, _ in para], [l for _, l in para], 'prose'
        para.clear()

    for n, line in enumerate(text.split('\n'), 1):
        if line.lstrip().startswith('```'):
            yield from flush()
            fenced = not fenced
            code_may_start = False
            continue
        if fenced:
            continue
        if not line.strip():
            yield from flush()
            code_may_start = True
        elif line.startswith('    ') and code_may_start and not para:
            yield [n], [line], 'code'
        elif line.lstrip().startswith('|'):
            yield from flush()
            yield [n], [line], 'row'
            code_may_start = False
        else:
            para.append((n, line))
            code_may_start = False
    yield from flush()


def command_paths(command):
    """The words of a command that name a path, each as typed."""
    try:
        words = shlex.split(command, comments=True)
    except ValueError:  # an unbalanced quote
        words = command.split()
    for word in words:
        if word.startswith('-'):
            continue
        if re.match(r'[A-Za-z_][A-Za-z0-9_]*=', word):
            word = word.split('=', 1)[1]  # an assignment: its value
        word = word.strip('(),;:')
        if candidate(word):
            yield word


def check_doc(tree, doc, text):
    """The faults of one doc (its path relative to the root, its text), as
    `DOC:LINE: message` lines."""
    faults = []
    doc_dir = os.path.dirname(doc)
    context = []  # folders the doc named so far, latest first
    title = re.search(r'^# (.*)$', text, re.MULTILINE)
    root_doc = bool(title and ABOUT_ROOT.search(title.group(1)))

    def fault(line, path):
        faults.append('%s:%d: `%s` names no file or folder of the tree' % (doc, line, path))

    def command(line, text_of_command):
        for path in command_paths(text_of_command):
            if path.split('/', 1)[0] in tree.top_folders and not found_as_typed(tree, path):
                fault(line, path)

    for lines, texts, kind in blocks(text):
        if kind == 'code':
            command(lines[0], texts[0])
            continue
        about_root = root_doc or bool(ABOUT_ROOT.search(' '.join(texts)))
        for line, text_of_line in zip(lines, texts):
            for m in re.finditer(r'`([^`]+)`', text_of_line):
                span = m.group(1)
                if re.search(r'\S\s+\S', span.strip()):
                    command(line, span)
                    continue
                path = candidate(span)
                if path is None or path in EXCEPTIONS or made_by_build_or_run(tree, path, about_root):
                    continue
                found = resolve(tree, path, doc_dir, context)
                if not found:
                    fault(line, span)
                    continue
                folder = found if found in tree.folders else os.path.dirname(found)
                if folder:
                    if folder in context:
                        context.remove(folder)
                    context.insert(0, folder)
    return faults


def spellings(path):
    """`path` as written, then with its placeholders standing for any name."""
    yield path
    general = PLACEHOLDER.sub('<>', path)
    if general != path:
        yield general


def found_as_typed(tree, path):
    return any(tree.find(spelling) for spelling in spellings(path))


def resolve(tree, path, doc_dir, context):
    """The tracked file or folder `path` names, looked for where the module's
    docstring says; a placeholder part (NAME, V_N) stands for any name where
    the path is not found as written."""
    bases = ['']
    if doc_dir:
        bases.append(doc_dir)
    for folder in context:
        parts = folder.split('/')
        bases += ['/'.join(parts[:i]) for i in range(len(parts), 0, -1)]
    for spelling in spellings(path):
        for base in bases:
            found = tree.find(base + '/' + spelling if base else spelling)
            if found:
                return found
        for inc in tree.include_roots:
            found = tree.find(inc + '/' + spelling)
            if found:
                return found
    return None


def docs_of(tree):
    return sorted(f for f in tree.files if f == 'README.md' or (f.startswith('docs/') and f.endswith('.md')))


def run(argv, faults_of):
    """A check's main: the faults `faults_of(tree, {doc: text})` finds in
    the docs of the repository argv[1] (default this file's) printed, and
    the exit status."""
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    tree = Tree(tracked_files(root))
    docs = {}
    for doc in docs_of(tree):
        with open(os.path.join(root, doc), encoding='utf-8') as f:
            docs[doc] = f.read()
    faults = faults_of(tree, docs)
    for fault in faults:
        print(fault)
    if not docs:
        print('no README.md or docs/*.md below %s' % root)
        return 1
    return 1 if faults else 0


def main(argv):
    return run(argv, lambda tree, docs: [f for doc, text in docs.items() for f in check_doc(tree, doc, text)])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
