import os
import shutil
import tempfile
import textwrap
import unittest

import doc_figures

GUIDE = 'docs/developer-guide.md'
# The cost table of a small tree: 100 + 50 + 0 seconds plain, 30 + 90 + 1
# sanitized, after its head.
COSTS = """\
# a head, its comments holding figures 999 of their own
# NAME PLAIN SANITIZED
docs.demo 100 30
docs.pages 50 90
setupwiz_job_tests 0 1
"""
SENTENCE = ('the seconds of `tests/test_costs.txt` alone (its tests of a second or more, '
            'measured beside others) add up to %s in the plain tree and %s in the sanitizer tree, '
            'about %s and %s minutes')
SUMS = [f for f in doc_figures.FIGURES if f[2] == 'tests/test_costs.txt']


class DocFigures(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.root, 'tests'))
        with open(os.path.join(self.root, 'tests', 'test_costs.txt'), 'w') as f:
            f.write(COSTS)

    def tearDown(self):
        shutil.rmtree(self.root)

    def faults(self, guide):
        return doc_figures.check(self.root, {GUIDE: guide}, SUMS)

    def test_the_sums_as_the_table_gives_them(self):
        # wrapped over lines as a paragraph wraps it, the figures written either way
        guide = 'First line\n' + textwrap.fill(SENTENCE % ('150', '121', '2', '2'), 40) + '.\n'
        self.assertEqual(self.faults(guide), [])

    def test_a_stale_figure_names_the_doc_the_line_and_both_figures(self):
        cases = [
            ('the plain sum', ('1,327', '121', '2', '2')),
            ('the sanitizer sum', ('150', '122', '2', '2')),
            ('the minutes', ('150', '121', '3', '2')),
        ]
        for what, said in cases:
            with self.subTest(what):
                self.assertEqual(self.faults('x\n\n' + SENTENCE % said), [
                    '%s:3: says %s, where tests/test_costs.txt gives 150, 121, 2, 2 (%s)'
                    % (GUIDE, ', '.join(said), SUMS[0][4])])

    def test_a_sentence_the_doc_no_longer_says_fails_naming_it(self):
        faults = self.faults('The seconds add up to a lot.\n')
        self.assertEqual(len(faults), 1)
        self.assertTrue(faults[0].startswith(GUIDE + ': no longer says /the seconds of'), faults[0])


CI_LINE = [f for f in doc_figures.FIGURES if f[0] == GUIDE and f[2] == 'README.md']
README_CI = '| `.ci/run` | CI: both trees | about %s minutes in all, builds and tests overlapped |\n'


class CiSeconds(unittest.TestCase):
    """The guide's line of a passed CI run: its seconds round into the
    README's minutes."""

    def test_the_seconds_fit_the_readmes_minutes(self):
        # (what, the README's minutes, the guide's seconds, the figures the
        # fault gives, or None where they fit)
        cases = [
            ('within a range', '10 to 11', '611', None),
            ('at the range\'s end, rounded', '10 to 11', '689', None),
            ('past the range', '10 to 11', '852', '10, 11'),
            ('one figure', '14', '852', None),
            ('another figure', '10', '852', '10, 10'),
            ('no figure yet', '@CI_COLD@', '852', 'no figure'),
        ]
        for what, minutes, seconds, gives in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                with open(os.path.join(root, 'README.md'), 'w') as f:
                    f.write('# x\n\n' + README_CI % minutes)
                guide = 'ci: passed: both trees built and passed every test (%s s)\n' % seconds
                self.assertEqual(doc_figures.check(root, {GUIDE: guide}, CI_LINE), [] if gives is None else [
                    '%s:1: says %s, where README.md gives %s (%s)' % (GUIDE, seconds, gives, CI_LINE[0][4])])


ROOM = [f for f in doc_figures.FIGURES if f[2] == 'tests/support/machine_root.h']


class ConstantFigures(unittest.TestCase):
    """A figure the docs repeat from a C++ constant is the constant's."""

    def test_the_figure_is_the_constants(self):
        guide = ('x\n\nAny other failure, while the temporary folder has less room than an installation asks for '
                 '(%s\nbytes, the installer\'s constant), is followed by a note.\n')
        # (what, the header's line, the guide's figure, the figures the fault
        # gives, or None where they fit)
        cases = [
            ('the same figure', 'static constexpr unsigned long long kInstallationRoom = 524288000ull;',
             '524,288,000', None),
            ('another figure', 'static constexpr unsigned long long kInstallationRoom = 500000000ull;',
             '524,288,000', '500,000,000'),
            ('no such constant', 'static constexpr unsigned long long kRoom = 524288000ull;', '524,288,000',
             'no figure'),
        ]
        for what, line, figure, gives in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, 'tests', 'support'))
                with open(os.path.join(root, 'tests', 'support', 'machine_root.h'), 'w') as f:
                    f.write('// the room (500 MB)\nclass FullDiskNote {\n  %s\n};\n' % line)
                self.assertEqual(doc_figures.check(root, {GUIDE: guide % figure}, ROOM), [] if gives is None else [
                    '%s:3: says %s, where tests/support/machine_root.h gives %s (%s)' % (GUIDE, figure, gives, ROOM[0][4])])


SIZE = [f for f in doc_figures.FIGURES if f[0] == 'README.md' and f[2] == GUIDE]


class FiguresOfAnotherDoc(unittest.TestCase):
    """A figure the README repeats from the guide's run is the guide's."""

    def test_the_readmes_figure_is_the_guides(self):
        readme = 'x\n\nRoom: the tree `build` takes about 5.3 GB once built and tested (`du -sb` %s\nbytes after it).\n'
        # (what, the guide's sentence, the README's figure, the figures the
        # fault gives, or None where they fit)
        cases = [
            ('the same figure', 'on disk: `build` 5.28 GB (`du -sb`\n5,279,482,194 bytes', '5,279,482,194', None),
            ('another figure', 'on disk: `build` 5.28 GB (`du -sb` 5,283,959,179 bytes', '5,279,482,194',
             '5,283,959,179'),
            ('the guide no longer says it', 'on disk: `build` 5.28 GB', '5,279,482,194', 'no figure'),
        ]
        for what, sentence, figure, gives in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, 'docs'))
                with open(os.path.join(root, GUIDE), 'w') as f:
                    f.write('What the trees take ' + sentence + ').\n')
                self.assertEqual(doc_figures.check(root, {'README.md': readme % figure}, SIZE), [] if gives is None else [
                    'README.md:3: says %s, where %s gives %s (%s)' % (figure, GUIDE, gives, SIZE[0][4])])


class UndatedTimes(unittest.TestCase):
    """A time of a run stands in a paragraph that names the cores, the date
    and the load average of its runs."""

    def test_a_time_needs_its_cores_its_date_and_its_load(self):
        # (what, the guide, the faults: (line, time, what is missing))
        cases = [
            ('all three', 'Built in about 5 minutes on 7 cores (runs on 2026-12-30, a load average of 3 to 12).\n', []),
            ('all three, in words and wrapped', 'It took about a\nquarter of a minute, on eight processors, in 2026-12,\n'
             'under a load\naverage of 11.\n', []),
            ('a load said unknown', 'Built in about 5 minutes on 7 cores (2026-12-30, its load average not recorded).\n',
             []),
            ('no cores', 'Built in about 5 minutes (2026-12-30, load average 4).\n', [(1, '5 minutes', 'number of cores')]),
            ('no date', 'x\n\nBuilt in about 10 to\n25 s on 7 cores, load averages of 2 to 3.\n',
             [(3, '10 to 25 s', 'date')]),
            ('no load average', 'Built in about 5 minutes on 7 cores (2026-12-30), beside other builds.\n',
             [(1, '5 minutes', 'load average')]),
            ('a load named with no figure', 'Built in 5 minutes on 7 cores (2026-12-30) under a load average that rose.\n',
             [(1, '5 minutes', 'load average')]),
            ('none', 'It runs them in a few minutes.\n',
             [(1, 'a few minutes', 'number of cores and no date and no load average')]),
            ('none, in words', 'It only checks them, in about a\nsecond. It takes a minute, or ten minutes, within\n'
             'seconds of its start, and half an hour after it.\n',
             [(1, 'in about a second', 'number of cores and no date and no load average'),
              (2, 'takes a minute', 'number of cores and no date and no load average'),
              (2, 'ten minutes', 'number of cores and no date and no load average'),
              (2, 'within seconds', 'number of cores and no date and no load average'),
              (3, 'half an hour', 'number of cores and no date and no load average')]),
            ('all three, a time in words', 'It only checks them, in about a second, on one of 15 cores (2027-01-03, a '
             'load average of 4).\n', []),
            ('another paragraph\'s', 'On 7 cores, 2026-12-30, a load average of 4.\n\nA round takes 215 s.\n',
             [(3, '215 s', 'number of cores and no date and no load average')]),
            ('a code block its paragraph names', 'Its form, on 15 processors (2026-12-30, a load average of 2):\n\n'
             '    x\n\n    done (30 s)\n', []),
            ('a code block of its own', '# Head\n\n    done (30 s)\n',
             [(3, '30 s', 'number of cores and no date and no load average')]),
            ('a table its paragraph names', 'On 7 cores, 2026-12-30, load average 1.5:\n\n| a | b |\n|---|---|\n'
             '| x | 29.8 ms |\n', []),
            ('a heading is no paragraph\'s', 'On 7 cores, 2026-12-30, load average 3.\n## About 5 minutes\n',
             [(2, '5 minutes', 'number of cores and no date and no load average')]),
            ('no run\'s time', 'Give it a few minutes, such as the 600 s above.\n',
             [(1, 'a few minutes', 'number of cores and no date and no load average')]),
            ('no time', 'A test of a second or more, 500 MiB, `--timeout 900`, 4 to 5 GB, once a minute, 300 records a '
             'second, a time stamp in seconds, after a second run, over a second `kill`, in second place.\n', []),
        ]
        for what, guide, faults in cases:
            with self.subTest(what):
                self.assertEqual(doc_figures.undated_times({GUIDE: guide}), [
                    '%s:%d: `%s` is a time of a run whose paragraph names no %s: give the cores, the date and the load '
                    'average of its runs, or no figure' % (GUIDE, line, time, missing) for line, time, missing in faults])

    def test_every_doc_is_timed(self):
        for doc in ('docs/setupwiz.md', 'README.md', 'docs/machine-root.md'):
            with self.subTest(doc):
                self.assertEqual(len(doc_figures.undated_times({doc: 'It waits 6 s.\n'})), 1)
        self.assertEqual(doc_figures.undated_times({'tests/notes.md': 'It waits 6 s.\n'}), [])


if __name__ == '__main__':
    unittest.main()
