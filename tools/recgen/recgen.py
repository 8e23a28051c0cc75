#!/usr/bin/env python3
"""Turns record descriptions (.vxr, docs/record-descriptions.md) into C++.

  recgen.py --out DIR --ranged HEADER... [--check] FILE.vxr ...

Writes into DIR:
  model.h, model_N.cpp, versions.cpp, samples_N.cpp   the stand-in's model library
  readers_V.h, readers_V_N.cpp, probe_V.cpp          the readers of format V
  readers_V.txt                                      "INDEX TYPE" of every described record of format V
Only files whose text changes are rewritten, so rebuilds stay incremental.
"""
import argparse
import os
import re
import sys
from collections import OrderedDict

CHUNK = 40  # records (or classes) per generated translation unit

PRIM = {
    'int32': ('VxInt32Reader', 5, 'int'),
    'uint32': ('VxUInt32Reader', 5, 'unsigned int'),
    'int16': ('VxInt16Reader', 3, 'short'),
    'uint16': ('VxUInt16Reader', 3, 'unsigned short'),
    'uint8': ('VxUInt8Reader', 2, 'unsigned char'),
    'bool': ('boolReader', 2, 'bool'),
    'double': ('doubleReader', 9, 'double'),
    'float': ('floatReader', 5, 'float'),
    'string': ('VxStringReader', 5, 'VxString'),
    'point2d': ('VxGePoint2dReader<double>', 17, 'VxGePoint2d'),
    'point3d': ('VxGePoint3dReader<double>', 25, 'VxGePoint3d'),
    'vector2d': ('VxGeVector2dReader<double>', 17, 'VxGeVector2d'),
    'vector3d': ('VxGeVector3dReader<double>', 25, 'VxGeVector3d'),
    'extents2d': ('VxGeExtents2dReader<double>', 33, 'VxGeExtents2d'),
    'extents3d': ('VxGeExtents3dReader<double>', 49, 'VxGeExtents3d'),
    'matrix': ('VxGeMatrix3dReader<double>', 129, 'VxGeMatrix3d'),
}
RANGED_ALIAS = {
    'id': 'ElementId201120240Reader',
    'handle': 'ElementId201120241Reader',
    'xyz': 'XYZ201120240Reader',
    'xyz1': 'XYZ201120241Reader',
    'uv': 'UV201120240Reader',
    'trf': 'Trf201120240Reader',
}
DEFERRED_ITEMS = {'cond16': 'rk::Deferred::Cond16', 'staticint': 'rk::Deferred::StaticInt'}
DOC_ITEMS = {'doc:mutable': 'ControlledDocAccess201120240Reader', 'doc:const': 'ControlledConstDocAccess201120240Reader'}
# Collections an unused-storage member takes as a typed variant array: the
# code after "as", and the one item form it stores.
STORED_ARRAYS = {'261': 'array(int32)', '269': 'array(id)'}
# Further collections stored as typed arrays (the pattern of the item forms).
STORED_FORMS = {
    '257': r'array\d*\((string|vr:AStringWrapper201120240Reader)\)',
    '261': r'array\d*\(int32\)',
    '263': r'array\d*\(double\)',
    '265': r'array\d*\((class|common|poly):\d+\)',
    '269': r'array\d*\(id\)',
    '271': r'map\(.+\)|vr:ElementIdIndexPairSet201120240Reader',
}
CONVERTERS = {'sign_extend': ('int', 'unsigned long long')}
# Converters written beside the records that use them: (type read, type the
# setter takes, the converter's C++ name, the header that declares it, from
# the repository's root).
CONVERTERS.update({
    'unit_type_id': ('int', 'VxBmVizudTypeId',
                     'rk::unit_type_id<VxBm::UnitType::Enum, VxBmVizudTypeIdInternal, VxBmVizudTypeId>',
                     'bimload2018/readers/hand/convert.h'),
    'display_unit_type_id': ('int', 'VxBmVizudTypeId',
                             'rk::display_unit_type_id<VxBm::DisplayUnitType::Enum, VxBmVizudTypeIdInternal, '
                             'VxBmVizudTypeId>',
                             'bimload2018/readers/hand/convert.h'),
    'to_double': ('float', 'double', 'rk::to_double', 'bimload2018/readers/hand/convert.h'),
    'colour_word': ('unsigned int', 'VxBmCmColor', 'rk::colour_word', 'bimload2018/readers/hand/convert.h'),
})
CONVERTERS.update({
    'single_id': ('VxBmObjectIdArray', 'VxBmObjectId', 'rk::single_id', 'bimload2011/readers/hand/convert.h'),
    'int8_bits': ('unsigned char', 'signed char', 'rk::int8_bits', 'bimload2011/readers/hand/convert.h'),
    'widen64': ('int', 'long long', 'rk::widen64', 'bimload2011/readers/hand/convert.h'),
    'nonzero': ('int', 'bool', 'rk::nonzero', 'bimload2011/readers/hand/nonzero.h'),
})
IDX = {2018: 'rk::Idx2018', 2011: 'rk::Idx2011'}


def converter_types(name):
    """(type read, type the setter takes) of a named converter."""
    if name.startswith('enum:'):
        return 'int', name[5:]
    return CONVERTERS[name][:2]


def converter_expr(name, x):
    if name.startswith('enum:'):
        return 'static_cast<%s>(%s)' % (name[5:], x)
    if len(CONVERTERS[name]) > 2:
        return '%s::apply(%s)' % (CONVERTERS[name][2], x)
    return 'rk::%s::apply(%s)' % (name, x)


def converter_includes(recs):
    """The #include lines of the converter headers that records use."""
    heads = sorted({CONVERTERS[it.opts['via']][3] for r in recs for it in r.items
                    if len(CONVERTERS.get(it.opts.get('via'), ())) > 3})
    return ''.join('#include "%s"\n' % h for h in heads)


class DescError(Exception):
    pass


def fixed_deferred(form):
    """The count of a deferred list with a count the reader fixes (fixedK(cond16)), else None."""
    m = re.fullmatch(r'fixed(\d+)\(cond16\)', form)
    return int(m.group(1)) if m else None


class Item:
    def __init__(self, form, dest, arg, opts, where):
        self.form, self.dest, self.arg, self.opts, self.where = form, dest, arg, opts, where


class Record:
    def __init__(self, kind, version, index, where):
        self.kind, self.version, self.index, self.where = kind, version, index, where
        self.name = None
        self.base = None  # ('class', M) or ('common', M)
        self.notify = False
        self.storage = None
        self.lookup = None
        self.facade = False  # created by the implementation's createFacadeObject
        self.queued = False
        self.type = None
        self.items = []


class Model:
    def __init__(self):
        self.index = {2018: {}, 2011: {}}  # index -> (kind, name or type, parent)
        self.common = {}  # index -> (kind, type)
        self.models = OrderedDict()  # class name -> parent
        self.values = OrderedDict()  # value struct name -> True
        self.records = {2018: {}, 2011: {}}
        self.ranged = {}  # reader name -> value type

    # ---- parsing ----
    def parse_file(self, path):
        version = None
        current = None
        with open(path, encoding='utf-8') as f:
            for n, raw in enumerate(f, 1):
                where = '%s:%d' % (path, n)
                line = raw.split('#', 1)[0].rstrip()
                if not line.strip():
                    continue
                if line[0] in ' \t':
                    if current is None:
                        raise DescError('%s: item line outside a record' % where)
                    current.items.append(self.parse_item(line.strip(), where))
                    continue
                current = None
                words = line.split()
                head = words[0]
                if head == 'format':
                    version = int(words[1])
                    if version not in (2018, 2011):
                        raise DescError('%s: unknown format %s' % (where, words[1]))
                    continue
                if head == 'model' and len(words) in (2, 4):
                    self.add_model(words[1], words[3] if len(words) == 4 else 'VxBmObject', where)
                    continue
                if head == 'common':
                    idx = int(words[1])
                    if len(words) == 4 and words[2] == 'value':
                        self.common[idx] = ('value', words[3])
                        self.values[words[3]] = True
                    elif len(words) == 3:
                        self.common[idx] = ('type', words[2])
                        self.note_type(words[2], where)
                    else:
                        raise DescError('%s: bad common line' % where)
                    continue
                if version is None:
                    raise DescError('%s: no "format" line before this one' % where)
                if head == 'index':
                    idx, kind = int(words[1]), words[2]
                    if kind == 'model':
                        parent = words[5] if len(words) >= 6 and words[4] == ':' else 'VxBmObject'
                        self.index[version][idx] = ('model', words[3], parent)
                        self.add_model(words[3], parent, where)
                    elif kind == 'value':
                        self.index[version][idx] = ('value', words[3], None)
                        self.values[words[3]] = True
                    elif kind == 'type':
                        self.index[version][idx] = ('type', words[3], None)
                        self.note_type(words[3], where)
                    else:
                        raise DescError('%s: unknown index kind %s' % (where, kind))
                    continue
                if head in ('class', 'value', 'pair'):
                    rec = Record(head, version, int(words[1]), where)
                    rest = words[2:]
                    if head in ('class', 'value'):
                        rec.name = rest.pop(0)
                    while rest:
                        w = rest.pop(0)
                        if w == 'base':
                            b = rest.pop(0)
                            rec.base = ('common', int(b[7:])) if b.startswith('common:') else ('class', int(b))
                        elif w == 'notify':
                            rec.notify = True
                        elif w == 'storage':
                            rec.storage = int(rest.pop(0))
                        elif w == 'lookup':
                            rec.lookup = rest.pop(0)
                        elif w == 'facade' and head == 'class':
                            rec.facade = True
                        elif w == 'queued' and head == 'pair':
                            rec.queued = True
                        elif w == 'type' and head == 'pair':
                            rec.type = rest.pop(0)
                            self.note_type(rec.type, where)
                        else:
                            raise DescError('%s: unknown word %r in a %s header' % (where, w, head))
                    if rec.index in self.records[version]:
                        raise DescError('%s: class %d described twice (also %s)' %
                                        (where, rec.index, self.records[version][rec.index].where))
                    self.records[version][rec.index] = rec
                    current = rec
                    continue
                raise DescError('%s: unknown line %r' % (where, line))

    HOST_TYPES = {'VxBmObjectId', 'VxBmObject', 'VxBmCondInt16', 'VxBmExternalResourceTypeId', 'VxBmDatabase'}

    def note_type(self, t, where):
        """Declares the model classes and value structs a type names."""
        for m in re.finditer(r'VxSmartPtr<(\w+)>', t):
            if m.group(1) not in self.models and m.group(1) not in self.HOST_TYPES:
                self.add_model(m.group(1), 'VxBmObject', where)
        for m in re.finditer(r'(?<![\w:])(VxBm\w+)(?!\w|::)', t):
            n = m.group(1)
            if n not in self.models and n not in self.values and n not in self.HOST_TYPES:
                if not re.search(r'VxSmartPtr<%s>' % n, t):
                    self.values[n] = True

    def add_model(self, name, parent, where):
        old = self.models.get(name)
        if old is not None and old != parent and parent != 'VxBmObject':
            if old == 'VxBmObject':
                self.models[name] = parent
                return
            raise DescError('%s: %s has parent %s and %s' % (where, name, old, parent))
        if old is None:
            self.models[name] = parent

    def parse_item(self, text, where):
        words = text.split()
        form = words[0]
        rest = words[1:]
        if not rest:
            raise DescError('%s: item without destination' % where)
        dest = rest.pop(0)
        arg = None
        if dest in ('deferred', 'document', 'storage', 'storage-deferred'):
            if not rest:
                raise DescError('%s: %s without member name' % (where, dest))
            arg = rest.pop(0)
            if dest != 'storage' and dest != 'storage-deferred':
                if not (arg.startswith('"') and arg.endswith('"')):
                    raise DescError('%s: member name must be quoted' % where)
            arg = arg.strip('"')
        opts = {}
        while rest:
            w = rest.pop(0)
            if w in ('via', 'as', 'also'):
                opts[w] = rest.pop(0)
            elif w in ('resolve', 'flag'):
                opts[w] = True
            else:
                raise DescError('%s: unknown option %r' % (where, w))
        if 'via' in opts and opts['via'] not in CONVERTERS and not re.fullmatch(r'enum:[\w:]+', opts['via']):
            raise DescError('%s: unknown converter %s' % (where, opts['via']))
        return Item(form, dest, arg, opts, where)

    def parse_ranged(self, path):
        text = open(path, encoding='utf-8').read()
        for m in re.finditer(r'^VX_RANGED_READER\((\w+),\s*(.+)\)\s*$', text, re.M):
            self.ranged[m.group(1)] = m.group(2).strip()

    # ---- types and policies ----
    def class_entry(self, version, idx, where):
        e = self.index[version].get(idx)
        if e is None:
            raise DescError('%s: class %d of format %d is not in the class list' % (where, idx, version))
        return e

    def stored_object(self, form):
        """A shared record held by a smart pointer: stored as an object variant, like class:N."""
        m = re.fullmatch(r'common:(\d+)', form)
        return bool(m) and int(m.group(1)) in self.common and self.common[int(m.group(1))][1].startswith('VxSmartPtr<')

    def class_type(self, version, idx, where):
        kind, name, _ = self.class_entry(version, idx, where)
        if kind == 'model':
            return 'VxSmartPtr<%s>' % name
        return name

    def record_type(self, rec):
        if rec.kind == 'class':
            return 'VxSmartPtr<%s>' % rec.name
        if rec.kind == 'value':
            return rec.name
        if rec.type:
            return rec.type
        a, b = (self.policy(rec.version, it.form, it.where)[1] for it in rec.items)
        return 'std::pair<%s, %s>' % (a, b)

    def policy(self, version, form, where, depth=0):
        """(policy C++ type, value C++ type, min bytes)"""
        if form in PRIM:
            r, mn, t = PRIM[form]
            return 'rk::Prim<%s, %d>' % (r, mn), t, mn
        if form in RANGED_ALIAS or form.startswith('vr:'):
            name = RANGED_ALIAS.get(form) or form[3:]
            if name not in self.ranged:
                raise DescError('%s: unknown version-ranged reader %s' % (where, name))
            return 'rk::Ranged<%s>' % name, self.ranged[name], 2
        m = re.fullmatch(r'(class|pair):(\d+)', form)
        if m:
            idx = int(m.group(2))
            rec = self.records[version].get(idx)
            t = self.record_type(rec) if rec is not None and m.group(1) == 'pair' else self.class_type(version, idx, where)
            if rec is None:
                return 'rk::Missing<%s, %d, %d, rk::names::k%d_%d>' % (t, idx, version, version, idx), t, 0
            return 'rk::Rec<%s, %d, %s, %d>' % (IDX[version], idx, t, self.min_bytes(rec, depth + 1)), t, 0
        m = re.fullmatch(r'(common|cpair):(\d+)', form)
        if m:
            idx = int(m.group(2))
            if idx not in self.common:
                raise DescError('%s: common class %d has no "common" line' % (where, idx))
            t = self.common[idx][1]
            return 'rk::Common<%d, %s>' % (idx, t), t, 5
        m = re.fullmatch(r'poly:(\d+)', form)
        if m:
            return 'rk::Poly<%s>' % m.group(1), 'VxSmartPtr<VxBmObject>', 5
        m = re.fullmatch(r'(array|fixed)(\d*)\((.+)\)', form)
        if m:
            p, t, mn = self.policy(version, m.group(3), where, depth)
            if m.group(1) == 'fixed':
                k = int(m.group(2))
                return 'rk::Fixed<%s, %d>' % (p, k), 'typename %s::type' % ('rk::Fixed<%s, %d>' % (p, k)), k * mn
            if m.group(2):
                k = int(m.group(2))
                pol = 'rk::Array<%s, %d>' % (p, k)
                return pol, '%s::type' % pol, k * mn
            pol = 'rk::Array<%s>' % p
            return pol, '%s::type' % pol, 5
        m = re.fullmatch(r'(map|set)\((.+)\)', form)
        if m:
            p, t, mn = self.policy(version, m.group(2), where, depth)
            pol = 'rk::%s<%s>' % ('Map' if m.group(1) == 'map' else 'Set', p)
            return pol, '%s::type' % pol, 5
        raise DescError('%s: unknown item %r' % (where, form))

    def min_bytes(self, rec, depth=0):
        if depth > 8:
            return 0
        total = 0
        if rec.base:
            if rec.base[0] == 'common':
                total += 5
            elif rec.base[1] in self.records[rec.version]:
                total += self.min_bytes(self.records[rec.version][rec.base[1]], depth + 1)
        for it in rec.items:
            if it.form == 'cond16':
                total += 3  # a tag and an empty kind
            elif it.form in DEFERRED_ITEMS:
                total += 5
            elif it.form in DOC_ITEMS:
                total += 5
            elif it.form == 'array(cond16)':
                total += 5
            elif fixed_deferred(it.form) is not None:
                total += 3 * fixed_deferred(it.form)
            else:
                total += self.policy(rec.version, it.form, it.where, depth)[2]
        return total

    def queued_map(self, version, form):
        """Whether a map's entries are read by a queued pair reader (a deferred map)."""
        m = re.fullmatch(r'map\(pair:(\d+)\)', form)
        rec = self.records[version].get(int(m.group(1))) if m else None
        return rec is not None and rec.kind == 'pair' and rec.queued

    # ---- checks ----
    def check(self):
        for version, recs in self.records.items():
            for idx, rec in recs.items():
                if rec.kind in ('class', 'value'):
                    e = self.class_entry(version, idx, rec.where)
                    want = 'model' if rec.kind == 'class' else 'value'
                    if e[0] != want or e[1] != rec.name:
                        raise DescError('%s: class list says %s %s for class %d' % (rec.where, e[0], e[1], idx))
                if rec.kind == 'pair' and len(rec.items) != 2:
                    raise DescError('%s: a pair has two items' % rec.where)
                if rec.base and rec.base[0] == 'class':
                    self.class_entry(version, rec.base[1], rec.where)
                for it in rec.items:
                    deferred_dest = it.dest in ('deferred', 'storage-deferred')
                    if fixed_deferred(it.form) is not None:
                        if it.dest != 'deferred':
                            raise DescError('%s: %s goes to a deferred member' % (it.where, it.form))
                        continue
                    if 'also' in it.opts and not (it.dest.startswith('set') and it.opts['also'].startswith('set')):
                        raise DescError('%s: "also" hands the value to a second setter' % it.where)
                    if it.form in DEFERRED_ITEMS or it.form == 'array(cond16)':
                        if not deferred_dest and not (rec.kind == 'pair' and rec.queued):
                            raise DescError('%s: %s goes to a deferred member' % (it.where, it.form))
                        continue
                    if it.form in DOC_ITEMS:
                        if it.dest != 'document':
                            raise DescError('%s: a document reference goes to a document member' % it.where)
                        continue
                    if it.dest == 'deferred' and self.queued_map(version, it.form):
                        if not it.opts.get('resolve'):
                            raise DescError('%s: a deferred map resolves its member' % it.where)
                        continue
                    if it.dest in ('deferred', 'storage-deferred', 'document'):
                        raise DescError('%s: %s cannot be deferred' % (it.where, it.form))
                    if rec.kind == 'pair' and it.dest not in ('first', 'second'):
                        raise DescError('%s: pair items go to first and second' % it.where)
                    if rec.kind != 'pair' and it.dest in ('first', 'second'):
                        raise DescError('%s: only pairs have first and second' % it.where)
                    if it.dest in ('storage', 'storage-deferred') and rec.storage is None:
                        raise DescError('%s: unused storage without a storage key' % it.where)
                    if 'as' in it.opts:
                        if it.dest != 'storage' or not re.fullmatch(STORED_FORMS.get(it.opts['as'], '-'), it.form):
                            raise DescError('%s: "as %s" stores %s in unused storage' % (
                                it.where, it.opts['as'], STORED_ARRAYS.get(it.opts['as'], 'nothing')))
                    elif it.dest == 'storage' and not (it.form in PRIM or it.form in RANGED_ALIAS or
                                                        it.form.startswith('vr:') or
                                                        re.fullmatch(r'class:\d+', it.form) or
                                                        self.stored_object(it.form)):
                        raise DescError('%s: unused storage of %s is not supported yet' % (it.where, it.form))
                    self.policy(version, it.form, it.where)


# ---------------------------------------------------------------- writers

WRITTEN = set()


def write_if_changed(path, text):
    WRITTEN.add(os.path.abspath(path))
    if os.path.exists(path) and open(path, encoding='utf-8').read() == text:
        return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def cstr(s):
    return '"%s"' % s.replace('\\', '\\\\').replace('"', '\\"')


def param(t):
    """A setter's parameter: pointers (class descriptions) by value, the rest by const reference."""
    return '%s v' % t if t.endswith('*') else 'const %s& v' % t


def chunks(seq, n):
    seq = list(seq)
    return [seq[i:i + n] for i in range(0, len(seq), n)] or [[]]


def balanced_chunks(seq, weight, count):
    seq = list(seq)
    total = sum(weight(x) for x in seq)
    units, unit, acc = [], [], 0
    for x in seq:
        unit.append(x)
        acc += weight(x)
        if acc * count >= total * (len(units) + 1) and len(units) < count - 1:
            units.append(unit)
            unit = []
    units.append(unit)
    return units


HEADER = '// Generated by tools/recgen/recgen.py from the record descriptions. Do not edit.\n'


class Gen:
    def __init__(self, model, out):
        self.m, self.out = model, out

    def setter_types(self):
        """{owner: {setter: [types]}} for impl classes and value structs."""
        res = {}
        for version, recs in sorted(self.m.records.items()):
            for idx, rec in sorted(recs.items()):
                if rec.kind == 'pair':
                    continue
                owner = rec.name
                for it in rec.items:
                    if not it.dest.startswith('set'):
                        continue
                    if 'via' in it.opts:
                        t = converter_types(it.opts['via'])[1]
                    else:
                        t = self.m.policy(version, it.form, it.where)[1]
                    for setter in [it.dest] + ([it.opts['also']] if 'also' in it.opts else []):
                        lst = res.setdefault(owner, OrderedDict()).setdefault(setter, [])
                        if t not in lst:
                            lst.append(t)
        return res

    def sorted_models(self):
        done, out = set(['VxBmObject']), []
        models = self.m.models

        def visit(name, stack=()):
            if name in done:
                return
            if name in stack:
                raise DescError('class %s is its own ancestor' % name)
            parent = models.get(name, 'VxBmObject')
            if parent not in models and parent != 'VxBmObject':
                raise DescError('parent %s of %s is not a model class' % (parent, name))
            visit(parent, stack + (name,))
            done.add(name)
            out.append(name)
        for name in models:
            if name != 'VxBmObject':
                visit(name)
        return out

    def sorted_values(self, setters):
        """Value structs, each after the structs its setter types name."""
        names = list(self.m.values)
        known = set(names)
        uses = {}
        for n in names:
            words = set(re.findall(r'\w+', ' '.join(t for ts in setters.get(n, {}).values() for t in ts)))
            uses[n] = (words & known) - {n}
        done, out = set(), []

        def visit(name, stack=()):
            if name in done or name in stack:
                return
            for o in sorted(uses[name], key=names.index):
                visit(o, stack + (name,))
            done.add(name)
            out.append(name)
        for n in names:
            visit(n)
        return out

    def storage_classes(self):
        res = OrderedDict()  # (version, key) -> (name, members)
        for version, recs in sorted(self.m.records.items()):
            for idx, rec in sorted(recs.items()):
                if rec.storage is None:
                    continue
                name = 'VxBmUnusedStorage%d_%d' % (version, rec.storage)
                members = res.setdefault((version, rec.storage), (name, []))[1]
                for it in rec.items:
                    if it.dest in ('storage', 'storage-deferred') and it.arg not in members:
                        members.append(it.arg)
        return res

    def deferred_members(self):
        res = OrderedDict()  # class -> names
        for version, recs in sorted(self.m.records.items()):
            for idx, rec in sorted(recs.items()):
                if rec.kind != 'class':
                    continue
                owner = rec.lookup or rec.name
                for it in rec.items:
                    if it.dest in ('deferred', 'document'):
                        lst = res.setdefault(owner, [])
                        if it.arg not in lst:
                            lst.append(it.arg)
        return res

    # ---- the model library ----
    def model(self):
        m = self.m
        setters = self.setter_types()
        models = self.sorted_models()
        storages = self.storage_classes()
        facades = {r.name for recs in m.records.values() for r in recs.values() if r.kind == 'class' and r.facade}
        L = [HEADER, '#pragma once\n\n#include <memory>\n#include <vector>\n\n#include "readerkit/common.h"\n',
             '#include "readerkit/items.h"\n#include "vx/color.h"\n#include "vx/object.h"\n#include "vx/value.h"\n\n']
        L.append('// Model classes.\n')
        for name in models:
            L.append('class %s;\nclass %sInternalImpl;\n' % (name, name))
        for name in m.values:
            L.append('class %s;\n' % name)
        enums = sorted({it.opts['via'][5:] for recs in m.records.values() for r in recs.values()
                        for it in r.items if it.opts.get('via', '').startswith('enum:')})
        for e in enums:
            if e == 'VxBm::ParamStorageType::Enum':
                continue  # declared with its reader
            ns, _, tail = e.rpartition('::')
            L.append('namespace %s {\nenum %s : int {};\n}\n' % (ns, tail))
        L.append('\nnamespace rk::names {\n')
        for version in (2018, 2011):
            for idx, (kind, name, _) in sorted(m.index[version].items()):
                L.append('inline constexpr char k%d_%d[] = %s;\n' % (version, idx, cstr(name)))
        L.append('}  // namespace rk::names\n\n')
        L.append('#include "model_ranged.h"\n\n')
        # Value structs come first: a map of them in a setter type needs them whole.
        L.append('// Value structs: their own setters record what they receive.\n')
        for name in self.sorted_values(setters):
            L.append('class VX_EXPORT %s {\n public:\n' % name)
            for setter, types in setters.get(name, {}).items():
                if len(types) == 1:
                    L.append('  Vnx::ErrorStatus %s(%s);\n' % (setter, param(types[0])))
                else:
                    L.append('  template <class T>\n  Vnx::ErrorStatus %s(const T& v) { return set(%s, rk::valueOf(v)); }\n'
                             % (setter, cstr(setter)))
            L.append('  vx::Value vxValue() const {\n    vx::Value v;\n    v.kind = vx::Value::Kind::Struct;\n'
                     '    v.s = %s;\n    v.items = m_fields;\n    return v;\n  }\n'
                     '  friend bool operator<(const %s& a, const %s& b) { return rk::lessValues(a.m_fields, b.m_fields); }\n'
                     '  friend bool operator==(const %s& a, const %s& b) { return a.m_fields == b.m_fields; }\n\n'
                     ' private:\n  Vnx::ErrorStatus set(const char* setter, vx::Value v) {\n'
                     '    m_fields.push_back(vx::Value::array({vx::Value::string(setter), std::move(v)}));\n'
                     '    return Vnx::eOk;\n  }\n  std::vector<vx::Value> m_fields;\n};\n\n'
                     % (cstr(name), name, name, name, name))
        for name in models:
            parent = m.models.get(name, 'VxBmObject')
            L.append('class VX_EXPORT %s : public %s {\n public:\n  static VxTfClass* desc();\n  static VxRxObject* construct();\n\n'
                     ' protected:\n  explicit %s(VxTfClass* cls) : %s(cls) {}\n};\n' % (name, parent, name, parent))
            impl_parent = parent + 'InternalImpl'
            L.append('class VX_EXPORT %sInternalImpl : public %s {\n public:\n  using %s::%s;\n'
                     '  static %sInternalImpl* getInternalImpl(const VxSmartPtr<%s>& p);\n'
                     % (name, impl_parent, impl_parent, impl_parent, name, name))
            if name in facades:
                L.append('  static VxRxObject* createFacadeObject();\n')
            for setter, types in setters.get(name, {}).items():
                if len(types) == 1:
                    L.append('  void %s(%s);\n' % (setter, param(types[0])))
                else:
                    L.append('  template <class T>\n  void %s(const T& v) { record(%s, rk::valueOf(v)); }\n'
                             % (setter, cstr(setter)))
            L.append('};\n\n')
        for (version, key), (name, members) in storages.items():
            L.append('// Unused storage %d of format %d.\nclass VX_EXPORT %s : public VxBmObject {\n public:\n'
                     '  static VxTfClass* desc();\n  static VxRxObject* construct();\n\n protected:\n'
                     '  explicit %s(VxTfClass* cls) : VxBmObject(cls) {}\n};\n\n' % (key, version, name, name))
        setter_defs = {}
        for owner, ss in setters.items():
            is_value = owner in m.values
            for setter, types in ss.items():
                if len(types) != 1:
                    continue
                if is_value:
                    d = ('Vnx::ErrorStatus %s::%s(%s) { return set(%s, rk::valueOf(v)); }\n'
                         % (owner, setter, param(types[0]), cstr(setter)))
                else:
                    d = ('void %sInternalImpl::%s(%s) { record(%s, rk::valueOf(v)); }\n'
                         % (owner, setter, param(types[0]), cstr(setter)))
                setter_defs.setdefault(owner, []).append(d)
        write_if_changed(os.path.join(self.out, 'model.h'), ''.join(L))

        deferred = self.deferred_members()
        # Units balanced by the setters they define (the costly part to
        # compile), so that a parallel build spreads them evenly.
        units = balanced_chunks(models, lambda name: 200 + sum(len(d) for d in setter_defs.get(name, [])), 8)
        for n, unit in enumerate(units):
            L = [HEADER, '#include "model.h"\n\n']
            for name in unit:
                parent = m.models.get(name, 'VxBmObject')
                members = ''.join('  d->addMember(%s);\n' % cstr(x) for x in deferred.get(name, []))
                L.append('VxTfClass* %s::desc() {\n  static VxTfClass* d = [] {\n'
                         '    VxTfClass* d = vx::defineModelClass(%s, %s::desc(), &%s::construct);\n%s    return d;\n  }();\n'
                         '  return d;\n}\n' % (name, cstr(name), parent, name, members.replace('  d->', '    d->')))
                L.extend(setter_defs.get(name, []))
                L.append('%sInternalImpl* %sInternalImpl::getInternalImpl(const VxSmartPtr<%s>& p) {\n'
                         '  return static_cast<%sInternalImpl*>(p->internalImpl());\n}\n' % (name, name, name, name))
                if name in facades:
                    L.append('VxRxObject* %sInternalImpl::createFacadeObject() { return %s::desc()->create(); }\n'
                             % (name, name))
                L.append('VxRxObject* %s::construct() {\n  auto* o = new %s(desc());\n'
                         '  o->setInternalImpl(std::make_unique<%sInternalImpl>(o));\n  return o;\n}\n\n'
                         % (name, name, name))
            write_if_changed(os.path.join(self.out, 'model_%d.cpp' % n), ''.join(L))
        L = [HEADER, '#include "model.h"\n#include "vx/module.h"\n\n']
        for name in m.values:
            L.extend(setter_defs.get(name, []))
        for (version, key), (name, members) in storages.items():
            adds = ''.join('    d->addMember(%s);\n' % cstr(x) for x in members)
            L.append('VxTfClass* %s::desc() {\n  static VxTfClass* d = [] {\n'
                     '    VxTfClass* d = vx::defineModelClass(%s, VxBmObject::desc(), &%s::construct);\n%s'
                     '    return d;\n  }();\n  return d;\n}\n'
                     'VxRxObject* %s::construct() { return new %s(desc()); }\n\n'
                     % (name, cstr(name), name, adds, name, name))
        L.append('namespace {\nvoid defineAll() {\n')
        for n in range(len(units)):
            pass
        for name in models:
            L.append('  %s::desc();\n' % name)
        for (version, key), (name, members) in storages.items():
            L.append('  %s::desc();\n' % name)
        for version in (2018, 2011):
            L.append('  {\n    vx::VersionClasses v;\n')
            for idx, (kind, name, _) in sorted(m.index[version].items()):
                if kind == 'model':
                    L.append('    v.classes[%d] = %s;\n' % (idx, cstr(name)))
            for (ver, key), (name, members) in storages.items():
                if ver == version:
                    L.append('    v.storages[%d] = %s;\n' % (key, cstr(name)))
            L.append('    vx::defineVersionClasses(%d, std::move(v));\n  }\n' % version)
        L.append('}\nconst int g_defined = (defineAll(), 0);\n}  // namespace\n\n'
                 'namespace vx {\nvoid defineModelClasses() { (void)g_defined; }\n}  // namespace vx\n')
        write_if_changed(os.path.join(self.out, 'versions.cpp'), ''.join(L))
        self.samples(len(units))

    # ---- samples ----
    def sample_item(self, rec, it, target):
        """C++ statements writing one sample item; `target` is 'o' (object), 'v' (value) or pair member."""
        v = rec.version
        if it.form in DEFERRED_ITEMS or it.form == 'array(cond16)':
            if it.form == 'array(cond16)':
                body = ('    w.writeCount(2);\n'
                        '    for (int i = 0; i < 2; ++i) g.queue.push_back({%s, %s, %s, rk::Cond16Item::sample(w, g)});\n')
            else:
                pol = 'rk::Cond16Item' if it.form == 'cond16' else 'rk::StaticIntItem'
                body = '    g.queue.push_back({%%s, %%s, %%s, %s::sample(w, g)});\n' % pol
            if target == 'pair':
                owner, member, pe = '""', '""', '1'
            elif it.dest == 'storage-deferred':
                owner, member, pe = '"VxBmUnusedStorage%d_%d"' % (v, rec.storage), cstr(it.arg), '-1'
            else:
                owner, member, pe = 'o.name', cstr(it.arg), '-1'
            s = '  {\n' + body % (owner, member, pe)
            if it.opts.get('resolve'):
                s += '    ++g.resolves;\n'
            return s + '  }\n'
        if it.form in DOC_ITEMS:
            return '  %s::write(w, g.next());\n  ++g.resolves;\n' % DOC_ITEMS[it.form]
        if fixed_deferred(it.form) is not None:
            # K values with no count before them, all through one disposition.
            s = ('  for (int i = 0; i < %d; ++i) g.queue.push_back({o.name, %s, -1, rk::Cond16Item::sample(w, g)});\n'
                 % (fixed_deferred(it.form), cstr(it.arg)))
            return s + ('  ++g.resolves;\n' if it.opts.get('resolve') else '')
        pol, t, _ = self.m.policy(v, it.form, it.where)
        if it.dest == 'deferred':
            # A deferred map: its pair reader queues the entries; one resolve follows.
            return '  (void)%s::sample(w, g);\n  ++g.resolves;\n' % pol
        if it.dest == 'drop':
            return '  (void)%s::sample(w, g);\n' % pol
        if 'also' in it.opts and target == 'o':
            return ('  {\n    vx::Value x = %s::sample(w, g);\n    o.call(%s, x);\n    o.call(%s, x);\n  }\n'
                    % (pol, cstr(it.dest), cstr(it.opts['also'])))
        if it.dest == 'storage' and 'as' in it.opts:
            # The stored variant holds one item variant per item read.
            return ('  {\n    vx::Value x = %s::sample(w, g);\n    x.kind = vx::Value::Kind::Variant;\n'
                    '    x.code = %s;\n    o.stored(%s, std::move(x));\n  }\n' % (pol, it.opts['as'], cstr(it.arg)))
        if it.dest == 'storage' and (it.form.startswith('class:') or self.m.stored_object(it.form)):
            # A nested object, kept as an object variant.
            return '  o.stored(%s, %s::sample(w, g));\n' % (cstr(it.arg), pol)
        if it.dest == 'storage':
            # A plain struct is stored as a blob object, which stands for the struct's value.
            return ('  {\n    auto x = rk::Make<%s>::make(g);\n    %s::write(w, x);\n'
                    '    o.stored(%s, rk::PlainStruct<%s> ? vx::toValue(x) : vx::toValue(rk::toVariant(x)));\n  }\n'
                    % (t, pol.replace('rk::Prim<', '').rsplit(',', 1)[0] if pol.startswith('rk::Prim<')
                       else pol[len('rk::Ranged<'):-1], cstr(it.arg), t))
        if 'via' in it.opts:
            src, _ = converter_types(it.opts['via'])
            if it.form not in PRIM:
                # The converter tells what the setter gets for the sample read.
                name = CONVERTERS[it.opts['via']][2]
                got = '%s::expect(%s::sample(w, g))' % (name, pol)
                if target == 'o':
                    return '  o.call(%s, %s);\n' % (cstr(it.dest), got)
                return '  fields.push_back(vx::Value::array({vx::Value::string(%s), %s}));\n' % (cstr(it.dest), got)
            got = 'vx::toValue(%s)' % converter_expr(it.opts['via'], 'x')
            if target == 'o':
                keep = 'o.call(%s, %s);' % (cstr(it.dest), got)
            else:
                keep = 'fields.push_back(vx::Value::array({vx::Value::string(%s), %s}));' % (cstr(it.dest), got)
            return ('  {\n    auto x = rk::Make<%s>::make(g);\n    %s::write(w, x);\n    %s\n  }\n'
                    % (src, PRIM[it.form][0], keep))
        if target == 'o':
            return '  o.call(%s, %s::sample(w, g));\n' % (cstr(it.dest), pol)
        if target == 'v':
            return ('  fields.push_back(vx::Value::array({vx::Value::string(%s), %s::sample(w, g)}));\n'
                    % (cstr(it.dest), pol))
        raise AssertionError(target)

    def base_storages(self, rec):
        """The storage keys, other than the record's own, of its chain of base parts."""
        keys, seen = set(), set()
        base = rec.base
        while base and base[0] == 'class' and base[1] not in seen:
            seen.add(base[1])
            b = self.m.records[rec.version].get(base[1])
            if b is None:
                break
            if b.storage is not None and b.storage != rec.storage:
                keys.add(b.storage)
            base = b.base
        return keys

    def sample_fn(self, rec):
        v, n = rec.version, rec.index
        L = []
        if rec.kind == 'class':
            L.append('void sample_%d_%d(rk::SampleGen& g, vx::StreamWriter& w, rk::ObjectExpect& o) {\n' % (v, n))
            # A class with its own storage object fetches it before its base
            # part does: its members come first in the object's storages.
            own_first = rec.storage is not None and self.base_storages(rec)
            if own_first:
                L.append('  const std::size_t baseFrom = o.storage.size();\n')
            if rec.base:
                if rec.base[0] == 'common':
                    L.append('  rk::writeCommonHeader(w, %d);\n' % rec.base[1])
                else:
                    L.append('  g.base(g, %d, %d, w, o);\n' % (v, rec.base[1]))
            if own_first:
                L.append('  const std::size_t ownFrom = o.storage.size();\n')
            for it in rec.items:
                L.append(self.sample_item(rec, it, 'o'))
            if own_first:
                L.append('  std::rotate(o.storage.begin() + baseFrom, o.storage.begin() + ownFrom, o.storage.end());\n')
            L.append('}\n')
        elif rec.kind == 'value':
            L.append('vx::Value sample_%d_%d(rk::SampleGen& g, vx::StreamWriter& w) {\n'
                     '  std::vector<vx::Value> fields;\n' % (v, n))
            for it in rec.items:
                L.append(self.sample_item(rec, it, 'v'))
            L.append('  vx::Value s;\n  s.kind = vx::Value::Kind::Struct;\n  s.s = %s;\n  s.items = std::move(fields);\n'
                     '  return s;\n}\n' % cstr(rec.name))
        else:
            t = self.m.record_type(rec)
            L.append('vx::Value sample_%d_%d(rk::SampleGen& g, vx::StreamWriter& w) {\n' % (v, n))
            if rec.queued:
                for k, it in enumerate(rec.items):
                    if it.form == 'array(cond16)':
                        L.append('  w.writeCount(2);\n  for (int i = 0; i < 2; ++i) '
                                 'g.queue.push_back({"", "", 1, rk::Cond16Item::sample(w, g)});\n')
                    else:
                        pol, mt, _ = self.m.policy(v, it.form, it.where)
                        L.append('  {\n    vx::Value x = %s::sample(w, g);\n'
                                 '    g.queue.push_back({"", "", %d, rk::queuedExpect<%s>(std::move(x))});\n  }\n'
                                 % (pol, k, mt))
                L.append('  return rk::valueOf(%s{});\n}\n' % t)
            else:
                pols = [self.m.policy(v, it.form, it.where)[0] for it in rec.items]
                L.append('  vx::Value a = %s::sample(w, g);\n  vx::Value b = %s::sample(w, g);\n'
                         '  return vx::Value::array({std::move(a), std::move(b)});\n}\n' % tuple(pols))
        return ''.join(L)

    def samples(self, _units):
        m = self.m
        recs = [r for v in (2018, 2011) for _, r in sorted(m.records[v].items())]
        units = chunks(recs, CHUNK * 2)
        for n, unit in enumerate(units):
            L = [HEADER, '#include "model.h"\n#include "vx/samples.h"\n%s\nnamespace vx::samples {\n'
                 % converter_includes(unit)]
            for rec in unit:
                L.append(self.sample_fn(rec))
            L.append('}  // namespace vx::samples\n')
            write_if_changed(os.path.join(self.out, 'samples_%d.cpp' % n), ''.join(L))
        L = [HEADER, '#include "model.h"\n#include "vx/samples.h"\n\nnamespace vx::samples {\n']
        for rec in recs:
            if rec.kind == 'class':
                L.append('void sample_%d_%d(rk::SampleGen&, vx::StreamWriter&, rk::ObjectExpect&);\n' % (rec.version, rec.index))
            else:
                L.append('vx::Value sample_%d_%d(rk::SampleGen&, vx::StreamWriter&);\n' % (rec.version, rec.index))
        L.append('\nconst std::vector<Entry>& entries() {\n  static const std::vector<Entry> e = {\n')
        for rec in recs:
            kind = {'class': 'Entry::Model', 'value': 'Entry::Value', 'pair': 'Entry::Pair'}[rec.kind]
            name = rec.name or ''
            if rec.kind == 'class':
                L.append('      {%d, %d, %s, %s, %s, &sample_%d_%d, nullptr},\n'
                         % (rec.version, rec.index, kind, cstr(name), 'true' if rec.notify else 'false',
                            rec.version, rec.index))
            else:
                L.append('      {%d, %d, %s, %s, false, nullptr, &sample_%d_%d},\n'
                         % (rec.version, rec.index, kind, cstr(name), rec.version, rec.index))
        L.append('  };\n  return e;\n}\n}  // namespace vx::samples\n')
        write_if_changed(os.path.join(self.out, 'samples_table.cpp'), ''.join(L))

    # ---- the readers ----
    def reader_decl(self, rec):
        t = self.m.record_type(rec)
        return ('template <>\nclass CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>\n'
                '    : public VxBmContextualReader<%s, VxBmExDynamicTypeReadingContext> {\n public:\n'
                '  explicit CustomDirectReader(const VxBmExDynamicTypeReadingContext& c)\n'
                '      : VxBmContextualReader<%s, VxBmExDynamicTypeReadingContext>(c) {}\n'
                '  %s read(VxStreamBuf* b) const override;\n};\n'
                % (IDX[rec.version], IDX[rec.version], rec.index, t, t, t, t))

    def read_item(self, rec, it, target):
        v = rec.version
        lookup = '%s::desc()' % (rec.lookup or rec.name) if rec.kind == 'class' else None
        if it.form in DEFERRED_ITEMS or it.form == 'array(cond16)':
            kind = DEFERRED_ITEMS.get(it.form, 'rk::Deferred::List')
            resolve = 'true' if it.opts.get('resolve') else 'false'
            if it.dest == 'storage-deferred':
                return '    rk::storageDeferred(f, %s, %s, %s);\n' % (cstr(it.arg), kind, resolve)
            return ('    { static const VxString name(%s); rk::deferred(f, %s, name, %s, %s%s); }\n'
                    % (cstr(it.arg), lookup, kind, resolve, ', true' if it.opts.get('flag') else ''))
        if it.form in DOC_ITEMS:
            return ('    { static const VxString name(%s); rk::document<%s>(f, %s, name); }\n'
                    % (cstr(it.arg), DOC_ITEMS[it.form], lookup))
        if fixed_deferred(it.form) is not None:
            # One disposition for all K values, read through the host's list
            # context with the count the record fixes; the list is dropped.
            k = fixed_deferred(it.form)
            return ('    {\n      static const VxString name(%s);\n'
                    '      const rk::Disposition d = rk::memberDisposition(f.result.get(), rk::lookupMember(%s, name));\n'
                    '      DQDependentReaderContext dq{f.ctx.queue(), &d};\n      VxBmCondInt16Reader item(dq);\n'
                    '      VxBmCollectionReaderContext<VxBmCondInt16> lc(item, %d);\n'
                    '      (void)VxBmCollectionReader<std::array<VxBmCondInt16, %d>>(lc, 3).read(f.b);\n%s    }\n'
                    % (cstr(it.arg), lookup, k, k,
                       '      f.ctx.queue()->resolveDispositions(d);\n' if it.opts.get('resolve') else ''))
        pol, t, _ = self.m.policy(v, it.form, it.where)
        if it.dest == 'deferred':
            # A deferred map: its queued pair reader delivers every entry to the
            # queue, the map it returns is dropped, and the member's disposition
            # is resolved once after the last entry, also for an empty map.
            return ('    {\n      static const VxString name(%s);\n'
                    '      const rk::Disposition d = rk::memberDisposition(f.result.get(), rk::lookupMember(%s, name));\n'
                    '      (void)%s::read(f.ctx, b);\n      f.ctx.queue()->resolveDispositions(d);\n    }\n'
                    % (cstr(it.arg), lookup, pol))
        ctx = 'f.ctx' if target == 'f' else 'm_context'
        expr = '%s::read(%s, b)' % (pol, ctx)
        if 'via' in it.opts:
            expr = converter_expr(it.opts['via'], expr)
        if it.dest == 'drop':
            return '    (void)%s;\n' % expr
        if it.dest == 'storage':
            return '    rk::store(f, %s, rk::toVariant(%s));\n' % (cstr(it.arg), expr)
        if target == 'f' and 'also' in it.opts:
            # One value, handed to two setters in this order.
            return ('    {\n      const %s x = %s;\n      f.impl->%s(x);\n      f.impl->%s(x);\n    }\n'
                    % (t, expr, it.dest, it.opts['also']))
        if target == 'f':
            return '    f.impl->%s(%s);\n' % (it.dest, expr)
        return '    value.%s(%s);\n' % (it.dest, expr)

    def reader_def(self, rec):
        v, n = rec.version, rec.index
        t = self.m.record_type(rec)
        head = '%s CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>::read(VxStreamBuf* b) const {\n' % (
            t, IDX[v], IDX[v], n, t)
        L = [head]
        if rec.kind == 'class':
            base = 'nullptr'
            if rec.base:
                bi = rec.base[1]
                if rec.base[0] == 'common':
                    bt = self.m.common[bi][1]
                    base = ('&rk::readBasePart<CustomDirectReader<VxBmSourceClassIdentifier<rk::CommonIndex, '
                            'static_cast<rk::CommonIndex>(%d)>, %s>>' % (bi, bt))
                elif bi in self.m.records[v]:
                    bt = self.m.record_type(self.m.records[v][bi])
                    base = ('&rk::readBasePart<CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>>'
                            % (IDX[v], IDX[v], bi, bt))
                else:
                    base = '&rk::missingBasePart<%d, %d, rk::names::k%d_%d>' % (bi, v, v, bi)
            create = ', &%sInternalImpl::createFacadeObject' % rec.name if rec.facade else ''
            L.append('  static constexpr rk::ModelTraits traits{%s, %s, %d, %d%s};\n'
                     % (base, 'true' if rec.notify else 'false', rec.storage if rec.storage is not None else -1, v,
                        create))
            L.append('  return rk::readModel<%s, %sInternalImpl>(m_context, b, traits, [&](auto& f) {\n'
                     % (rec.name, rec.name))
            for it in rec.items:
                L.append(self.read_item(rec, it, 'f'))
            L.append('  });\n}\n')
        elif rec.kind == 'value':
            L.append('  %s value{};\n' % rec.name)
            for it in rec.items:
                L.append(self.read_item(rec, it, 'v').replace('    value.', '  value.'))
            L.append('  return value;\n}\n')
        else:
            L.append('  %s result{};\n' % t)
            for k, it in enumerate(rec.items):
                member = 'first' if k == 0 else 'second'
                if rec.queued:
                    if it.form == 'array(cond16)':
                        L.append('  {\n    const rk::Disposition d = rk::pairDisposition(1, 0);\n'
                                 '    rk::readDeferred(m_context, b, d, rk::Deferred::List);\n  }\n')
                    else:
                        pol = self.m.policy(v, it.form, it.where)[0]
                        L.append('  rk::queueMember(m_context, %d, rk::toVariant(%s::read(m_context, b)));\n' % (k, pol))
                else:
                    pol = self.m.policy(v, it.form, it.where)[0]
                    L.append('  result.%s = %s::read(m_context, b);\n' % (member, pol))
            L.append('  return result;\n}\n')
        return ''.join(L)

    def readers(self, version):
        recs = [r for _, r in sorted(self.m.records[version].items())]
        L = [HEADER, '#pragma once\n\n#include "model.h"\n\n']
        for rec in recs:
            L.append(self.reader_decl(rec))
        write_if_changed(os.path.join(self.out, 'readers_%d.h' % version), ''.join(L))
        # The described indices with their value types, for the readers-factory generators.
        write_if_changed(os.path.join(self.out, 'readers_%d.txt' % version),
                         ''.join('%d %s\n' % (rec.index, self.m.record_type(rec)) for rec in recs))
        for n, unit in enumerate(chunks(recs, CHUNK)):
            L = [HEADER, '#include "readers_%d.h"\n%s\n' % (version, converter_includes(unit))]
            for rec in unit:
                L.append(self.reader_def(rec))
            write_if_changed(os.path.join(self.out, 'readers_%d_%d.cpp' % (version, n)), ''.join(L))
        # A uniform entry for tests and benchmarks: read one record, its value as recorded.
        L = [HEADER, '#include "readers_%d.h"\n#include "vx/probe.h"\n\nnamespace vx::probe {\n' % version,
             'vx::Value read%d(unsigned index, const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b) {\n'
             '  switch (index) {\n' % version]
        for rec in recs:
            t = self.m.record_type(rec)
            L.append('    case %d: return rk::valueOf(CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>(c).read(b));\n'
                     % (rec.index, IDX[version], IDX[version], rec.index, t))
        L.append('    default: throw VxError(Vnx::eInvalidInput, "class " + std::to_string(index) + " is not described");\n'
                 '  }\n}\n}  // namespace vx::probe\n')
        write_if_changed(os.path.join(self.out, 'probe_%d.cpp' % version), ''.join(L))


def remove_stale_units(out, patterns):
    """Removes numbered units of an earlier run that this run did not write:
    with fewer units, a stale one would define its records a second time."""
    for name in os.listdir(out):
        path = os.path.abspath(os.path.join(out, name))
        if path not in WRITTEN and any(re.fullmatch(p, name) for p in patterns):
            os.remove(path)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--out')
    ap.add_argument('--ranged', action='append', default=[])
    ap.add_argument('--part', choices=['model', 'readers2018', 'readers2011', 'all'], default='all')
    ap.add_argument('--check', action='store_true')
    ap.add_argument('files', nargs='+')
    a = ap.parse_args(argv)
    m = Model()
    try:
        for r in a.ranged:
            m.parse_ranged(r)
        for f in a.files:
            m.parse_file(f)
        m.check()
        if a.check:
            return 0
        os.makedirs(a.out, exist_ok=True)
        g = Gen(m, a.out)
        if a.part in ('model', 'all'):
            g.model()
        units = []
        if a.part in ('model', 'all'):
            units += [r'model_\d+\.cpp', r'samples_\d+\.cpp']
        for v in (2018, 2011):
            if a.part in ('readers%d' % v, 'all'):
                g.readers(v)
                units.append(r'readers_%d_\d+\.cpp' % v)
        remove_stale_units(a.out, units)
    except DescError as e:
        print('recgen: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
