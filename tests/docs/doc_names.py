"""Every code name that README.md and docs/*.md give in backticks is a name
of the tree's code.

    python3 doc_names.py [REPOSITORY]

prints one line per name the code does not hold (DOC:LINE: `NAME` ...) and
exits with status 1 if there is one.

What counts as a code name: a code span, outside indented and fenced code,
that is one name as C++, CMake or Python spell them, with what a doc writes
around it taken off (template arguments `<...>`, a call's `(...)`, a last
`;`), and that looks like a name no sentence would hold:
- a qualified name (`rk::readModel`, `Route::Follow`) or a call (`User()`,
  `CallSeam(settings)`), every part of it a name;
- a name with a capital after its first letter (`RunGates`, `readModel`,
  `BM_FactoriesAgainstDecode`) or with an underscore between letters
  (`suite_add_gtest`, `SUITE_WERROR`, `PRELOAD_FIRST`);
- a test's ctest or gtest name (`Accounts.AProcessOfTheUser...`,
  `setupwiz_pages_tests.small_disk`), one part of it at least by the rule
  above, every part of it a name.
A span with a blank (a command, a text), a path (a `/` or an extension of the
tree's files), an assignment, a value and a word that is one capital and
small letters (`Walker`, `Cancel`: as often a word of a text as a name) are
not looked for. A span that starts with `_` is the end of a name
(`_PATH` of `VORNEX_TEST_SEAM_CALL`), and one that ends with `_` its start
(`CSIDL_`): some name of the code ends, or starts, so.

Where a name is looked for: every file git tracks (the files on disk when the
tree is no checkout) but the docs themselves and this folder's checks, each
split into its words; a name is there when each of its parts is one of them,
or is spelled by a name the code makes of parts (`records${format}_tests` in
CMake, `'decode%s' % value` in Python, placeholders standing for any run of
letters and digits, at least MADE_MIN characters spelled out).
EXCEPTIONS holds the few names the docs give that are no word of a tracked
file, with why.

A function named with its file is in that file: a name, or a list of names
(joined by commas, `and`, `or`), right before a source file of the tree in
parentheses or after `in` (`CheckWhatRecordsName` (`installpath.cpp`),
`InstallMsi` and `CopyPackage`, in `runners.cpp`) is defined by that file
(the other parts of a qualified name words of its code): where the file's
code (its comments and texts left out) uses the name as a function, called
or defined, it defines it (a C++ function, a method, a constructor or a
lambda, declared in a header or a class, a Python def, a CMake function or
macro, a shell function) or a class of it; a file that only calls it does
not. A name the code holds but never calls (a type, a constant, a test) is
the file's as a word of it. A file named by its name alone is any tracked
file of that name. A test's dotted name and a program's or library's (a
target the build adds) are not looked for so: the files after one are the
script that runs it or its sources.

A caller named calls what the sentence says it takes: `called by` or
`taken by` a function (`LookAtTheRecords` in `registration.cpp`, taken by
`TakeTheLastLook` in `installerapp.cpp`; `A` and `B` (called by `C`)) is
one whose body, in some source of the tree, names each name of the last
list before it in its table cell that is no list of paths; `called by` a
file, a file that holds each of them. A caller the tree defines nowhere is
not looked for (the names' check says where it is no name).

A section a doc names is a heading of the doc it names: a quoted title after
a doc's name in backticks and a comma (`setupwiz.md`, "The pages"), or one
followed by "below" or "above" (the doc's own); the title is a heading's
whole text, of any level.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_paths  # noqa: E402

# Names a doc gives that no tracked file holds, each with its reason.
EXCEPTIONS = {
    # The C++ standard library's and the host system's, named where a doc
    # says what the code relies on.
    'std': 'the C++ standard library',
    # The example of a generated unit's name, r<format>_<file name>
    # (tools/recgen/gen/parse.py spells it 'r%d_%s').
    'r2018_classes_contfooting_to_curtainelement': 'a description file\'s generated name',
}
IDENT = r'[A-Za-z_][A-Za-z0-9_]*'
WORD = re.compile(IDENT)
# A name with a small letter and a capital after its first letter, or an
# underscore between two letters or digits.
CODE_LIKE = re.compile(r'^(?=.*[a-z])_?.[A-Za-z0-9_]*[A-Z].*|.*[A-Za-z0-9]_[A-Za-z0-9].*|_.+|.+_')
# A name the code spells in parts (CMake's `records${format}_tests`,
# Python's `'decode%s' % value`): each placeholder stands for a run of
# letters and digits, where the rest spells at least MADE_MIN
# characters.
MADE = re.compile(r'[A-Za-z0-9_]*(?:(?:\$\{\w+\}|%[sd]|\{\w*\})[A-Za-z0-9_]*)+')
PLACE = re.compile(r'\$\{\w+\}|%[sd]|\{\w*\}')
MADE_MIN = 4
# Files that are no code to look in: the docs and the pictures (nor the
# checks of this folder, whose cases name what no code holds).
NOT_CODE = ('.md', '.png', '.gch', '.ico', '.bmp', '.jpg')


def strip_templates(s):
    """`s` without its template arguments `<...>`, nested or not; None when
    the brackets do not balance, or when a name goes on after them (a
    placeholder in a name, `r<format>_<file name>`, is no template)."""
    out, depth = '', 0
    for at, c in enumerate(s):
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
            if depth < 0:
                return None
            if depth == 0 and re.match(r'[A-Za-z0-9_]', s[at + 1:at + 2]):
                return None
        elif depth == 0:
            out += c
    return out if depth == 0 else None


def code_name(span):
    """The parts of the code name `span` gives, or None when it is no code
    name (the module's docstring tells which spans are)."""
    s = span.strip()
    if '`' in s or '/' in s or '=' in s:
        return None
    s = strip_templates(s)
    if s is None:
        return None
    s = s.rstrip(';')
    call = re.fullmatch(r'(.*?)\([^()]*\)', s)
    if call:
        s = call.group(1)
    if not s or any(c.isspace() for c in s):
        return None
    if s.endswith(doc_paths.EXTENSIONS):
        return None
    qualified = '::' in s
    parts = s.split('::') if qualified else s.split('.')
    if not all(re.fullmatch(IDENT, p) for p in parts):
        return None
    if not (qualified or call or any(CODE_LIKE.match(p) for p in parts)):
        return None
    return parts


class Code:
    """The words of the tree's code, from the texts of its files."""

    def __init__(self, texts):
        self.words = set()
        made = set()
        for text in texts:
            self.words.update(WORD.findall(text))
            for m in MADE.finditer(text):
                if len(PLACE.sub('', m.group(0))) >= MADE_MIN:
                    made.add(m.group(0))
        self.made = [re.compile(''.join('[A-Za-z0-9]+' if PLACE.fullmatch(piece) else re.escape(piece)
                                        for piece in re.split('(%s)' % PLACE.pattern, spelling) if piece))
                     for spelling in sorted(made)]
        self.affixes = None

    def holds(self, part):
        if part in self.words or part in EXCEPTIONS:
            return True
        if part.startswith('_') or part.endswith('_'):  # a name's end, or its start
            if self.affixes is None:
                self.affixes = [w for w in self.words if '_' in w]
            return any(w != part and (w.endswith(part) if part.startswith('_') else w.startswith(part))
                       for w in self.affixes)
        return any(rx.fullmatch(part) for rx in self.made)


def check_doc(code, doc, text):
    """The faults of one doc, as `DOC:LINE: message` lines."""
    faults = []
    for lines, texts, kind in doc_paths.blocks(text):
        if kind == 'code':
            continue
        for line, text_of_line in zip(lines, texts):
            for m in re.finditer(r'`([^`]+)`', text_of_line):
                parts = code_name(m.group(1))
                if not parts:
                    continue
                missing = [p for p in parts if not code.holds(p)]
                if missing:
                    faults.append('%s:%d: `%s`: %s is no name of the code' % (
                        doc, line, m.group(1), ', '.join('`%s`' % p for p in missing)))
    return faults


# Names right before the file they are in: `A`, `B` and `C` (`file`), or
# ..., in `file`.
NAMED_WITH = re.compile(r'((?:`[^`]+`(?:,\s+|,?\s+and\s+|,?\s+or\s+))*`[^`]+`)(?:\s*\(|,?\s+in\s+)`([^`]+)`')
# The files a function is looked for in: sources of the tree.
SOURCES = ('.cpp', '.h', '.c', '.py', '.cmake', '.sh')


TARGET = re.compile(r'\badd_(?:executable|library)\(\s*([A-Za-z0-9_]+)')
C_LIKE = ('.cpp', '.h', '.c')


def code_of(path, text):
    """`text` without its comments and the texts of its string literals, as
    the language of `path` writes them (roughly: enough that a name in a
    comment or a message is not taken for code)."""
    if path.endswith(C_LIKE):
        text = re.sub(r'//[^\n]*|/\*.*?\*/', ' ', text, flags=re.S)
        return re.sub(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', '""', text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', '""', text)
    return re.sub(r'(?m)(^|\s)#[^\n]*', r'\1', text)


def closing(text, at, open_, close):
    """The index after the bracket that closes the one at `at`; None where
    none does."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == open_:
            depth += 1
        elif text[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
    return None


# What may follow a C++ function's parameters before its body: qualifiers,
# a trailing return type, a constructor's first initialiser.
AFTER_PARAMETERS = re.compile(r'\s*(?:(?:const|noexcept|override|final|mutable|volatile|&&|&)\b\s*|noexcept\([^)]*\)\s*)*'
                              r'(?:->[^{;=]*)?(\{|:\s*[A-Za-z_])')


def bodies(path, code, name):
    """The bodies (their text) of the functions named `name` that `code`,
    the code of the file `path`, defines: a C++ function or lambda, a Python
    def, a CMake function or macro, a shell function."""
    found = []
    n = re.escape(name)
    if path.endswith(C_LIKE):
        for m in re.finditer(r'(?<![\w.>$])%s\s*\(' % n, code):
            end = closing(code, m.end() - 1, '(', ')')
            after = end is not None and AFTER_PARAMETERS.match(code, end)
            if after:
                brace = code.find('{', end)
                stop = closing(code, brace, '{', '}') if brace >= 0 else None
                if stop:
                    found.append(code[brace:stop])
        for m in re.finditer(r'(?<![\w.>])%s\s*=\s*\[[^\]]*\][^{;]*\{' % n, code):
            stop = closing(code, m.end() - 1, '{', '}')
            if stop:
                found.append(code[m.end() - 1:stop])
    elif path.endswith('.py'):
        for m in re.finditer(r'(?m)^([ \t]*)(?:async\s+)?def\s+%s\s*\(' % n, code):
            line_end = code.find('\n', m.end())
            rest = code[line_end + 1:] if line_end >= 0 else ''
            stop = re.search(r'(?m)^(?!%s[ \t]|[ \t]*$)' % re.escape(m.group(1)), rest)
            found.append(rest[:stop.start()] if stop else rest)
    elif path.endswith('.cmake') or path.endswith('CMakeLists.txt'):
        for m in re.finditer(r'(?i)\b(function|macro)\s*\(\s*%s\b' % n, code):
            stop = re.search(r'(?i)\bend%s\s*\(' % m.group(1), code[m.end():])
            found.append(code[m.end():m.end() + stop.start()] if stop else code[m.end():])
    elif path.endswith('.sh'):
        for m in re.finditer(r'(?m)^\s*(?:function\s+)?%s\s*\(\s*\)\s*\{' % n, code):
            stop = closing(code, m.end() - 1, '{', '}')
            if stop:
                found.append(code[m.end() - 1:stop])
    return found


# A C++ function's name after its return type (a word that is no keyword a
# call follows, or a type's `*`, `&` or `>`), then its parameters.
DECLARED = (r'(?:\b(?!(?:return|else|throw|co_return|co_await|co_yield|case|new|delete|not|and|or|sizeof|do)\b)'
            r'[A-Za-z_]\w*|[\w>][*&]+|>)\s+(?:\w+::)*%s\s*\(')


def defines(path, code, name):
    """Whether `code`, the code of the file `path`, defines `name` where it
    uses it as a function (calls it or defines it): only a file that calls
    it does not. A name the file holds but never calls (a type, a constant,
    a test) is the file's as a word of it."""
    if not re.search(r'(?<![\w$])%s\b' % re.escape(name), code):
        return False
    if not re.search(r'(?<![\w$])%s\s*\(' % re.escape(name), code):
        return True
    if bodies(path, code, name):
        return True
    n = re.escape(name)
    if path.endswith(C_LIKE):  # a declaration: the function given to its callers
        for m in re.finditer(DECLARED % n, code):
            end = closing(code, m.end() - 1, '(', ')')
            if end is not None and re.match(r'\s*(?:(?:const|noexcept|override|final)\b\s*)*(?:=\s*\w+\s*)?;', code[end:]):
                return True
    kinds = [r'\b(?:class|struct|union|enum)\s+(?:class\s+|struct\s+)?(?:\[\[[^\]]*\]\]\s*)?%s\b(?!\s*;)' % n,
             r'#\s*define\s+%s\b' % n,
             r'(?m)^\s*class\s+%s\b' % n,
             r'\bdef\s+%s\b' % n,
             r'[\w>*&]\s+%s\s*(?:=|\{)' % n]
    return any(re.search(k, code) for k in kinds)


# Names right before the file they are in, as NAMED_WITH, or names before a
# caller: `A` and `B` (... called by `C`), `A` in `file`, taken by `C`.
NAME_LIST = re.compile(r'((?:`[^`]+`(?:,\s+|,?\s+and\s+|,?\s+or\s+))*`[^`]+`)')
CALLED_BY = re.compile(r'\b(?:called|taken) by\s+`([^`]+)`')


def is_path(span):
    return '/' in span or span.endswith(doc_paths.EXTENSIONS)


def callees_before(para, at):
    """The code names a caller named at `at` of `para` is said to call: the
    last list of names before it, in its table cell, that is no list of
    paths."""
    cell_start = para.rfind('|', 0, at) + 1
    lists = list(NAME_LIST.finditer(para, cell_start, at))
    for m in reversed(lists):
        spans = re.findall(r'`([^`]+)`', m.group(1))
        if all(is_path(sp) for sp in spans):
            continue
        return [sp for sp in spans if function_name(sp)]
    return []


def function_name(span):
    """The parts of a function's name that a span gives as a callee or a
    caller: a code name, or a plain word (`Dispatch`), which the sentence
    says is a function."""
    parts = code_name(span)
    if parts:
        return parts
    s = re.sub(r'\([^()]*\)$', '', span.strip())
    return s.split('::') if re.fullmatch(r'%s(?:::%s)*' % (IDENT, IDENT), s) else None


def file_faults(files, doc, text, text_of, targets=()):
    """The names a doc gives with a file that does not define them, and the
    callers it names that do not call what it says they take, as
    `DOC:LINE: message` lines; `files` the tree's files, `text_of(path)` the
    code of one (code_of), `targets` the names of the build's targets."""
    by_name = {}
    for f in files:
        by_name.setdefault(f.rsplit('/', 1)[-1], []).append(f)
    sources = sorted(f for f in files if f.endswith(SOURCES))
    faults = []
    for lines, texts, kind in doc_paths.blocks(text):
        if kind == 'code':
            continue
        para = '\n'.join(texts)

        def line_at(at):
            return lines[para.count('\n', 0, at)]
        for m in NAMED_WITH.finditer(para):
            path = m.group(2)
            if not path.endswith(SOURCES) or any(c.isspace() for c in path):
                continue
            candidates = ([path] if path in files else []) if '/' in path else by_name.get(path, [])
            if not candidates:
                continue  # no file of the tree: docs.paths says so
            for name in re.findall(r'`([^`]+)`', m.group(1)):
                parts = code_name(name)
                if not parts or '.' in name.split('(')[0] or name in targets:
                    continue
                if not any(all(re.search(r'(?<![\w$])%s\b' % re.escape(p), text_of(c)) for p in parts[:-1]) and
                           defines(c, text_of(c), parts[-1]) for c in candidates):
                    faults.append('%s:%d: `%s` is named with `%s`, which does not define it' % (
                        doc, line_at(m.start()), name, path))
        for m in CALLED_BY.finditer(para):
            caller = m.group(1)
            callees = callees_before(para, m.start())
            if not callees:
                continue
            if is_path(caller):
                candidates = ([caller] if caller in files else []) if '/' in caller else by_name.get(caller, [])
                found = [text_of(c) for c in candidates]
            else:
                parts = function_name(caller)
                if not parts:
                    continue
                found = [b for c in sources for b in bodies(c, text_of(c), parts[-1])]
            if not found:
                continue  # no caller of the tree: the checks above say so
            for callee in callees:
                last = function_name(callee)[-1]
                if not any(re.search(r'(?<![\w$])%s\b' % re.escape(last), b) for b in found):
                    faults.append('%s:%d: `%s` is said to be %s by `%s`, which does not call it' % (
                        doc, line_at(m.start()), callee, m.group(0).split()[0], caller))
    return faults


# A title after the doc it is a section of, and one of the doc's own.
SECTION_OF = re.compile(r'`((?:[\w.-]+/)*[\w.-]+\.md)`,\s+"([^"]+)"')
SECTION_HERE = re.compile(r'"([^"]+)"\s+(?:below|above)\b')


def headings(text):
    """The titles of a doc's headings, outside fenced code."""
    found = set()
    for lines, texts, kind in doc_paths.blocks(text):
        if kind != 'code':
            found.update(m.group(1) for m in (re.fullmatch(r'#+\s+(.*?)\s*', t) for t in texts) if m)
    return found


def section_faults(docs):
    """The sections the docs ({doc: text}) name that their doc has no
    heading of, as `DOC:LINE: message` lines."""
    titles = {doc: headings(text) for doc, text in docs.items()}
    faults = []
    for doc, text in docs.items():
        for lines, texts, kind in doc_paths.blocks(text):
            if kind == 'code':
                continue
            para = '\n'.join(texts)
            named = [(m.start(), m.group(1), m.group(2)) for m in SECTION_OF.finditer(para)]
            named += [(m.start(), None, m.group(1)) for m in SECTION_HERE.finditer(para)]
            for at, target, title in sorted(named, key=lambda n: n[0]):
                if target is None:
                    of = doc
                else:
                    near = [os.path.normpath(os.path.join(base, target)).replace(os.sep, '/')
                            for base in (os.path.dirname(doc), '', 'docs')]
                    of = next((d for d in near if d in titles), None)
                    if of is None:
                        continue  # no doc of the tree: docs.paths says so
                title = ' '.join(title.split())
                if title not in titles[of]:
                    faults.append('%s:%d: "%s": %s has no section of that title' % (
                        doc, lines[para.count('\n', 0, at)], title, of))
    return faults


def code_texts(root, files):
    """The texts of the files to look for names in."""
    for f in sorted(files):
        if f.endswith(NOT_CODE) or (f.startswith('tests/docs/') and f.endswith('.py')):
            continue
        try:
            with open(os.path.join(root, f), encoding='utf-8', errors='replace') as fh:
                yield fh.read()
        except OSError:
            continue  # a file git lists that is not on disk


def texts_in(root):
    """text_of(path): the code of the tree's file `path` (code_of), read once."""
    read = {}

    def text_of(path):
        if path not in read:
            try:
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    read[path] = code_of(path, f.read())
            except OSError:
                read[path] = ''
        return read[path]
    return text_of


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    files = doc_paths.tracked_files(root)
    code = Code(code_texts(root, files))
    text_of = texts_in(root)
    targets = set()
    for f in files:
        if f.endswith(('CMakeLists.txt', '.cmake')):
            try:
                with open(os.path.join(root, f), encoding='utf-8', errors='replace') as fh:
                    targets.update(TARGET.findall(fh.read()))
            except OSError:
                continue  # a file git lists that is not on disk
    return doc_paths.run(argv, lambda tree, docs: [f for doc, t in docs.items() for f in check_doc(code, doc, t)] +
                         section_faults(docs) +
                         [f for doc, t in docs.items() for f in file_faults(files, doc, t, text_of, targets)])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
