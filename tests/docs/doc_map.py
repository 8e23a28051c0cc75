"""Every row of the map in docs/architecture.md, "Where to change what", is
short enough to read at a glance.

    python3 doc_map.py [REPOSITORY]

prints one line per row past the bound (DOC:LINE: ...) and exits with
status 1 if there is one, or if the doc has no such table.

A row says where a behaviour lives (its files and functions), one sentence
of what it does, its tests and the section of the part's own doc that holds
the rest. MOST_WORDS bounds its line as `wc -w` counts words: each run of
characters between blanks is one, backticked names, paths and the table's
`|` among them. The table is the lines that start with `|` in the section
of that heading, up to the next heading.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_paths  # noqa: E402

DOC = 'docs/architecture.md'
SECTION = 'Where to change what'
MOST_WORDS = 150


def faults_of(docs):
    """The faults of the map in the docs ({doc: text})."""
    text = docs.get(DOC)
    if text is None:
        return ['%s: not there, so its "%s" is not looked at' % (DOC, SECTION)]
    faults = []
    inside = found = False
    for number, line in enumerate(text.split('\n'), 1):
        heading = re.fullmatch(r'#+\s+(.*?)\s*', line)
        if heading:
            inside = heading.group(1) == SECTION
            continue
        if not (inside and line.startswith('|')):
            continue
        found = True
        words = len(line.split())
        if words > MOST_WORDS:
            first = line.strip('|').split('|')[0].strip()
            faults.append('%s:%d: the row "%s" has %d words, past the %d a row of "%s" may have: keep its files, '
                          'functions and one sentence, and move the rest to a section of the part\'s own doc, '
                          'named in the row' % (DOC, number, first, words, MOST_WORDS, SECTION))
    if not found:
        faults.append('%s: no table under a heading "%s"' % (DOC, SECTION))
    return faults


def main(argv):
    return doc_paths.run(argv, lambda tree, docs: faults_of(docs))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
