"""What the reader modules' factory generators share.

Each module's gen_factories.py joins the rows of its factories.txt to the
readers the build has and writes the factories in units: one per description
file, so that describing records recompiles the factories of their own file
only, and a few of its own (the rows the host's readers read, ...). This
module holds the part that is the same for every module: the command line,
the lists it reads, the joining of a row to its reader and the C++ text of
the units and of the table of rows.

Command line of every module's generator:
  gen_factories.py OUT_DIR [--records DIR] [--ranged HEADER]... [--described V LIST]...
                   [--shared TABLE]
DIR is the record generator's output folder (for what else it lists);
HEADER declares host readers (VX_RANGED_READER(Name, Type)); LIST names the
described records of format V whose readers are linked in ("INDEX FILE TYPE"
per line: the record generator's readers_V.txt, or its list of the shared
readers); TABLE lists the format-2011 classes read as format-2018 classes
(records/shared2018.txt).
"""

import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tools'))
from genlib import SourceError, sources, tables  # noqa: E402
from genlib.files import write_if_changed  # noqa: E402
from genlib.types import cpp_type  # noqa: E402

read_ranged = sources.read_ranged

# The handle's reader is specialised once, in this header, which the fast
# reader reads through too: a handle row includes it in place of a reader.
HANDLE_INCLUDE = '#include "modframe/handle_reader.h"\n\n'


class GenError(Exception):
    pass


# One factory row joined to its reader. how: 'described' (a described
# record), 'host' (a host reader), what a module adds of its own, or 'none';
# unit: the generated unit that holds the factory; reader_type: the value
# type the described reader declares (the record generator checks it
# against the row's, the compiler once more); detail: what the module's list of rows says about the reader.
Row = collections.namedtuple('Row', 'index type via how unit reader_type detail')


def parse_args(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--records', help="the record generator's output folder")
    ap.add_argument('--ranged', action='append', default=[], help='a header declaring host readers')
    ap.add_argument('--shared', help='the format-2011 classes read as format-2018 classes')
    ap.add_argument('--described', nargs=2, action='append', default=[], metavar=('V', 'LIST'),
                    help='the described records of format V whose readers are linked in')
    a = ap.parse_args(argv)
    if any(v not in ('2011', '2018') for v, _ in a.described):
        ap.error('--described takes the format 2011 or 2018')
    return a


def read_described(args, version):
    """{index: (description file, type)} of the described records of format
    `version` whose readers are linked in: those the lists given for it
    name, none when the command line gives none."""
    described = {}
    for v, path in args.described:
        if int(v) != version:
            continue
        with open(path, encoding='utf-8') as f:
            for line in f:
                words = line.split(None, 2)
                if len(words) == 3 and words[0].isdigit():
                    described[int(words[0])] = (words[1], words[2].strip())
    return described


def handle_index(module_dir):
    """The class index of an object handle of the module in `module_dir`, as
    its frame_version.h defines it for the frame's C++."""
    module = os.path.basename(os.path.abspath(module_dir))
    return sources.read_handle_index(os.path.join(module_dir, 'frame', 'include', module, 'frame_version.h'))


def join(rows, described, ranged, usable=lambda t: True, own=None):
    """[Row] for the table rows [FactoryRow]: the described record of
    the index if there is one, else for a row marked "via READER" that host
    reader if the host has it, else what `own(index, type)` gives (a Row or
    None), else no reader. A row whose type `usable` rejects keeps no reader."""
    out = []
    for index, t, via, _ in rows:
        ok = usable(t)
        if index in described and ok:
            # A description of a host-read class is used in place of the
            # host reader; the list of rows says so.
            run, read = described[index]
            out.append(Row(index, t, via, 'described', run, read, 'instead of host reader %s' % via if via else ''))
        elif via:
            if via in ranged and ok:
                out.append(Row(index, t, via, 'host', 'host', None, via))
            else:
                out.append(Row(index, t, via, 'none', 'none', None, 'host reader %s' % via))
        else:
            out.append((own(index, t) if own else None) or Row(index, t, via, 'none', 'none', None, ''))
    return out


def units(rows, names, runs):
    """{unit name: [Row]}: the units `names` and one per description file of
    `runs` ({index: (file, type)}), each holding its rows; rows of a unit not
    named are left out."""
    out = {name: [] for name in names}
    out.update({run: [] for run, _ in runs.values()})
    for row in rows:
        if row.unit in out:
            out[row.unit].append(row)
    return out


def source_id(version, index):
    idx = 'rk::Idx%d' % version
    return 'VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>' % (idx, idx, index)


def reader_class(version, index, value_type):
    return 'CustomDirectReader<%s, %s>' % (source_id(version, index), value_type)


def derived_reader(cls, base, using):
    """A reader specialisation that takes its read from `base` unchanged."""
    return 'template <>\nclass %s : public %s {\n public:\n  using %s::%s;\n};\n' % (cls, base, base, using)


def factory(index, params, body):
    return 'VxTfVariant readersFactory%d(%s) {\n%s}\n' % (index, params, body)


def unit_text(head, includes, readers, ns, factories):
    """A unit of factories: its includes, the reader specialisations its
    factories read with, and the factories in namespace `ns`."""
    return ''.join([head] + includes + ['\n'] + readers + ['namespace %s {\n\n' % ns] + factories
                   + ['\n}  // namespace %s\n' % ns])


def table_text(head, include, ns, params, rows):
    """The table of rows in registration order: rows [(index, factory or
    None)], a factory readersFactoryN declared with `params` when None."""
    text = [head, '#include "%s"\n\n' % include, 'namespace %s {\n\n' % ns]
    text += ['VxTfVariant readersFactory%d(%s);\n' % (index, params) for index, fn in rows if fn is None]
    text.append('\nnamespace {\n\nconstexpr ReadersFactoryRow kRows[] = {\n')
    text += ['    {%d, &%s},\n' % (index, fn or 'readersFactory%d' % index) for index, fn in rows]
    text.append('};\n\n}  // namespace\n\n')
    text.append('const std::span<const ReadersFactoryRow> kReadersFactoryTable(kRows);\n\n')
    text.append('}  // namespace %s\n' % ns)
    return ''.join(text)


def write_units(out, prefix, groups, text_of):
    os.makedirs(out, exist_ok=True)
    for name, group in groups.items():
        write_if_changed(os.path.join(out, '%s%s.cpp' % (prefix, name)), text_of(group))


def run(main, argv=None):
    """Runs a generator's main(args); a fault in its tables ends it with the
    message (the table's file, and line where there is one) on standard error
    and status 1, not a traceback."""
    try:
        main(parse_args(sys.argv[1:] if argv is None else argv))
    except (SourceError, GenError) as e:
        print('gen_factories: %s' % e, file=sys.stderr)
        return 1
    return 0
