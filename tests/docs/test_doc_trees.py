import textwrap
import unittest

import doc_trees

GUIDE = 'docs/guide.md'

# (what the case shows, the doc's text, the faults it gives)
CASES = [
    ('one compiler per folder, each cmake command with Ninja', """\
        scripts/test build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

            cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
            cmake -S . -B build-x -GNinja

        and `cmake -S . -B build -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3`; `cmake --build build`.
        """, []),
    ('a folder named with two compilers', """\
        `scripts/test build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++`

            CC=gcc CXX=g++ scripts/build build-clang
        """, ['`build-clang` is configured with more than one compiler: clang/clang++ at docs/guide.md:1; '
              'gcc/g++ at docs/guide.md:3']),
    ('a cmake command that configures a tree without Ninja, in prose and in a block', """\
        Configure it (`cmake -S . -B build -DPython3_EXECUTABLE=/usr/bin/python3`).

            cmake -S . -B build-bench -G 'Unix Makefiles'    # a comment
        """, ['docs/guide.md:1: `cmake -S . -B build -DPython3_EXECUTABLE=/usr/bin/python3` names no `-G Ninja`, '
              'which every tree is configured with',
              "docs/guide.md:3: `cmake -S . -B build-bench -G 'Unix Makefiles'` names no `-G Ninja`, "
              'which every tree is configured with']),
]


class DocTrees(unittest.TestCase):
    def test_cases(self):
        for what, text, faults in CASES:
            with self.subTest(what):
                self.assertEqual(doc_trees.faults_of({GUIDE: textwrap.dedent(text)}), faults)


if __name__ == '__main__':
    unittest.main()
