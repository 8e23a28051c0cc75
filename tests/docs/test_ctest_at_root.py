"""ctest run at the repository's root runs no test and makes nothing there:
the root's CTestCustom.cmake ends the run before ctest makes its Testing
folder, saying why, with exit code 8 (docs/developer-guide.md, "Running one
test, and finding its output"). Each run is made in a folder of its own
that holds a copy of that file alone, as the root holds it, by the ctest
the tree was configured with (SUITE_CTEST)."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
SAID = 'ctest: the repository root is no build tree and holds no tests: name a tree, as in ctest --test-dir build'


class CtestAtTheRoot(unittest.TestCase):
    def test_runs_nothing_and_leaves_nothing(self):
        for args in (['-N'], ['-R', 'docs'], ['--output-on-failure']):
            with self.subTest(' '.join(args)):
                folder = tempfile.mkdtemp(prefix='ctest-at-root-')
                self.addCleanup(shutil.rmtree, folder)
                shutil.copy(os.path.join(ROOT, 'CTestCustom.cmake'), folder)
                done = subprocess.run([os.environ['SUITE_CTEST']] + args, cwd=folder, capture_output=True, text=True)
                self.assertEqual(done.returncode, 8, done.stdout + done.stderr)
                self.assertIn(SAID + '\n', done.stdout + done.stderr)
                self.assertEqual(os.listdir(folder), ['CTestCustom.cmake'])


if __name__ == '__main__':
    unittest.main()
