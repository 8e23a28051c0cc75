"""scripts/demo's exit code: 0 when every step it shows passed, else 1 with
the failed step named, the installer's runs included.

The demo runs on a small tree of stand-ins: its own copy beside a
scripts/build that builds nothing, a vxhost that answers each command as
the real one does when it passes, and a Setup.exe that makes none of the
files the demo shows, as a run that fails early makes none, and can be
killed at one of its runs, as a wizard killed mid-install is."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'demo')

VXHOST = r'''#!/bin/sh
case $1 in
  journal) echo "addReadersFactory 1" ;;
  sample) printf 'x' ;;
  read)
    shift 2
    if [ -n "${FAIL_READ:-}" ]; then echo "vxhost: class $1: stream error at offset 0"; exit 1; fi
    while [ $# -ge 2 ]; do
      echo "{\"index\": $1, \"bytes\": 1, \"result\": 0, \"objects\": [], \"queue\": [], \"hooks\": []}"
      shift 2
    done ;;
esac
'''

# Run FAIL_RUN (1: the silent install, 2: the silent uninstall, 3: the
# wizard, 4: the maintenance flow) is killed as it ends.
SETUP = r'''#!/bin/sh
n=$(( $(cat "$RUNS" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$RUNS"
echo "setupwiz: step: page 102"
[ "$n" = "${FAIL_RUN:-0}" ] && kill -9 $$
exit 0
'''


class DemoExitCode(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='demo-test-')
        self.addCleanup(shutil.rmtree, self.root)
        build = os.path.join(self.root, 'build')

        def put(path, text):
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
            os.chmod(full, 0o755)

        put('scripts/demo', open(DEMO).read())
        put('scripts/build', '#!/bin/sh\nexit 0\n')
        put('build/bin/vxhost', VXHOST)
        put('build/bimload2018/libbimload2018.so', '')
        put('build/bimload2011/libbimload2011.so', '')
        put('build/examples/medium/Setup.exe', SETUP)
        # The interpreter the tree took, as its cache names it: the demo runs
        # that one, not the PATH's.
        put('build/CMakeCache.txt', 'SUITE_PYTHON3:INTERNAL=%s\n' % sys.executable)
        self.build = build

    def demo(self, **env):
        full = dict(os.environ, RUNS=os.path.join(self.root, 'runs'))
        full.update(env)
        full.pop('BUILD_DIR', None)
        full.pop('VORNEX_MACHINE_ROOT', None)
        return subprocess.run(['bash', os.path.join(self.root, 'scripts', 'demo')], env=full,
                              capture_output=True, text=True, timeout=120)

    def test_every_step_passed(self):
        r = self.demo()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('== setupwiz again', r.stdout)
        self.assertNotIn('failed', r.stderr)

    def test_the_trees_interpreter_whatever_the_path_finds(self):
        # The interpreter of the name the demo falls back to, first in PATH
        # and failing: the demo's reads are shown by the tree's own.
        with open(DEMO) as f:
            fallback = re.search(r'\$\{\w+:-([\w.]+)\}', f.read()).group(1)
        first = os.path.join(self.root, 'first-in-path')
        os.makedirs(first)
        failing = os.path.join(first, fallback)
        with open(failing, 'w') as f:
            f.write('#!/bin/sh\nexit 1\n')
        os.chmod(failing, 0o755)
        r = self.demo(PATH=first + os.pathsep + os.environ['PATH'])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('1 bytes read', r.stdout)

    def test_a_failed_step_fails_the_demo_and_is_named(self):
        cases = [
            ({'FAIL_RUN': '1'}, 'the silent install (exit code 137)'),
            ({'FAIL_RUN': '2'}, 'the silent uninstall (exit code 137)'),
            ({'FAIL_RUN': '3'}, 'the wizard (exit code 137)'),
            ({'FAIL_RUN': '4'}, 'the maintenance flow (exit code 137)'),
            ({'FAIL_READ': '1'}, 'vxhost read libbimload2018.so'),
        ]
        for env, named in cases:
            with self.subTest(env=env):
                if os.path.exists(os.path.join(self.root, 'runs')):
                    os.remove(os.path.join(self.root, 'runs'))
                r = self.demo(**env)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn('scripts/demo: failed: ' + named, r.stderr)
                # The steps after the failed one still ran and were shown.
                self.assertIn('== setupwiz again', r.stdout)

    def test_no_medium_fails_the_demo(self):
        os.remove(os.path.join(self.build, 'examples', 'medium', 'Setup.exe'))
        r = self.demo()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("the sample medium's Setup.exe was not built", r.stderr)


if __name__ == '__main__':
    unittest.main()
