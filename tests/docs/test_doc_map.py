import textwrap
import unittest

import doc_map

DOC = doc_map.DOC


def row(first, words):
    """A row of the map whose line `wc -w` counts as `words` words: `|`,
    the first cell's one word, `|`, the second cell's words, `|`."""
    return '| %s | %s |' % (first, ' '.join(['w'] * (words - 4)))


def fault(line, first, words):
    return ('%s:%d: the row "%s" has %d words, past the 150 a row of "Where to change what" may have: keep its '
            'files, functions and one sentence, and move the rest to a section of the part\'s own doc, named in '
            'the row' % (DOC, line, first, words))


# (what the case shows, the doc's text, the faults it gives)
CASES = [
    ('rows at the bound, the head and its rule', '\n'.join([
        '# Architecture', '', '## Where to change what', '', '| To change | Look in |', '|---|---|',
        row('a', 150), row('b', 12), '']), []),
    ('a row past it, named with its line and its count', '\n'.join([
        '## Where to change what', '', '| To change | Look in |', '|---|---|',
        row('a', 151), row('b', 150), row('c', 325), '']),
     [fault(5, 'a', 151), fault(7, 'c', 325)]),
    ('words as wc -w counts them: runs of blanks and tabs are one break, a `|` is a word', '\n'.join([
        '## Where to change what', '',
        '|  first  |\t' + '  '.join(['`x`'] * 147) + '\t|',
        '|first|' + ' '.join(['w'] * 150) + '|', '']),
     [fault(3, 'first', 151)]),
    ('the tables of other sections, before and after, are not the map\'s', '\n'.join([
        '## Components, lowest first', '', row('long', 400), '', '## Where to change what', '',
        row('a', 20), '', '### One record', '', row('later', 400), '', '## Direction', row('last', 400), '']), []),
]


class DocMap(unittest.TestCase):
    def test_cases(self):
        for what, text, faults in CASES:
            with self.subTest(what):
                self.assertEqual(doc_map.faults_of({DOC: text}), faults)

    def test_a_doc_without_the_map_fails(self):
        cases = [
            ('no such section', {DOC: textwrap.dedent("""\
                ## Where to change things

                | a | b |
                """)}, ['%s: no table under a heading "Where to change what"' % DOC]),
            ('the section holds no table', {DOC: '## Where to change what\n\nText.\n\n## Next\n\n| a | b |\n'},
             ['%s: no table under a heading "Where to change what"' % DOC]),
            ('no such doc', {'docs/setupwiz.md': '## Where to change what\n\n| a | b |\n'},
             ['%s: not there, so its "Where to change what" is not looked at' % DOC]),
        ]
        for what, docs, faults in cases:
            with self.subTest(what):
                self.assertEqual(doc_map.faults_of(docs), faults)


if __name__ == '__main__':
    unittest.main()
