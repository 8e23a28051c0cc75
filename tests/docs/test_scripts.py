"""scripts/build configures a tree only where it is not configured yet or
where it is given cmake arguments, and builds it; scripts/test hands the
arguments after `--` to ctest, after its own; scripts/fuzz's line of how far
it is goes between libFuzzer's lines, never inside one, and its build says
it goes on; scripts/refresh-pages
runs the tree's interpreter, says how long a render has run and which step
failed; scripts/records-rule runs every case of the records' rule each
round and says how long a round has run; scripts/test-costs rewrites the
guide's sums of the table with the table.

The scripts run in a copy of their own beside stand-ins of cmake and ctest,
which write each command line they are given to a log."""
import os
import shutil
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts')

def scripts_copied(test, prefix, *names):
    """A folder of its own for `test`, removed after it, whose `scripts/`
    holds a copy of each script `names` names."""
    root = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, root)
    os.makedirs(os.path.join(root, 'scripts'))
    for name in names:
        shutil.copy(os.path.join(SCRIPTS, name), os.path.join(root, 'scripts', name))
    return root


# Each stand-in logs its arguments, one line per call, each argument in [].
STAND_IN = '#!/bin/sh\n{ printf "%s" "$(basename "$0")"; for a in "$@"; do printf " [%s]" "$a"; done; echo; } >> "$LOG"\n'


class Scripts(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='scripts-test-')
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, 'scripts'))
        for name in ('build', 'test'):
            shutil.copy(os.path.join(SCRIPTS, name), os.path.join(self.root, 'scripts', name))
        self.bin = os.path.join(self.root, 'stand-ins')
        os.makedirs(self.bin)
        for name in ('cmake', 'ctest', 'nproc'):
            with open(os.path.join(self.bin, name), 'w') as f:
                f.write('#!/bin/sh\necho 3\n' if name == 'nproc' else STAND_IN)
            os.chmod(os.path.join(self.bin, name), 0o755)
        self.log = os.path.join(self.root, 'log')

    def run_script(self, *args):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ['PATH'], LOG=self.log)
        done = subprocess.run([os.path.join(self.root, 'scripts', args[0])] + list(args[1:]), env=env,
                              cwd=self.root, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(self.log) as f:
            return f.read().splitlines()

    def configured(self, tree):
        os.makedirs(os.path.join(self.root, tree), exist_ok=True)
        for name in ('CMakeCache.txt', 'build.ninja'):
            open(os.path.join(self.root, tree, name), 'w').close()

    def configure(self, tree, *args):
        return 'cmake [-S] [%s] [-B] [%s] [-G] [Ninja]%s' % (
            self.root, tree, ''.join(' [%s]' % a for a in args))

    def build(self, tree):
        return 'cmake [--build] [%s] [--parallel] [3]' % tree

    def test_build_configures_only_where_it_must(self):
        tree = 'build'
        for what, before, args, calls in [
            ('a tree not configured yet', lambda: None, [], [self.configure(tree), self.build(tree)]),
            ('a tree without its build.ninja', lambda: open(os.path.join(self.root, 'build', 'CMakeCache.txt'),
                                                            'w').close(),
             [], [self.configure(tree), self.build(tree)]),
            ('a configured tree', lambda: self.configured('build'), [], [self.build(tree)]),
            ('a configured tree given cmake arguments', lambda: self.configured('build'), ['-DSUITE_WERROR=ON'],
             [self.configure(tree, '-DSUITE_WERROR=ON'), self.build(tree)]),
        ]:
            with self.subTest(what):
                shutil.rmtree(os.path.join(self.root, tree), ignore_errors=True)
                os.makedirs(os.path.join(self.root, tree))
                if os.path.exists(self.log):
                    os.remove(self.log)
                before()
                self.assertEqual(self.run_script('build', tree, *args), calls)

    def test_test_hands_ctest_what_follows_the_dashes(self):
        ctest = 'ctest [--test-dir] [%s] [--output-on-failure] [--parallel] [3] [--timeout] [900]'
        for what, args, tree, cmake_args, ctest_args in [
            ('the tree alone', ['build-x'], 'build-x', [], []),
            ('ctest options alone, in the default tree', ['--', '-N'], None, [], ['-N']),
            ('a tree and ctest options', ['build-x', '--', '-R', '^docs\\.', '-j', '2'], 'build-x', [],
             ['-R', '^docs\\.', '-j', '2']),
            ('cmake arguments and ctest options', ['build-x', '-DSUITE_SANITIZE=ON', '--', '-N'], 'build-x',
             ['-DSUITE_SANITIZE=ON'], ['-N']),
        ]:
            with self.subTest(what):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.configured(tree or 'build')
                path = tree or os.path.join(self.root, 'build')
                calls = self.run_script('test', *args)
                expected = ([self.configure(path, *cmake_args)] if cmake_args else []) + [
                    self.build(path), (ctest % path) + ''.join(' [%s]' % a for a in ctest_args)]
                self.assertEqual(calls, expected)


# The tree's interpreter, a stand-in: logs its arguments, waits (60 s at
# most) until the script's output says how long the step has run, and
# exits with the code RENDER_EXIT gives.
TREE_INTERPRETER = STAND_IN + r'''n=0
until grep -q "rendering every page: [0-9]* s so far" "$OUT" || [ $n -ge 600 ]; do sleep 0.1; n=$((n + 1)); done
exit "${RENDER_EXIT:-0}"
'''


class RefreshPages(unittest.TestCase):
    """scripts/refresh-pages runs the tree's interpreter (SUITE_PYTHON3 of
    its cache), not the one PATH finds, says how long a render has run
    while it runs, and where a step fails says which and stops."""

    def test_the_trees_interpreter_and_a_failed_step(self):
        root = scripts_copied(self, 'refresh-pages-test-', 'refresh-pages', 'ticking')
        stand_ins = os.path.join(root, 'stand-ins')
        interpreter = os.path.join(root, 'tree-interpreter')
        for path, text in [(os.path.join(stand_ins, 'cmake'), STAND_IN),
                           (os.path.join(stand_ins, 'nproc'), '#!/bin/sh\necho 3\n'),
                           (interpreter, TREE_INTERPRETER)]:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
            os.chmod(path, 0o755)
        tree = os.path.join(root, 'build')
        os.makedirs(tree)
        with open(os.path.join(tree, 'CMakeCache.txt'), 'w') as f:
            f.write('SUITE_PYTHON3:INTERNAL=%s\n' % interpreter)
        pages = 'tree-interpreter [-B] [tests/pages/docs_pages.py] [%s/tests/pages/setupwiz_pages_tests] ' \
                '[%s/tests/pages/docs-pages] [docs/pages] [--refresh]' % (tree, tree)
        skin = 'tree-interpreter [-B] [tests/pages/docs_pages.py] [%s/tests/skin/skin_tests] [%s/tests/skin/docs-skin] ' \
               '[docs/skin] [--refresh] [--cases] [*.RenderedForReview] [--variable] [SKIN_PNG_DIR]' % (tree, tree)
        build = 'cmake [--build] [%s] [--parallel] [3] [--target] [setupwiz_pages_tests] [skin_tests]' % tree
        for what, exit_code, calls, said in [
            ('both renders', 0, [build, pages, skin], None),
            ('a render that fails', 3, [build, pages],
             'scripts/refresh-pages: failed: rendering every page: %s -B tests/pages/docs_pages.py' % interpreter),
        ]:
            with self.subTest(what):
                log, out = os.path.join(root, 'log'), os.path.join(root, 'out')
                for f in (log, out):
                    if os.path.exists(f):
                        os.remove(f)
                with open(out, 'w') as output:
                    done = subprocess.run(
                        [os.path.join(root, 'scripts', 'refresh-pages')], stdout=output, stderr=subprocess.PIPE,
                        text=True, timeout=120,
                        env=dict(os.environ, PATH=stand_ins + os.pathsep + os.environ['PATH'], LOG=log, OUT=out,
                                 REFRESH_TICK='1', RENDER_EXIT=str(exit_code)))
                self.assertEqual(done.returncode, exit_code, done.stderr)
                with open(log) as f:
                    self.assertEqual(f.read().splitlines(), calls)
                with open(out) as f:
                    self.assertRegex(f.read(), r'(?m)^scripts/refresh-pages: rendering every page: [0-9]+ s so far$')
                if said:
                    self.assertIn(said, done.stderr)
                    self.assertTrue(done.stderr.rstrip().endswith('exited with %d' % exit_code), done.stderr)
                else:
                    self.assertEqual(done.stderr, '')


# A fuzzer that writes a line in two parts, with longer than the fuzzing
# script's interval between them, and fails as a run with a crash does.
FUZZER = r'''#!/bin/sh
[ "$1" = --write-seeds ] && exit 0
printf '#4263 NEW cov: ' >&2
sleep 3
printf '142753 ft: 9\n#4264 REDUCE cov: 142753\n' >&2
sleep 2
printf 'a last line without its end' >&2
exit 7
'''


# cmake, whose build waits (60 s at most) until the script has said how
# long the build has run.
BUILDING = r'''#!/bin/sh
[ "$1" = --build ] || exit 0
n=0
until grep -q "building fuzz2018: [0-9]* s so far" "$OUT" || [ $n -ge 600 ]; do sleep 0.1; n=$((n + 1)); done
'''


class Fuzz(unittest.TestCase):
    def test_the_build_said_and_the_line_a_minute_between_libfuzzers_lines(self):
        root = scripts_copied(self, 'fuzz-test-', 'fuzz', 'ticking')
        stand_ins = os.path.join(root, 'stand-ins')
        for path, text in [(os.path.join(root, 'scripts', 'bootstrap'), '#!/bin/sh\n'),
                           (os.path.join(stand_ins, 'cmake'), BUILDING),
                           (os.path.join(root, 'build-fuzz', 'bin', 'fuzz2018'), FUZZER)]:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
            os.chmod(path, 0o755)
        out = os.path.join(root, 'out')
        with open(out, 'w') as output:
            done = subprocess.run([os.path.join(root, 'scripts', 'fuzz'), 'bimload2018', '5'],
                                  env=dict(os.environ, PATH=stand_ins + os.pathsep + os.environ['PATH'], FUZZ_TICK='1',
                                           FUZZ_BUILD_TICK='1', OUT=out),
                                  stdout=output, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(done.returncode, 7, done.stderr)
        with open(out) as f:
            self.assertRegex(f.read(), r'(?m)^scripts/fuzz: building fuzz2018: [0-9]+ s so far$')
        lines = done.stderr.splitlines()
        ticks = [l for l in lines if l.startswith('scripts/fuzz: ') and ' min of the 5 s, corpus 0 inputs' in l]
        self.assertGreaterEqual(len(ticks), 1, done.stderr)
        self.assertEqual([l for l in lines if l not in ticks],
                         ['#4263 NEW cov: 142753 ft: 9', '#4264 REDUCE cov: 142753', 'a last line without its end'])


# The records' rule's test program: it logs the seed and cases it is given
# with its arguments, waits (60 s at most) until the script has said how
# long its round has run, and fails the second round.
RULE_PROGRAM = r'''#!/bin/sh
echo "$VORNEX_RECORDS_RULE_SEED $VORNEX_RECORDS_RULE_CASES $*" >> "$LOG"
round=$(wc -l < "$LOG")
n=0
until grep -q "round $round of 2: [0-9]* s so far" "$OUT" || [ $n -ge 600 ]; do sleep 0.1; n=$((n + 1)); done
[ "$round" -ne 2 ]
'''


class RecordsRule(unittest.TestCase):
    """scripts/records-rule runs every case of RecordsRule each round, with
    the round's seed, says while a round runs how long it has, and names
    the seeds of the rounds that failed."""

    def test_each_round_said_while_it_runs_and_its_failed_seeds(self):
        root = scripts_copied(self, 'records-rule-test-', 'records-rule', 'ticking')
        program = os.path.join(root, 'build', 'tests', 'job', 'setupwiz_job_tests')
        os.makedirs(os.path.dirname(program))
        with open(program, 'w') as f:
            f.write(RULE_PROGRAM)
        os.chmod(program, 0o755)
        log, out = os.path.join(root, 'log'), os.path.join(root, 'out')
        with open(out, 'w') as output:
            done = subprocess.run([os.path.join(root, 'scripts', 'records-rule'), os.path.join(root, 'build'), '2', '7'],
                                  env=dict(os.environ, LOG=log, OUT=out, RECORDS_RULE_TICK='1'), stdout=output,
                                  stderr=subprocess.PIPE, text=True, timeout=300)
        with open(out) as f:
            said = f.read()
        self.assertEqual(done.returncode, 1, said + done.stderr)
        with open(log) as f:
            calls = [line.split(' ', 2) for line in f.read().splitlines()]
        self.assertEqual([(cases, args) for _, cases, args in calls],
                         [('7', '--gtest_filter=RecordsRule.* --gtest_brief=1')] * 2)
        first, second = (int(seed) for seed, _, _ in calls)
        self.assertEqual(second, first + 1)
        for round, seed in ((1, first), (2, second)):
            self.assertIn('scripts/records-rule: round %d of 2, seed %d, 7 cases\n' % (round, seed), said)
            self.assertRegex(said, r'(?m)^scripts/records-rule: round %d of 2: [0-9]+ s so far$' % round)
        self.assertTrue(said.endswith('scripts/records-rule: 1 of 2 rounds failed, seeds: %d\n' % second), said)


class TestCosts(unittest.TestCase):
    def test_the_guides_sums_follow_the_table(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import doc_figures
        root = scripts_copied(self, 'test-costs-test-', 'test-costs')
        os.makedirs(os.path.join(root, 'docs'))
        os.makedirs(os.path.join(root, 'tests'))
        with open(os.path.join(SCRIPTS, '..', 'docs', 'developer-guide.md')) as f:
            guide = f.read()
        with open(os.path.join(root, 'docs', 'developer-guide.md'), 'w') as f:
            f.write(guide)
        # Two trees that ran their tests: ctest's times, and their kinds.
        for tree, sanitize, times in [('build', 'OFF', {'a': 100.4, 'b': 2000.0, 'c': 0.2}),
                                      ('build-asan', 'ON', {'a': 130.0, 'b': 3000.6, 'd': 1.0})]:
            os.makedirs(os.path.join(root, tree, 'Testing', 'Temporary'))
            with open(os.path.join(root, tree, 'CMakeCache.txt'), 'w') as f:
                f.write('SUITE_SANITIZE:BOOL=%s\n' % sanitize)
            with open(os.path.join(root, tree, 'Testing', 'Temporary', 'CTestCostData.txt'), 'w') as f:
                f.writelines('%s 1 %s\n' % item for item in times.items())
        done = subprocess.run([os.path.join(root, 'scripts', 'test-costs')], cwd=root, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn('rewrote the sums of the table in docs/developer-guide.md: 2,100 and 3,132 seconds, '
                      'about 35 and 52 minutes', done.stdout)
        doc, pattern, _, figures, _ = doc_figures.FIGURES[0]
        self.assertEqual(doc, 'docs/developer-guide.md')
        with open(os.path.join(root, doc)) as f:
            said = re.search(pattern.replace(' ', r'\s+'), f.read())
        self.assertEqual([doc_figures.number(g) for g in said.groups()], figures(root))
        self.assertEqual(figures(root), [2100, 3132, 35, 52])


if __name__ == '__main__':
    unittest.main()
