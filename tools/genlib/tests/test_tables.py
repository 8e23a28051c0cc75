"""The reader of a module's frame tables: what it reads from tables in their
form, and the one diagnostic each fault of the form gives."""
import os
import tempfile
import unittest

from genlib import tables

# Tables in their form; each case below replaces one of them.
GOOD = {
    'factories.txt': '# a comment line\n19 std::pair<int,unsignedint>\n20 VxBmObjectId via ElementId201120240Reader\n'
                     '37 VxSmartPtr<VxBmElement>  # and a comment after a row\n',
    'compose.txt': 'callback VxBmWall loadWall\ncallback VxBmElement loadElement loadParams\n'
                   'group 38 VxBmWall : VxBmWall VxBmElement\ngroup 37 - : VxBmElement\n',
    'removals.txt': 'removeFastReader\nremoveComposeForLoad groups\nremoveReadersFactory rows + 30 5\n',
    'property_names.txt': 'Width\nHeight\n',
}

READERS = {
    'factories.txt': tables.read_factories,
    'compose.txt': tables.read_compose,
    'removals.txt': tables.read_removals,
    'property_names.txt': tables.read_property_names,
}

# (what is wrong, the table read, its text, the diagnostic after the table's path)
CASES = [
    ('malformed factory row', 'factories.txt', '37\n', ':1: expected "INDEX TYPE [via READER]"'),
    ('factory row with a word after its type', 'factories.txt', '37 VxSmartPtr<VxBmElement> by X\n',
     ':1: expected "INDEX TYPE [via READER]"'),
    ('factory rows out of order', 'factories.txt', '37 VxSmartPtr<VxBmElement>\n19 std::pair<int,int>\n',
     ':2: class index 19 is not above 37'),
    ('factory row given twice', 'factories.txt', '37 VxSmartPtr<VxBmElement>\n37 VxSmartPtr<VxBmElement>\n',
     ':2: class index 37 is not above 37'),
    ('callback without functions', 'compose.txt', 'callback VxBmElement\n',
     ':1: a callback needs a class and its functions'),
    ('callback whose function is no name', 'compose.txt', 'callback VxBmElement load-element\n',
     ':1: a callback needs a class and its functions'),
    ('callback given twice', 'compose.txt', 'callback VxBmElement a\ncallback VxBmElement b\n',
     ':2: callback VxBmElement given twice'),
    ('group without callbacks', 'compose.txt', 'group 37 VxBmElement\n',
     ':1: expected "group INDEX CLASS : CALLBACK..."'),
    ('group without its class', 'compose.txt', 'callback VxBmElement a\ngroup 37 : VxBmElement\n',
     ':2: expected "group INDEX CLASS : CALLBACK..."'),
    ('two groups of one class', 'compose.txt',
     'callback VxBmElement a\ngroup 37 VxBmElement : VxBmElement\ngroup 37 - : VxBmElement\n',
     ':3: class index 37 has two groups'),
    ('group of a callback never given', 'compose.txt', 'group 37 VxBmElement : VxBmWall\n',
     ':1: no callback VxBmWall'),
    ('callback twice in a group', 'compose.txt',
     'callback VxBmElement a\ngroup 37 VxBmElement : VxBmElement VxBmElement\n',
     ':2: a callback repeats in the group of 37'),
    ('element callback before another', 'compose.txt',
     'callback VxBmElement a\ncallback VxBmWall b\ngroup 37 VxBmElement : VxBmElement VxBmWall\n',
     ':3: the element callback must come last'),
    ('unknown compose line', 'compose.txt', 'hook VxBmElement a\n', ':1: unknown line'),
    ('removal runs out of order', 'removals.txt',
     'removeComposeForLoad groups\nremoveFastReader\nremoveReadersFactory rows\n',
     ': expected the runs removeFastReader, removeComposeForLoad, removeReadersFactory in that order'),
    ('removal run missing', 'removals.txt', 'removeFastReader\nremoveComposeForLoad groups\n',
     ': expected the runs removeFastReader, removeComposeForLoad, removeReadersFactory in that order'),
    ('compose removal not by groups', 'removals.txt',
     'removeFastReader\nremoveComposeForLoad rows\nremoveReadersFactory rows\n',
     ':2: expected "removeComposeForLoad groups"'),
    ('factory removal without its "+"', 'removals.txt',
     'removeFastReader\nremoveComposeForLoad groups\nremoveReadersFactory rows 30\n',
     ':3: expected "removeReadersFactory rows [+ INDEX...]"'),
    ('factory removal of no index', 'removals.txt',
     'removeFastReader\nremoveComposeForLoad groups\nremoveReadersFactory rows + x\n',
     ':3: expected "removeReadersFactory rows [+ INDEX...]"'),
    ('factory removal of a row', 'removals.txt',
     'removeFastReader\nremoveComposeForLoad groups\nremoveReadersFactory rows + 20\n',
     ':3: class index 20 is already a row'),
    ('property name with an underscore', 'property_names.txt', 'Width_2\n', ":1: not a member name: 'Width_2'"),
    ('property name starting with a digit', 'property_names.txt', '2Width\n', ":1: not a member name: '2Width'"),
    ('property name given twice', 'property_names.txt', 'Width\nWidth\n', ':2: Width given twice'),
]


class Tables(unittest.TestCase):
    def folder(self, replaced=None):
        """A temporary frame folder of the GOOD tables, with `replaced`
        ({file name: text}) in place of some."""
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        for name, text in GOOD.items():
            with open(os.path.join(d.name, name), 'w', encoding='ascii') as f:
                f.write((replaced or {}).get(name, text))
        return d.name

    def test_tables_in_their_form_read_as_they_say(self):
        d = self.folder()
        self.assertEqual(tables.read_factories(d), [
            tables.FactoryRow(19, 'std::pair<int,unsignedint>', None, 2),
            tables.FactoryRow(20, 'VxBmObjectId', 'ElementId201120240Reader', 3),
            tables.FactoryRow(37, 'VxSmartPtr<VxBmElement>', None, 4)])
        lines = {}
        self.assertEqual(tables.read_compose(d, lines), (
            {'VxBmWall': ['loadWall'], 'VxBmElement': ['loadElement', 'loadParams']},
            [tables.Group(38, 'VxBmWall', ['VxBmWall', 'VxBmElement'], 3),
             tables.Group(37, None, ['VxBmElement'], 4)]))
        self.assertEqual(lines, {'VxBmWall': 1, 'VxBmElement': 2})
        # Groups in compose order; factory rows and the extra ones by index.
        self.assertEqual(tables.read_removals(d), ([38, 37], [5, 19, 20, 30, 37]))
        self.assertEqual(tables.read_property_names(d), ['Width', 'Height'])

    def test_each_fault_of_the_form_is_one_diagnostic_at_its_line(self):
        for what, name, text, message in CASES:
            with self.subTest(what):
                d = self.folder({name: text})
                with self.assertRaises(tables.TableError) as caught:
                    READERS[name](d)
                self.assertEqual(str(caught.exception), os.path.join(d, name) + message)

    def test_a_table_that_is_not_ascii_text(self):
        d = self.folder()
        with open(os.path.join(d, 'factories.txt'), 'wb') as f:
            f.write(b'19 int\n20 \xc3\xa9\n')
        with self.assertRaises(tables.TableError) as caught:
            tables.read_factories(d)
        self.assertEqual(str(caught.exception), os.path.join(d, 'factories.txt') + ': not ASCII text (byte 10)')


if __name__ == '__main__':
    unittest.main()
