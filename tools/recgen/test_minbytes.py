"""The fewest bytes of a nested record, as the generator writes them into its
reader policy: a sum of the C++ side's own constants. A term left out lets a
count through that the stream cannot hold; a term too many rejects valid
data, so each case pins the whole expression."""
import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gen import emit_types as T  # noqa: E402
from gen import forms as F  # noqa: E402
from gen.descriptions import Model  # noqa: E402
import test_diagnostics  # noqa: E402

RANGED = """\
VX_RANGED_READER(ElementId201120240Reader, VxBmObjectId)
"""

# The generator tests' class list, and records to nest.
LISTS = test_diagnostics.LISTS + """\
index 40 value VxBmLeg
index 41 value VxBmKnot
index 42 model VxBmNote
"""

INT = 'vx::Wire<int>::kMinBytes'
ID = 'rk::Ranged<ElementId201120240Reader>::kMinBytes'

# (what, the items of value record 39 (more records may follow), its fewest bytes)
CASES = [
    ('primitives: a tag each and the payload of their type', """\
        int32 setA
        int32 setB
        double setC
        """, '3 + 2 * %s + vx::Wire<double>::kMinBytes' % INT),
    ('a host-ranged item counts as its reader does, not as two bytes', """\
        id setA
        """, ID),
    ('a nested record counts its own items', """\
        class:40 setLeg
        bool setB
        value 40 VxBmLeg
          id setA
          uint16 setB
        """, '2 + %s + vx::Wire<unsigned short>::kMinBytes + vx::Wire<bool>::kMinBytes' % ID),
    ('a fixed list counts its items that many times', """\
        fixed3(class:40) setLegs
        value 40 VxBmLeg
          float setA
        """, '3 + 3 * vx::Wire<float>::kMinBytes'),
    ('a counted list, map or set is its count', """\
        array(class:40) setLegs
        map(pair:41) setMap
        set(string) setSet
        value 40 VxBmLeg
          matrix setA
        pair 41
          id first
          string second
        """, '3 + 3 * %s' % INT),
    ('an array of a fixed count has no count', """\
        array2(uint8) setA
        """, '2 + 2 * vx::Wire<unsigned char>::kMinBytes'),
    ('an object of a named class and a shared record', """\
        poly:37 setA
        common:5 setB
        """, '1 + rk::Poly<37>::kMinBytes + vx::Wire<unsigned int>::kMinBytes'),
    ('a record not described yet counts nothing', """\
        class:42 setNote
        """, '0'),
    ('a record that nests itself ends, counting what it can', """\
        int16 setA
        array(class:39) setMore
        """, '2 + vx::Wire<short>::kMinBytes + %s' % INT),
]


class MinBytes(unittest.TestCase):
    def record_min(self, items):
        body = textwrap.dedent(items)
        first, _, rest = body.partition('\nvalue ')
        first, _, pairs = first.partition('\npair ')
        text = 'format 2018\nvalue 39 VxBmSpot\n' + textwrap.indent(first, '  ')
        if rest:
            text += '\nvalue ' + rest
        if pairs:
            text += '\npair ' + pairs
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for name, content in (('ranged.h', RANGED), ('lists.vxr', LISTS), ('t.vxr', text)):
                paths.append(os.path.join(d, name))
                with open(paths[-1], 'w', encoding='utf-8') as f:
                    f.write(content)
            m = Model()
            m.parse_ranged(paths[0])
            m.parse_file(paths[1])
            m.parse_file(paths[2])
            m.check()
        return T.policy(m, 2018, F.parse('class:39'), 'test')

    def test_nested_record_sums(self):
        for what, items, expected in CASES:
            with self.subTest(what):
                policy, _, mn = self.record_min(items)
                self.assertEqual(mn.cpp(), expected)
                self.assertTrue(policy.endswith(', %s>' % expected), policy)

    def test_deferred_values_and_documents(self):
        cases = [
            ('cond16', '1 + vx::Wire<short>::kMinBytes'),
            ('staticint', '1 + %s' % INT),
            ('array(cond16)', '1 + %s' % INT),
            ('fixed3(cond16)', '3 + 3 * vx::Wire<short>::kMinBytes'),
            ('fixed2(staticint)', '2 + 2 * %s' % INT),
            ('doc:const', '1 + %s' % INT),
        ]
        for form, expected in cases:
            with self.subTest(form):
                self.assertEqual(F.parse(form).min.cpp(), expected)


if __name__ == '__main__':
    unittest.main()
