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
# The host readers the snippets name (--ranged).
RANGED = """\
VX_RANGED_READER(ElementId201120240Reader, VxBmObjectId)
VX_RANGED_OBJECT_READER(Element201120240Reader, VxSmartPtr<VxBmElement>)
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
    # header lines
    ('format line with a word too many', """\
        format 2018 2011
        """, "t.vxr:1: unexpected '2011'"),
    ('model line whose second word is not a colon', """\
        format 2018
        model VxBmA is VxBmElement
        """, """t.vxr:2: ":" expected, not 'is'"""),
    ('unknown index kind', """\
        format 2018
        index 40 thing VxBmThing
        """, 't.vxr:2: unknown index kind thing'),
    ('common line of three words', """\
        common 7 value VxBmA VxBmB
        """, 't.vxr:1: bad common line'),
    ('base vr without a reader', """\
        format 2018
        class 37 VxBmElement base vr:
        """, 't.vxr:2: "base vr:" without a reader name'),
    ('unknown word in a record header', """\
        format 2018
        class 37 VxBmElement queued
        """, "t.vxr:2: unknown word 'queued' in a class header"),
    ('unknown line', """\
        format 2018
        record 37 VxBmElement
        """, "t.vxr:2: unknown line 'record 37 VxBmElement'"),
    ('class given two parents', """\
        format 2018
        model VxBmA : VxBmElement
        model VxBmA : VxBmWall
        """, 't.vxr:3: VxBmA has parent VxBmElement and VxBmWall (t.vxr:2)'),
    ('model line for a class a list gives', """\
        format 2018
        model VxBmWall : VxBmElement
        """, 't.vxr:2: VxBmWall is in a class list, which gives its parent'),
    ('class record of a value class', """\
        format 2018
        class 39 VxBmSpot
        """, 't.vxr:2: class list says value VxBmSpot for class 39'),
    ('base part of an unknown host reader', """\
        format 2018
        class 37 VxBmElement base vr:NoneReader
        """, 't.vxr:2: unknown version-ranged reader NoneReader'),
    ('base part of a host reader of no object', """\
        format 2018
        class 37 VxBmElement base vr:ElementId201120240Reader
        """, 't.vxr:2: base part read by ElementId201120240Reader, which reads no model object'),
    ('lookup class that is no model class', """\
        format 2018
        class 37 VxBmElement lookup VxBmNone
        """, 't.vxr:2: the lookup class VxBmNone is not a model class'),
    ('pair with a deferred member and no type', """\
        format 2018
        pair 19 queued
          class:37 first
          array(cond16) second
        """, 't.vxr:2: a pair with a deferred member gives its type ("type T")'),
    # converters, setters, getters, keys
    ('converter field before any keyword', """\
        converter half double reads double gives float
        """, "t.vxr:1: unexpected 'double'"),
    ('converter keyword given twice', """\
        converter half reads double reads float gives float
        """, 't.vxr:1: "reads" given twice'),
    ('converter keyword without its type', """\
        converter half reads gives float
        """, 't.vxr:1: "reads" without a name'),
    ('converter name that is no identifier', """\
        converter 2half reads double gives float
        """, "t.vxr:1: '2half' is no converter name"),
    ('stored array of a non-primitive item', """\
        stored 261 id is rk::storedIds from h.h
        """, """t.vxr:1: "stored" takes a primitive item, not 'id'"""),
    ('stored array without its header', """\
        stored 261 uint32 is rk::storedAs
        """, 't.vxr:1: "stored 261 uint32" without "from"'),
    ('setter line of no model class', """\
        setter VxBmNone.setX int
        """, 't.vxr:1: "setter C.setX T" names a setter of a model class'),
    ('value-key line of no model class', """\
        value-key VxBmNone
        """, 't.vxr:1: "value-key C" names a model class'),
    ('getter line of no model class', """\
        getter VxBmNone.getX setX
        """, 't.vxr:1: "getter C.getX setY" names a getter and a setter of a model class'),
    # item lines
    ('unknown destination', """\
        format 2018
        class 37 VxBmElement
          int32 width
        """, "t.vxr:3: unknown destination 'width'"),
    ('deferred member name without quotes', """\
        format 2018
        class 37 VxBmElement
          cond16 deferred Width
        """, 't.vxr:3: member name must be quoted'),
    ('item of an unknown host reader', """\
        format 2018
        class 37 VxBmElement
          array(vr:NoneReader) setX
        """, 't.vxr:3: unknown version-ranged reader NoneReader'),
    ('item of a common class without a common line', """\
        format 2018
        class 37 VxBmElement
          set(common:6) setX
        """, 't.vxr:3: common class 6 has no "common" line'),
    ('unused storage without a storage key', """\
        format 2018
        class 37 VxBmElement
          cond16 storage-deferred m_x
        """, 't.vxr:3: unused storage without a storage key'),
    ('fixed list of deferred values handed to a setter', """\
        format 2018
        class 37 VxBmElement
          fixed2(cond16) setX
        """, 't.vxr:3: fixed2(cond16) goes to a deferred member'),
    ('itself without into', """\
        format 2018
        class 37 VxBmElement
          int32 setX itself
        """, """t.vxr:3: "itself" names the new object of "into" as the setter's owner"""),
    ('into that names no setter', """\
        format 2018
        class 37 VxBmElement
          int32 setX into VxBmWall view VxBmElement
        """, 't.vxr:3: "into C.setX view V" hands a new C holding the value to a setter'),
    ('into a class that is no model class', """\
        format 2018
        class 37 VxBmElement
          int32 setX into VxBmNone.setY view VxBmElement
        """, 't.vxr:3: VxBmNone is not a model class'),
    ('also naming no setter', """\
        format 2018
        class 37 VxBmElement
          int32 setX also getX
        """, 't.vxr:3: "also" hands the value to a second setter'),
    ('single deferred value of a queued pair', """\
        format 2018
        pair 19 queued type std::pair<int,int>
          cond16 first
          int32 second
        """, 't.vxr:3: cond16 goes to a deferred member'),
    ('deferred list of a queued pair handed to a setter', """\
        format 2018
        pair 19 queued type std::pair<int,int>
          array(cond16) setX
          int32 second
        """, 't.vxr:3: pair items go to first and second'),
    ('document reference handed to a setter', """\
        format 2018
        class 37 VxBmElement
          doc:const setX
        """, 't.vxr:3: a document reference goes to a document member'),
    ('member read and dropped without resolve', """\
        format 2018
        class 37 VxBmElement
          int32 deferred "Width"
        """, 't.vxr:3: a member read and dropped resolves its disposition'),
    ('plain value to a deferred storage member', """\
        format 2018
        class 37 VxBmElement storage 25
          int32 storage-deferred m_x
        """, 't.vxr:3: int32 cannot be deferred'),
    ('pair item handed to a setter', """\
        format 2018
        pair 19
          int32 setX
          int32 second
        """, 't.vxr:3: pair items go to first and second'),
    ('pair member of a class record', """\
        format 2018
        class 37 VxBmElement
          int32 first
        """, 't.vxr:3: only pairs have first and second'),
    ('storage code of another item form', """\
        format 2018
        class 37 VxBmElement storage 25
          array(int32) storage m_x as 269
        """, 't.vxr:3: "as 269" stores array(id) in unused storage'),
    ('unused storage of a collection without a code', """\
        format 2018
        class 37 VxBmElement storage 25
          array(int32) storage m_x
        """, 't.vxr:3: unused storage of array(int32) is not supported yet'),
]

# Faults found only while the sources are written (as CASES).
WRITING_CASES = [
    ('parent that is no model class', """\
        format 2018
        model VxBmA : VxBmNone
        """, 't.vxr:2: parent VxBmNone of VxBmA is not a model class'),
    ('getter of a setter no record calls', """\
        getter VxBmElement.getX setX
        """, 't.vxr:1: VxBmElement has no setter setX of one type'),
]

# A format-2011 class read as a format-2018 class (the --shared table): the
# one line of diagnostics for a table or a reading that disagrees.
SHARED_CASES = [
    ('shared class whose format-2018 record reads another type', """\
        format 2018
        class 38 VxBmWall
        format 2011
        index 50 model VxBmOld
        index 51 model VxBmHolder
        class 51 VxBmHolder
          class:50 setX
        """, '50 38 VxBmWall\n',
     't.vxr:7: class 50 reads VxSmartPtr<VxBmOld>, its shared format-2018 record 38 VxSmartPtr<VxBmWall>'),
    ('malformed shared row', None, '50 VxBmWall\n', 'shared.txt:1: expected "INDEX2011 INDEX2018 CLASS"'),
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
    # a fault of a table's own form (each is tested with the reader of the
    # tables, tools/genlib/tests), reported as recgen's diagnostic
    ('malformed factory row', None,
     {'factories.txt': '37\n'}, 'f/factories.txt:1: expected "INDEX TYPE [via READER]"'),
    ('compose-for-load class that is no model class', None,
     {'compose.txt': 'callback VxBmDoor loadDoor\n'},
     'f/compose.txt:1: compose-for-load class VxBmDoor is not a model class'),
    ('compose-for-load group of another class', None,
     {'compose.txt': 'callback VxBmElement loadElement\ngroup 37 VxBmWall : VxBmElement\n'},
     'f/compose.txt:2: class 37 of format 2018 is not VxBmWall in the class list'),
    # a row's type that is no C++ type the check can compare
    ('factory row whose type has an open <', None, {'factories.txt': '19 std::pair<int\n'},
     'f/factories.txt:1: unbalanced <> in a type'),
    ('factory row whose type holds a bracket', None, {'factories.txt': '19 int[2]\n'},
     "f/factories.txt:1: cannot read the type 'int[2]'"),
    ('factory row whose type closes what it never opened', None, {'factories.txt': '19 int>\n'},
     "f/factories.txt:1: cannot read the type 'int>'"),
]


class Diagnostics(unittest.TestCase):
    def run_recgen(self, snippet, *extra, frame=None, shared=None, write_out=False):
        """recgen --check on the class list, the host readers and the snippet
        t.vxr (with `frame`, the frame tables f/ and their records; with
        `shared`, the shared table); with `write_out`, generating into out/."""
        with tempfile.TemporaryDirectory() as d:
            def write(name, text):
                os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
                with open(os.path.join(d, name), 'w', encoding='utf-8') as f:
                    f.write(text)
            write('lists.vxr', LISTS)
            write('ranged.h', RANGED)
            args = ['--ranged', 'ranged.h']
            if frame is not None:
                for name, text in dict(FRAME, **frame).items():
                    write(os.path.join('f', name), text)
                write('frame.vxr', textwrap.dedent(FRAME_RECORDS))
                extra = ('frame.vxr', '--frame', '2018', 'f') + extra
            if shared is not None:
                write('shared.txt', shared)
                args += ['--shared', 'shared.txt']
            files = ['lists.vxr']
            if snippet is not None:
                write('t.vxr', textwrap.dedent(snippet))
                files.append('t.vxr')
            mode = ['--out', 'out'] if write_out else ['--check']
            return subprocess.run([sys.executable, RECGEN] + mode + args + files + list(extra), cwd=d,
                                  capture_output=True, text=True)

    def test_fixture_alone_passes(self):
        # The faults below are the snippets', not the class list's.
        snippet = """\
            format 2018
            class 37 VxBmElement storage 25
              int32 setX via widen64
              array(int32) storage m_list as 261
              id setY
            """
        for write_out in (False, True):
            r = self.run_recgen(snippet, write_out=write_out)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))

    def test_malformed_snippets(self):
        for write_out, cases in ((False, CASES), (True, WRITING_CASES)):
            for what, snippet, message in cases:
                with self.subTest(what):
                    r = self.run_recgen(snippet, write_out=write_out)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stdout, '')
                    self.assertEqual(r.stderr, message + '\n')

    def test_shared_classes(self):
        for what, snippet, shared, message in SHARED_CASES:
            with self.subTest(what):
                r = self.run_recgen(snippet, shared=shared)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, '', message + '\n'))

    def test_frame_tables_that_agree_pass(self):
        r = self.run_recgen(None, frame={})
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))

    def test_frame_tables_that_disagree(self):
        for what, snippet, frame, message in FRAME_CASES:
            with self.subTest(what):
                r = self.run_recgen(snippet, frame=frame)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, '', message + '\n'))

    def test_inputs_that_are_not_text(self):
        # (what, the file, the arguments that name it, the one line of diagnostics)
        cases = [
            ('description', 'bin.vxr', ['bin.vxr'], 'bin.vxr: not UTF-8 text (byte 12)'),
            ('host header', 'bin.h', ['--ranged', 'bin.h', 'lists.vxr'], 'bin.h: not UTF-8 text (byte 12)'),
            ('shared table', 'bin.txt', ['--shared', 'bin.txt', 'lists.vxr'], 'bin.txt: not UTF-8 text (byte 12)'),
            ('frame table', 'f/property_names.txt', ['--frame', '2018', 'f', 'lists.vxr'],
             'f/property_names.txt: not ASCII text (byte 12)'),
        ]
        for what, name, args, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                os.mkdir(os.path.join(d, 'f'))
                for table in ('factories.txt', 'compose.txt', 'property_names.txt'):
                    open(os.path.join(d, 'f', table), 'w').close()
                with open(os.path.join(d, 'lists.vxr'), 'w', encoding='utf-8') as f:
                    f.write(LISTS)
                with open(os.path.join(d, name), 'wb') as f:
                    f.write(b'format 2018\n\xff\xfe\n')
                r = subprocess.run([sys.executable, RECGEN, '--check'] + args, cwd=d, capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stderr), (1, message + '\n'))

    def test_unreadable_file(self):
        r = self.run_recgen(None, 'missing.vxr')
        self.assertEqual((r.returncode, r.stderr), (1, 'missing.vxr: No such file or directory\n'))

    def test_command_line_faults(self):
        # (arguments, the last line of diagnostics): a usage fault, status 2
        cases = [
            (['lists.vxr'], 'recgen.py: error: --out is needed to write the sources'),
            (['--check', '--frame', '2019', 'f', 'lists.vxr'], 'recgen.py: error: --frame takes the format 2018 or 2011, not 2019'),
        ]
        for args, message in cases:
            with self.subTest(args), tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, 'lists.vxr'), 'w', encoding='utf-8') as f:
                    f.write(LISTS)
                r = subprocess.run([sys.executable, RECGEN] + args, cwd=d, capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stderr.splitlines()[-1]), (2, message))


if __name__ == '__main__':
    unittest.main()
