import textwrap
import unittest

import doc_paths

# A small tree: what the docs of the cases below may name.
TREE = doc_paths.Tree([
    'README.md',
    'docs/guide.md',
    'docs/machine-root.md',
    'docs/pages/welcome.png',
    'scripts/test',
    'records/include/records/convert.h',
    'setupwiz/engine/runners/src/rights.cpp',
    'setupwiz/engine/runners/include/runners/probes.h',
    'platform/win32/core/include/win32core/file.h',
    'platform/win32/net/include/win32net/afxinet.h',
    'readerkit/include/readerkit/decode.h',
    'readerkit/include/readerkit/nesting.h',
    'tests/docs/doc_paths.py',
    'tests/app/handover_test.cpp',
    'tools/recgen/recgen.py',
    'records/classes2018.vxr',
    'examples/medium/assemble.py',
    'bimload2018/factories/gen_factories.py',
    '.ci/run',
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
    ('what a build makes, and a placeholder folder, each told by its look alone', """\
        `build/generated/records/cls/C.h`, `<gen>/rd/V_N.h`, `<build>/examples/medium`,
        `<root>/medium/journal.log`, `build-fuzz/corpus/x`
        """, []),
    ("the machine root's own folders where the text is about the root", """\
        The machine root holds `registry/HKLM.hive`
        and `C/Windows/System32`.

        | `kernel/temporaries/<pid>` | a record in `<root>` |

        Held folders are named in `kernel/heldfolders` (`machine-root.md`).
        """, []),
    ("the machine root's own folders anywhere in a doc whose title names the root", """\
        # The machine root

        Each process names them in a record of its own, `kernel/temporaries/<pid>`.
        """, []),
    ("the machine root's own folders elsewhere, or a file of the tree named like one", """\
        The medium is put together by `medium/assemble.py`; the hives are
        read by `registry/registry_hive.cpp`.

        | `kernel/temporaries/<pid>` | a record |
        """, ['docs/guide.md:1: `medium/assemble.py` names no file or folder of the tree',
              'docs/guide.md:2: `registry/registry_hive.cpp` names no file or folder of the tree',
              'docs/guide.md:4: `kernel/temporaries/<pid>` names no file or folder of the tree']),
    ('a placeholder is a whole part; an upper-case part of a name is no placeholder', """\
        `tests/app/NAME_test.cpp`, `tests/app/HANDOVER_test.cpp`
        """, ['docs/guide.md:1: `tests/app/NAME_test.cpp` names no file or folder of the tree',
              'docs/guide.md:1: `tests/app/HANDOVER_test.cpp` names no file or folder of the tree']),
    ('the paths of a command: each word that starts with a folder of the tree, from the root', """\
        Run

            tools/recgen/regen.py --out DIR --ranged records/include/records/convert.h
            python3 tools/recgen/recgen.py --frame 2018 bimload2018/factories records/*.vxr > F  # see scripts/tset
            X=scripts/nothing build/bin/vxhost journal build/bimload2018/libbimload2018.so C/Windows

        or `python3 scripts/tset DIR` and `scripts/test DIR -DX=1`; and `scripts/test` lies in `scripts/`.
        """, ['docs/guide.md:3: `tools/recgen/regen.py` names no file or folder of the tree',
              'docs/guide.md:5: `scripts/nothing` names no file or folder of the tree',
              'docs/guide.md:7: `scripts/tset` names no file or folder of the tree']),
    ('an indented line that continues a paragraph or a list item is no command', """\
        - a list item
            that goes on: `scripts/tset` is named in it
        """, ['docs/guide.md:2: `scripts/tset` names no file or folder of the tree']),
    ('a bare name or a relative path after a build folder is looked for in the tree', """\
        `build/generated/records/` holds `cls/C.h` and `recbase.h`.
        """, ['docs/guide.md:1: `cls/C.h` names no file or folder of the tree',
              'docs/guide.md:1: `recbase.h` names no file or folder of the tree']),
    # A path of the tree is looked for whatever its paragraph, or the table
    # it stands in, named before it: each of these stood where a place a
    # build or a run makes had been named.
    ('a file of the tree after a run\'s record of temporaries', """\
        Each process names them in a record in the machine root, `kernel/temporaries/<pid>`;
        the next run removes them (`platform/win32/core/src/cleanup.cpp`).
        """, ['docs/guide.md:2: `platform/win32/core/src/cleanup.cpp` names no file or folder of the tree']),
    ('a file of the tree in the sentence that names the build trees', """\
        except one that starts with a placeholder or a build tree (`<build>/...`,
        `<root>/...`, `build-fuzz/...`); the test holds them to it (`tests/docs/docs_paths.py`).
        """, ['docs/guide.md:2: `tests/docs/docs_paths.py` names no file or folder of the tree']),
    ('a file of the tree beside the built medium', """\
        It is assembled beside `<build>/examples/medium` and swapped with it
        in one step (`examples/medium/assemble_medium.py`).
        """, ['docs/guide.md:2: `examples/medium/assemble_medium.py` names no file or folder of the tree']),
    ('a file of the tree in a list that named a build folder', """\
        4. recgen writes into `build/generated/records/`.
        5. `bimload2018/factories/gen_factory.py` joins the row to the reader.
        """, ['docs/guide.md:2: `bimload2018/factories/gen_factory.py` names no file or folder of the tree']),
    ('a file of the tree in a table a build folder leads into, and another below the same folder later', """\
        Every generated file goes to `build/generated/records/`:

        | File | What |
        |---|---|
        | `<gen>/units/decode_R.cpp` | the plain reads of `readerkit/decod.h` |

        Later the doc names `readerkit/nesting.h` and `readerkit/nestng.h`.
        """, ['docs/guide.md:5: `readerkit/decod.h` names no file or folder of the tree',
              'docs/guide.md:7: `readerkit/nestng.h` names no file or folder of the tree']),
    ('a folder of the tree whose name starts with a dot', """\
        CI (`.ci/run`, not `.ci/rnu`)
        """, ['docs/guide.md:1: `.ci/rnu` names no file or folder of the tree']),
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

    def test_a_top_folder_of_the_tree_is_the_trees_whatever_its_name(self):
        # a tree whose own folders are named as the machine root's and a build tree's
        tree = doc_paths.Tree(['medium/Setup.ini', 'build-aux/gen.py'])
        text = '`medium/Setup.ini`, `medium/Setup.inf`, `build-aux/gen.py`, `build-aux/gen2.py`'
        self.assertEqual(doc_paths.check_doc(tree, 'docs/guide.md', text),
                         ['docs/guide.md:1: `medium/Setup.inf` names no file or folder of the tree',
                          'docs/guide.md:1: `build-aux/gen2.py` names no file or folder of the tree'])


if __name__ == '__main__':
    unittest.main()
