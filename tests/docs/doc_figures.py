"""The figures README.md and docs/*.md repeat from a file of the tree are the
file's, and every time they give of a run is dated and on named cores.

    python3 doc_figures.py [REPOSITORY]

prints one line per figure that differs from its file (DOC:LINE: ... naming
the doc's figure and the file's), per figure a doc no longer states and per
time without its cores or its date, and exits with status 1 if there is one.

FIGURES lists each figure a doc repeats: the doc, a pattern of the sentence
that states it (blanks match any run of blanks and line breaks, so that the
sentence may be wrapped anywhere), and how its values follow from the file
or folder.
A doc that says it no longer fails too, naming the pattern: drop the row
here once the doc points to the file instead of repeating its figure.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_paths  # noqa: E402

WORDS = {'one': 1, 'two': 2, 'three': 3, 'four': 4, 'five': 5, 'six': 6, 'seven': 7, 'eight': 8,
         'nine': 9, 'ten': 10, 'eleven': 11, 'twelve': 12}


def number(text):
    """A figure as a doc writes it (`1,327`, `ten`) as an int."""
    text = text.lower()
    return WORDS[text] if text in WORDS else int(text.replace(',', ''))


def rows(path):
    """The lines of a table file of the tree that are neither comments nor
    blank, split into their fields."""
    with open(path, encoding='utf-8') as f:
        return [line.split() for line in f if line.strip() and not line.startswith('#')]


def cost_sums(root):
    table = rows(os.path.join(root, 'tests/test_costs.txt'))
    plain, sanitized = sum(int(r[1]) for r in table), sum(int(r[2]) for r in table)
    return [plain, sanitized, round(plain / 60), round(sanitized / 60)]


def row_count(path):
    return lambda root: [len(rows(os.path.join(root, path)))]


def pictures(folder):
    return lambda root: [sum(1 for f in os.listdir(os.path.join(root, folder)) if f.endswith('.png'))]


MODULES = ('bimload2018', 'bimload2011')


def modules_rows(root):
    each = [len(rows(os.path.join(root, m, 'frame', 'factories.txt'))) for m in MODULES]
    return [sum(each)] + each


# A record's header line: `class N C ...`, `pair N ...` or `value N S`.
RECORD = re.compile(r'(class|pair|value) ')


def described_records(root):
    """The records each module's descriptions give, both together first."""
    each = []
    for m in MODULES:
        folder = os.path.join(root, m, 'readers')
        count = 0
        for name in os.listdir(folder):
            if name.endswith('.vxr'):
                with open(os.path.join(folder, name), encoding='utf-8') as f:
                    count += sum(1 for line in f if RECORD.match(line))
        each.append(count)
    return [sum(each)] + each


def constant(path, name):
    """The figure a C++ constant of the file is set to (`NAME = 524288000ull;`)."""
    def value(root):
        with open(os.path.join(root, path), encoding='utf-8') as f:
            m = re.search(r'\b%s = (\d+)u?l*;' % re.escape(name), f.read())
        return [int(m.group(1))] if m else []
    return value


def said_in(doc, sentence):
    """The figures a sentence of another doc states (its groups), where the
    doc is the one that gives the run they come from."""
    def figures(root):
        with open(os.path.join(root, doc), encoding='utf-8') as f:
            m = re.search(sentence.replace(' ', r'\s+'), f.read())
        return [number(g) for g in m.groups()] if m else []
    return figures


def ci_minutes(root):
    """The minutes of the README's row of `.ci/run`, "about N minutes" or
    "about N to M minutes", as the range [N, M]."""
    with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
        m = re.search(r'^\| `\.ci/run` \|[^|]*\| about (\d+)(?: to (\d+))? minutes', f.read(), re.M)
    return [int(m.group(1)), int(m.group(2) or m.group(1))] if m else []


def within_minutes(said, expected):
    """A run's seconds that round to a minute of the range."""
    return len(expected) == 2 and expected[0] <= round(said[0] / 60) <= expected[1]


def alone_cases(path, suite):
    """The cases of `suite` that the file's `ALONE` list gives entries of their
    own (`Suite.Case` words after `ALONE`, up to the next key word)."""
    def count(root):
        with open(os.path.join(root, path), encoding='utf-8') as f:
            words = re.sub(r'#.*', '', f.read()).split()
        n, inside = 0, False
        for word in words:
            if word == 'ALONE':
                inside = True
            elif word.isupper() or word.startswith(')'):
                inside = False
            elif inside and word.startswith(suite + '.'):
                n += 1
        return [n]
    return count


# (doc, the sentence with its figures as groups, the file, its figures in
# the groups' order, what they are[, how the doc's figures must fit the
# file's, where not equal])
FIGURES = [
    ('docs/developer-guide.md',
     r'the seconds of `tests/test_costs.txt` alone \(its tests of a second or more, measured beside others\) '
     r'add up to ([\d,]+) in the plain tree and ([\d,]+) in the sanitizer tree, about (\d+) and (\d+) minutes',
     'tests/test_costs.txt', cost_sums,
     'the seconds of its plain and sanitizer columns, and their minutes'),
    ('docs/architecture.md', r'The (\w+) classes of `records/shared2018.txt` \(but',
     'records/shared2018.txt', row_count('records/shared2018.txt'), 'its rows'),
    ('docs/architecture.md', r'The (\w+) classes of `records/shared2018.txt` are not read so',
     'records/shared2018.txt', row_count('records/shared2018.txt'), 'its rows'),
    ('docs/developer-guide.md', r'seeding \(`(\d+) seeds of (\d+) rows in \.\.\.`\)',
     'bimload2018/frame/factories.txt', lambda root: row_count('bimload2018/frame/factories.txt')(root) * 2,
     'its rows, the seeds of a module of format 2018'),
    ('docs/record-descriptions.md',
     r'The reader modules read ([\d,]+) kinds of record, those their `\.vxr` files describe '
     r'\(([\d,]+) of format 2018 and ([\d,]+) of format 2011;',
     'bimload2018/readers/*.vxr and bimload2011/readers/*.vxr', described_records,
     'their records together, then each format\'s'),
    ('docs/record-descriptions.md',
     r'their readers factories have ([\d,]+) rows, ([\d,]+) and ([\d,]+),',
     'bimload2018/frame/factories.txt and bimload2011/frame/factories.txt', modules_rows,
     'their rows together, then each module\'s'),
    ('docs/developer-guide.md', r'The (\w+) pictures of `docs/skin`', 'docs/skin', pictures('docs/skin'),
     'the pictures it holds'),
    ('docs/architecture.md', r'The skin\'s (\w+) pictures, `docs/skin/`', 'docs/skin', pictures('docs/skin'),
     'the pictures it holds'),
    ('docs/developer-guide.md', r'ci: passed: both trees built and passed every test \(([\d,]+) s\)',
     'README.md', ci_minutes, 'the least and the most minutes of its row of `.ci/run`, which a cold run\'s seconds round into',
     within_minutes),
    ('docs/developer-guide.md', r"`-R '\^setupwiz_app_tests\\\.Accounts\$'` would leave out the (\w+) that are entries of "
     r'their own', 'tests/app/CMakeLists.txt', alone_cases('tests/app/CMakeLists.txt', 'Accounts'),
     'the cases of Accounts its ALONE list names'),
    ('README.md', r'the tree `build` takes about [\d.]+ GB once built and tested \(`du -sb` ([\d,]+) bytes',
     'docs/developer-guide.md', said_in('docs/developer-guide.md', r'`build` [\d.]+ GB \([^)]*?`du -sb` ([\d,]+) bytes'),
     'the bytes of `build` its table of what the trees take on disk gives'),
    # The free room an installation asks for, which the tests' note on a
    # full disk repeats: the one sentence held to both constants.
    ('docs/developer-guide.md', r'less room than an installation asks for \(([\d,]+) bytes,',
     'setupwiz/engine/runners/include/runners/probes.h',
     constant('setupwiz/engine/runners/include/runners/probes.h', 'kRequiredFreeBytes'),
     'the free bytes the installer asks for, its `kRequiredFreeBytes`'),
    ('docs/developer-guide.md', r'less room than an installation asks for \(([\d,]+) bytes,',
     'tests/support/machine_root.h', constant('tests/support/machine_root.h', 'kInstallationRoom'),
     'the free bytes under which the tests\' note names the disk, its `kInstallationRoom`'),
    ('docs/developer-guide.md', r'the ([\d,]+) seeds of a first run',
     'bimload2018/frame/factories.txt', row_count('bimload2018/frame/factories.txt'),
     'its rows, the seeds of a module of format 2018'),
]


# The docs whose times (a build's, a test run's, CI's, a sample output's
# seconds) each stand where their paragraph names the number of cores, the
# date and the load average of the runs they come from: a time changes with
# the machine and its load, and a reader can only weigh one whose cores, day
# and load are given (or said not to be known: `load average not recorded`).
# Every doc: `None`, the README and each of docs/*.md.
TIMED = None
# A time: a figure or a range of figures with its unit, or one in words:
# a part, a few or a count of a unit ("half a second", "a few minutes",
# "ten minutes"), or a unit or its plural after a word that makes it how
# long something takes ("in about a second", "takes a minute", "within
# seconds"); not "once a minute", "inputs a second", "a test of a second
# or more" or "a time stamp in seconds" (a rate, a bound, a unit), nor
# "after a second run" (no unit there).
UNIT = r'(?:second(?=\s*(?:[.,;:)]|$)|\s+(?:or|of|and|to|more|less|later|before|after|at|in|on|each|longer)\b)' \
       r'|seconds|minutes?|hours?)(?!\w)'
TIME = re.compile(r'(?<![\w.])\d[\d,.]*(?:\s+to\s+\d[\d,.]*)?\s?(?:ms|s|sec|seconds|min|minutes|hours)(?!\w)'
                  r'|\b(?:(?:a\s+quarter\s+of|half|a\s+fraction\s+of)\s+an?|a\s+(?:few|couple\s+of))\s+%s'
                  r'|\b(?:in|within|takes?|took|taking|lasts?|lasted|after|under|over|than|about|around|nearly|almost'
                  r'|roughly|some)\s+(?:(?:about|some|just|only|nearly|almost|under|over|less\s+than|more\s+than)\s+)?'
                  r'(?:an?|several|%s)\s+%s'
                  r'|\b(?:within|takes?|took|taking|lasts?|lasted)\s+(?:seconds|minutes|hours)\b'
                  r'|\b(?:several|%s)\s+(?:seconds|minutes|hours)\b'
                  % (UNIT, '|'.join(WORDS), UNIT, '|'.join(w for w in WORDS if w != 'one')), re.I)
CORES = re.compile(r'\b(?:\d+|%s) (?:cores|processors)\b' % '|'.join(WORDS))
DATE = re.compile(r'\b20\d\d-\d\d(?:-\d\d)?\b')
LOAD = re.compile(r'\bload averages? (?:of )?(?:about |up to |at most )?\d|\bload averages? not recorded\b')
# The spans that hold a time which is no run's, each with why.
NOT_RUNS = [
    (r'1 min of the 600 s', 'the fuzzing script\'s line for the command above it, whose SECONDS is 600'),
    (r'such as the 600 s above', 'the SECONDS given to that command, a setting'),
    (r'about (\d+) and (\d+) minutes,', 'the cost table\'s sums in minutes, held to the table by FIGURES; '
     'its head names the machine and the day of its runs'),
    (r'(?:at least )?every (?:30|25|5) s\b', 'how often a script says how far it is, a setting'),
    (r': \d+ s so far', 'the line a script writes while a step runs long, an example of its form'),
    (r'listed with 0 seconds', 'a value of the cost table, no run\'s'),
    (r'waiting for a user\s+for 5 seconds', 'how long the default user waits on a page, a setting'),
    (r'a deadline of 30 s', 'the information request\'s deadline, a setting'),
    (r'a whole transfer 30 s', 'the HTTP client\'s deadline, a setting'),
    (r'at most 50 ms without a timer', 'how often a thread waiting for a message wakes, a setting'),
    (r'took a second or more', 'the least time of a test the cost table lists, a setting'),
    (r'within a second of', 'how soon a stop ends the run, a bound the stop tests hold it to'),
    (r'still runs ten seconds after', 'how long CI waits on TERM before it sends KILL, a setting'),
]


def paragraphs(text):
    """The doc's paragraphs as (first line, text): blocks between blank
    lines, each indented code block, fenced block or table joined to the
    paragraph before it, which says what it shows."""
    out = []
    fenced = False
    blanks = 1  # the blank lines before this one
    for number, line in enumerate(text.split('\n'), 1):
        if line.startswith('```'):
            fenced = not fenced
        if not line.strip() and not fenced:
            blanks += 1
            continue
        shown = fenced or line.startswith('```') or line.startswith('    ') or line.startswith('|')
        if blanks and (not shown or not out) or line.startswith('#'):
            out.append([number, line])
        else:
            out[-1][1] += '\n' * (blanks + 1) + line  # a paragraph's lines keep their numbers
        blanks = 0
    return out


def undated_times(docs, timed=TIMED, not_runs=NOT_RUNS):
    """The times of the docs ({doc: text}) whose paragraph names no number of
    cores, no date or no load average."""
    faults = []
    if timed is None:
        timed = sorted(d for d in docs if d == 'README.md' or d.startswith('docs/'))
    for doc in timed:
        text = docs.get(doc)
        if text is None:
            continue
        for first, paragraph in paragraphs(text):
            spared = [m.span() for pattern, _ in not_runs for m in re.finditer(pattern.replace(' ', r'\s+'), paragraph)]
            missing = [what for what, pattern in (('number of cores', CORES), ('date', DATE), ('load average', LOAD))
                       if not pattern.search(paragraph.replace('\n', ' '))]
            for m in TIME.finditer(paragraph):
                if not missing or any(a <= m.start() and m.end() <= b for a, b in spared):
                    continue
                line = first + paragraph.count('\n', 0, m.start())
                faults.append('%s:%d: `%s` is a time of a run whose paragraph names no %s: give the cores, the date and '
                              'the load average of its runs, or no figure'
                              % (doc, line, m.group(0).replace('\n', ' '), ' and no '.join(missing)))
    return faults


def check(root, docs, figures=FIGURES):
    """The faults of the docs ({doc: text}) against the files below root."""
    faults = []
    for doc, sentence, source, values_of, what, *fit in figures:
        fits = fit[0] if fit else (lambda said, expected: said == expected)
        text = docs.get(doc)
        pattern = re.compile(sentence.replace(' ', r'\s+'))
        found = list(pattern.finditer(text)) if text is not None else []
        if not found:
            faults.append('%s: no longer says /%s/ (the figure of %s%s): drop its row of FIGURES in '
                          'tests/docs/doc_figures.py if the doc no longer repeats it'
                          % (doc, sentence, source, '' if text is not None else '; the doc is not there'))
            continue
        expected = values_of(root)
        for m in found:
            said = [number(g) for g in m.groups()]
            if not fits(said, expected):
                line = text.count('\n', 0, m.start()) + 1
                faults.append('%s:%d: says %s, where %s gives %s (%s)'
                              % (doc, line, ', '.join(m.groups()), source,
                                 ', '.join('{:,}'.format(v) for v in expected) or 'no figure', what))
    return faults


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    return doc_paths.run(argv, lambda tree, docs: check(root, docs) + undated_times(docs))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
