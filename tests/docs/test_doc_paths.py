import textwrap
import unittest

import doc_paths

# A small tree: what the docs of the cases below may name.
TREE = doc_paths.Tree([
    'README.md',
    'docs/guide.md',
    'docs/pages/welcome.png',
    'scripts/test',
    'records/include/records/convert.h',
    'setupwiz/engine/runners/src/rights.cpp',
    'setupwiz/engine/runners/include/runners/probes.h',
    'platform/win32/core/include/win32core/file.h',
    'platform/win32/net/include/win32net/afxinet.h',
])

# (what the case shows, the doc's text, the faults it gives)
CASES = [
    ('a path from the root, a folder and a file of the doc\'s folder', """\
        `scripts/test` and `records/` and `pages/welcome.png`
        """, []),
    ('a file that is not there, named on the second line of its paragraph', """\
        Some text
        then `records/convert2011.h` here.
        """, ['docs/guide.md:2: `records/convert2011.h` names no file or folder of the tree']),
    ('a bare file name, found in a folder named before or one of its folders', """\
        In `setupwiz/engine/runners/src/`: `rights.cpp` and `include/runners/probes.h`.

        Later: `rights.cpp` again.
        """, []),
    ('a bare file name before any folder that holds it', """\
        `rights.cpp` in `setupwiz/engine/runners/src/`
        """, ['docs/guide.md:1: `rights.cpp` names no file or folder of the tree']),
    ('a header as an include spells it', """\
        `records/convert.h`, `"win32core/*.h"`, `win32net/afxinet.h`
        """, []),
    ('a header as an include spells it that no include folder holds', """\
        `win32core/missing.h`
        """, ['docs/guide.md:1: `win32core/missing.h` names no file or folder of the tree']),
    ('placeholders stand for a name that is there', """\
        `platform/win32/<layer>/include/` and `records/include/records/NAME.h` and `setupwiz/.../probes.h`
        """, []),
    ('placeholders that match nothing', """\
        `platform/win32/<layer>/src/` and `records/NAME.cpp`
        """, ['docs/guide.md:1: `platform/win32/<layer>/src/` names no file or folder of the tree',
              'docs/guide.md:1: `records/NAME.cpp` names no file or folder of the tree']),
    ('what no file of the tree is', """\
        `C:\\Program Files\\X`, `D:/Setup.exe`, `Msi\\*.exe`, `/proc/<pid>/stat`, `~/.local/share`,
        `$XDG_DATA_HOME/vornex`, `.vxr`, `.../default`, `http://host/a.txt`, `scripts/test DIR -DX=1`,
        `install.log`, `msiexec.exe`, `rk::single_id`, `std::map<K,V>`
        """, []),
    ('what a build or a run makes, and what follows a build folder', """\
        `<build>/examples/medium`, `<root>/medium/journal.log`, `build-fuzz/corpus/x`, `kernel/temporaries/<pid>`;
        `build/generated/records/` holds `cls/C.h` and `recbase.h`.
        """, []),
    ('the rows of a table that a sentence naming a build folder leads into', """\
        Every generated file goes to `build/generated/records/`:

        | File | What |
        |---|---|
        | `units/model_R.cpp` | units |
        | `versions.cpp` | tables |

        Later the doc names `units/readers_R.cpp` and `versions.cpp` again, and `rd/V_N.h`.
        """, ['docs/guide.md:8: `rd/V_N.h` names no file or folder of the tree']),
    ('each table row on its own line', """\
        | `scripts/test` | x |
        | `scripts/nothing` | y |
        """, ['docs/guide.md:2: `scripts/nothing` names no file or folder of the tree']),
    ('fenced code holds no code spans', """\
        ```
        `scripts/nothing` and a stray ` backtick
        ```
        `scripts/test`
        """, []),
]


class DocPaths(unittest.TestCase):
    def test_cases(self):
        for what, text, faults in CASES:
            with self.subTest(what):
                self.assertEqual(doc_paths.check_doc(TREE, 'docs/guide.md', textwrap.dedent(text)), faults)


if __name__ == '__main__':
    unittest.main()
