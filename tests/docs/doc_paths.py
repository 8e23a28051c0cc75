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
(`<layer>`, `bimload<version>`) stands for any name, and so does an
upper-case word where the path is not found as written (`records/NAME.h`);
`*` is a wildcard, `...` stands for any folders in between and
`{a,b}` for either word.

What a build or a run makes is named from where it is made, and is let
through by what it looks like alone, never by what stands beside it: a path
that starts with a placeholder in angle brackets (`<build>/...`,
`<root>/...`), with a build tree (`build/...`, `build-fuzz/...`) or with one
of the machine root's own folders, named without `<root>/` where the text is
about the root already (MACHINE_ROOT: `kernel/temporaries/<pid>`,
`C/Windows`). A path whose first folder is a folder at the top of the tree
(`platform/...`, `.ci/...`) is a path of the tree wherever it stands,
whatever the text named before it.
EXCEPTIONS holds the few the text names as made otherwise.
"""

import os
import re
import subprocess
import sys

EXTENSIONS = ('.cpp', '.h', '.py', '.cmake', '.txt', '.vxr', '.md', '.json', '.sh')
# The machine root's own folders (docs/machine-root.md): drive C:, the
# registry's hives, the kernel's records and the medium programs' journal,
# named without `<root>/` where the text is about the root already.
MACHINE_ROOT = ('C', 'kernel', 'medium', 'registry')
# Made by the build and named where the text says so, not by the place.
EXCEPTIONS = ('controlids/controlids.h',)
# A metavariable in a path: an upper-case word between separators.
PLACEHOLDER = re.compile(r'(?<![A-Za-z0-9])[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*(?![A-Za-z0-9])')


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


def made_by_build_or_run(tree, path):
    """Whether `path` names, by its look alone, a place a build or a run
    makes; one whose first folder is at the top of the tree never does."""
    first = path.split('/', 1)[0]
    if first in tree.top_folders:
        return False
    return first.startswith('<') or first == 'build' or first.startswith('build-') or first in MACHINE_ROOT


def prose_lines(text):
    """(line number, line) of each line outside fenced code; a code span
    never spans lines."""
    fenced = False
    for n, line in enumerate(text.split('\n'), 1):
        if line.lstrip().startswith('```'):
            fenced = not fenced
        elif not fenced:
            yield n, line


def check_doc(tree, doc, text):
    """The faults of one doc (its path relative to the root, its text), as
    `DOC:LINE: message` lines."""
    faults = []
    doc_dir = os.path.dirname(doc)
    context = []  # folders the doc named so far, latest first
    for line, text_of_line in prose_lines(text):
        for m in re.finditer(r'`([^`]+)`', text_of_line):
            path = candidate(m.group(1))
            if path is None or path in EXCEPTIONS or made_by_build_or_run(tree, path):
                continue
            found = resolve(tree, path, doc_dir, context)
            if not found:
                faults.append('%s:%d: `%s` names no file or folder of the tree' % (doc, line, m.group(1)))
                continue
            folder = found if found in tree.folders else os.path.dirname(found)
            if folder:
                if folder in context:
                    context.remove(folder)
                context.insert(0, folder)
    return faults


def resolve(tree, path, doc_dir, context):
    """The tracked file or folder `path` names, looked for where the module's
    docstring says; an upper-case word (NAME, V_N) stands for any name where
    the path is not found as written."""
    bases = ['']
    if doc_dir:
        bases.append(doc_dir)
    for folder in context:
        parts = folder.split('/')
        bases += ['/'.join(parts[:i]) for i in range(len(parts), 0, -1)]
    for spelling in (path, PLACEHOLDER.sub('<>', path)):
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


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    tree = Tree(tracked_files(root))
    faults = []
    docs = docs_of(tree)
    for doc in docs:
        with open(os.path.join(root, doc), encoding='utf-8') as f:
            faults += check_doc(tree, doc, f.read())
    for fault in faults:
        print(fault)
    if not docs:
        print('no README.md or docs/*.md below %s' % root)
        return 1
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
