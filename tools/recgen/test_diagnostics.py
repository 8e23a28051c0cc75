"""Malformed record descriptions: each gives one `file:line: message` on
standard error and exit status 1, never a Python traceback."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

RECGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'recgen.py')

# A small class list that the snippets name; it passes on its own.
LISTS = """\
format 2018
index 20 type VxBmObjectId
index 37 model VxBmElement
index 38 model VxBmWall : VxBmElement
index 39 value VxBmSpot
common 5 VxSmartPtr<VxBmElement>
converter widen64 reads int gives long long is rk::widen64
"""

# (what is wrong, the snippet file t.vxr, the one line of diagnostics)
CASES = [
    ('base without a class', """\
        format 2018
        class 37 VxBmElement base
        """, 't.vxr:2: "base" without a class index, common:N or vr:NAME'),
    ('base of a class that is not a number', """\
        format 2018
        class 37 VxBmElement base common:x
        """, "t.vxr:2: a common class index must be a number, not 'x'"),
    ('storage key that is not a number', """\
        format 2018
        class 37 VxBmElement storage x
        """, "t.vxr:2: a storage key must be a number, not 'x'"),
    ('via without a converter name', """\
        format 2018
        class 37 VxBmElement
          int32 setX via
        """, 't.vxr:3: "via" without a converter name'),
    ('class index that is not a number', """\
        format 2018
        index abc model VxBmFoo
        """, "t.vxr:2: a class index must be a number, not 'abc'"),
    ('record that is its own base part', """\
        format 2018
        class 37 VxBmElement base 37
        """, 't.vxr:2: class 37 is its own base part (37 -> 37)'),
    ('base parts in a cycle', """\
        format 2018
        class 37 VxBmElement base 38
          int32 setX
        class 38 VxBmWall base 37
        """, 't.vxr:2: class 37 is its own base part (37 -> 38 -> 37)'),
    ('parents in a cycle', """\
        format 2018
        model VxBmA : VxBmB
        model VxBmB : VxBmA
        """, 't.vxr:2: class VxBmA is its own ancestor (VxBmA : VxBmB : VxBmA)'),
    ('unknown item form', """\
        format 2018
        class 37 VxBmElement
          wibble setX
        """, "t.vxr:3: unknown item 'wibble'"),
    ('unknown item inside a collection', """\
        format 2018
        class 37 VxBmElement
          map(array(wibble)) setX
        """, "t.vxr:3: unknown item 'wibble'"),
    ('fixed collection without a count', """\
        format 2018
        class 37 VxBmElement
          fixed(int32) setX
        """, "t.vxr:3: unknown item 'fixed(int32)'"),
    ('deferred value inside a collection', """\
        format 2018
        class 37 VxBmElement
          set(cond16) setX
        """, "t.vxr:3: unknown item 'cond16'"),
    ('unknown converter', """\
        format 2018
        class 37 VxBmElement
          int32 setX via nope
        """, 't.vxr:3: unknown converter nope'),
    ('duplicate class index', """\
        format 2018
        class 37 VxBmElement
          int32 setX
        class 37 VxBmElement
        """, 't.vxr:4: class 37 described twice (also t.vxr:2)'),
    ('item after the end of a record', """\
        format 2018
        class 37 VxBmElement
          int32 setX
        index 40 model VxBmDoor
          int32 setY
        """, 't.vxr:5: item line outside a record'),
    ('item without a destination', """\
        format 2018
        class 37 VxBmElement
          int32
        """, 't.vxr:3: "int32" without a destination'),
    ('storage destination without a member', """\
        format 2018
        class 37 VxBmElement storage 25
          int32 storage
        """, 't.vxr:3: "storage" without a member name'),
    ('unknown option', """\
        format 2018
        class 37 VxBmElement
          int32 setX sideways
        """, "t.vxr:3: unknown option 'sideways'"),
    ('deferred value handed to a setter', """\
        format 2018
        class 37 VxBmElement
          cond16 setX
        """, 't.vxr:3: cond16 goes to a deferred member'),
    ('record of a class the list lacks', """\
        format 2018
        class 99 VxBmElement
        """, 't.vxr:2: class 99 of format 2018 is not in the class list'),
    ('record before any format line', """\
        class 37 VxBmElement
        """, 't.vxr:1: no "format" line before this one'),
    ('unknown format', """\
        format 2019
        """, 't.vxr:1: unknown format 2019'),
    ('base part of a common class without a common line', """\
        format 2018
        class 37 VxBmElement base common:6
        """, 't.vxr:2: common class 6 has no "common" line'),
    ('pair of three items', """\
        format 2018
        pair 19
          int32 first
          int32 second
          int32 second
        """, 't.vxr:2: a pair has two items'),
    ('deferred member of a value record', """\
        format 2018
        value 39 VxBmSpot
          cond16 deferred "Width"
        """, 't.vxr:3: only class records have deferred members'),
    ('deferred member that names no property', """\
        format 2018
        class 37 VxBmElement
          cond16 deferred "2nd"
        """, 't.vxr:3: "2nd" is no property name'),
    ('converter that names no types', """\
        converter half reads double
        """, 't.vxr:1: "converter half" without "gives TYPE"'),
    ('enumeration taken at two widths', """\
        format 2018
        class 37 VxBmElement
          int32 setX via enum:VxBm::Kind::Enum
          int32 setY via enum64:VxBm::Kind::Enum
        """, 't.vxr:4: VxBm::Kind::Enum taken as long long, also as int (t.vxr:3)'),
    ('converter declared twice', """\
        converter widen64 reads int gives long long is rk::widen64
        """, 't.vxr:1: converter widen64 declared twice (also lists.vxr:7)'),
]

# A module's frame tables (folder f) that agree with FRAME_RECORDS; each case
# below replaces one of them.
FRAME_RECORDS = """\
    format 2018
    class 37 VxBmElement
      int32 setX
      cond16 deferred "Width"
    pair 19
      int32 first
      uint32 second
    """
FRAME = {
    # one row read by a host reader, one by a description, and a type the
    # table spells without blanks
    'factories.txt': '19 std::pair<int,unsignedint>\n20 VxBmObjectId via ElementId201120240Reader\n'
                     '37 VxSmartPtr<VxBmElement>\n',
    'property_names.txt': 'Width\n',
    'compose.txt': 'callback VxBmElement loadElement\ngroup 37 VxBmElement : VxBmElement\n',
}

# (what is wrong, the snippet t.vxr, tables replaced, the one line of diagnostics)
FRAME_CASES = [
    ('deferred member whose name is no constant', """\
        format 2018
        class 38 VxBmWall
          cond16 deferred "Height"
        """, {}, 't.vxr:3: "Height" is not a property name of format 2018 (f/property_names.txt)'),
    ('document member whose name is no constant', """\
        format 2018
        class 38 VxBmWall
          doc:const document "Doc"
        """, {}, 't.vxr:3: "Doc" is not a property name of format 2018 (f/property_names.txt)'),
    ('factory row whose type is not its description\'s', None,
     {'factories.txt': '19 std::pair<int,int>\n'},
     'f/factories.txt:1: class 19 is read as std::pair<int,int>, its description (frame.vxr:5) gives '
     'std::pair<int, unsigned int>'),
    ('factory row of another model class', None,
     {'factories.txt': '19 std::pair<int,unsigned>\n37 VxSmartPtr<VxBmWall>\n'},
     'f/factories.txt:2: class 37 is read as VxSmartPtr<VxBmWall>, its description (frame.vxr:2) gives '
     'VxSmartPtr<VxBmElement>'),
    ('factory row without a description', None,
     {'factories.txt': '37 VxSmartPtr<VxBmElement>\n39 VxBmSpot\n'},
     'f/factories.txt:2: class 39 of format 2018 has no description'),
    ('malformed factory row', None,
     {'factories.txt': '37\n'}, 'f/factories.txt:1: expected "INDEX TYPE [via READER]"'),
    ('compose-for-load class that is no model class', None,
     {'compose.txt': 'callback VxBmDoor loadDoor\n'},
     'f/compose.txt:1: compose-for-load class VxBmDoor is not a model class'),
    ('compose-for-load group of another class', None,
     {'compose.txt': 'callback VxBmElement loadElement\ngroup 37 VxBmWall : VxBmElement\n'},
     'f/compose.txt:2: class 37 of format 2018 is not VxBmWall in the class list'),
]


class Diagnostics(unittest.TestCase):
    def run_recgen(self, snippet, *extra, frame=None):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'lists.vxr'), 'w', encoding='utf-8') as f:
                f.write(LISTS)
            if frame is not None:
                os.mkdir(os.path.join(d, 'f'))
                for name, text in dict(FRAME, **frame).items():
                    with open(os.path.join(d, 'f', name), 'w', encoding='utf-8') as f:
                        f.write(text)
                with open(os.path.join(d, 'frame.vxr'), 'w', encoding='utf-8') as f:
                    f.write(textwrap.dedent(FRAME_RECORDS))
                extra = ('frame.vxr', '--frame', '2018', 'f') + extra
            files = ['lists.vxr']
            if snippet is not None:
                with open(os.path.join(d, 't.vxr'), 'w', encoding='utf-8') as f:
                    f.write(textwrap.dedent(snippet))
                files.append('t.vxr')
            return subprocess.run([sys.executable, RECGEN, '--check'] + files + list(extra), cwd=d,
                                  capture_output=True, text=True)

    def test_fixture_alone_passes(self):
        # The faults below are the snippets', not the class list's.
        r = self.run_recgen("""\
            format 2018
            class 37 VxBmElement storage 25
              int32 setX via widen64
              array(int32) storage m_list as 261
            """)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))

    def test_malformed_snippets(self):
        for what, snippet, message in CASES:
            with self.subTest(what):
                r = self.run_recgen(snippet)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, '')
                self.assertEqual(r.stderr, message + '\n')

    def test_frame_tables_that_agree_pass(self):
        r = self.run_recgen(None, frame={})
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))

    def test_frame_tables_that_disagree(self):
        for what, snippet, frame, message in FRAME_CASES:
            with self.subTest(what):
                r = self.run_recgen(snippet, frame=frame)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, '', message + '\n'))

    def test_file_that_is_not_text(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'bin.vxr'), 'wb') as f:
                f.write(b'format 2018\n\xff\xfe\n')
            r = subprocess.run([sys.executable, RECGEN, '--check', 'bin.vxr'], cwd=d, capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (1, 'bin.vxr: not UTF-8 text (byte 12)\n'))

    def test_unreadable_file(self):
        r = self.run_recgen(None, 'missing.vxr')
        self.assertEqual((r.returncode, r.stderr), (1, 'missing.vxr: No such file or directory\n'))


if __name__ == '__main__':
    unittest.main()
