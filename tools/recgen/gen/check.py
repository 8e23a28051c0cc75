"""The checks every description passes before anything is written: the
typed nodes of gen/parse.py against each other and against the class lists,
converters and host readers they name. A fault is a DescError naming the
line that holds it."""
import re

from . import emit_types as T
from . import forms as F
from . import items as I
from .parse import DescError, EnumConverter

# Collections an unused-storage member takes as a typed variant array: the
# code after "as", and the one item form it stores.
STORED_ARRAYS = {'261': 'array(int32)', '269': 'array(id)'}
# Further collections stored as typed arrays (the item forms each code takes).
STORED_FORMS = {
    '257': F.array_of(F.either(F.prim('string'), F.ranged('AStringWrapper201120240Reader'))),
    '258': F.array_of(F.prim('bool')),
    # Unsigned items keep their own variants under the int32 code.
    '261': F.array_of(F.prim('int32', 'uint32')),
    '263': F.array_of(F.prim('double')),
    '265': F.array_of(lambda f: (isinstance(f, F.RecordRef) and not f.pair) or
                      (isinstance(f, F.CommonRef) and not f.pair) or isinstance(f, F.Poly) or
                      F.ranged('Trf201120240Reader')(f)),
    '269': F.array_of(F.ranged('ElementId201120240Reader')),
    '519': F.array_of(F.array_of(F.prim('double'))),
    # An array of id sets: one id array per set, ids ascending.
    '525': F.array_of(F.either(F.array_of(F.ranged('ElementId201120240Reader')),
                               F.ranged('ElementIdSetWrapperClass201120240Reader'))),
    '271': F.either(lambda f: isinstance(f, F.Collection) and f.kind == 'map',
                    F.ranged('ElementIdIndexPairSet201120240Reader')),
}


def converter(m, it):
    """The converter an item names with `via`, None without."""
    name = it.opts.via
    if name is None:
        return None
    if name in m.converters:
        return m.converters[name]
    if re.fullmatch(r'(bool_enum|enum|enum64):[\w:]+', name):
        return EnumConverter(name)
    raise DescError('%s: unknown converter %s' % (it.where, name))


def stored_converter(m, it):
    """(C++ name, header) of the converter that builds the typed array of
    an item kept in unused storage, when its item kind's own does not."""
    if it.dest.kind != 'storage' or it.opts.as_code is None:
        return None
    f = it.form
    if isinstance(f, F.Collection) and f.kind == 'array' and isinstance(f.item, F.Prim):
        entry = m.stored_converters.get((it.opts.as_code, f.item.name))
        return entry[:2] if entry else None
    return None


def enums(m):
    """The host enumerations that setters take (`via enum:E`), but the one
    the stand-in declares with its reader: [(name, underlying type)]. One
    enumeration is taken at one width only."""
    bases = {}
    for recs in m.records.values():
        for r in recs.values():
            for it in r.items:
                e = re.match(r'(bool_enum|enum|enum64):(.+)', it.opts.via or '')
                if not e:
                    continue
                base = 'long long' if e.group(1) == 'enum64' else 'int'
                if bases.setdefault(e.group(2), (base, it.where))[0] != base:
                    raise DescError('%s: %s taken as %s, also as %s (%s)'
                                    % (it.where, e.group(2), base, bases[e.group(2)][0], bases[e.group(2)][1]))
    for _, _, t, _ in m.extra_setters:
        for e in re.findall(r'VxBm::\w+::Enum', t):
            bases.setdefault(e, ('int', None))
    bases.pop('VxBm::ParamStorageType::Enum', None)
    return sorted((name, base) for name, (base, _) in bases.items())


def check_chains(m):
    """A class may not be its own ancestor, and a record not its own base part."""
    for name, (parent, where) in m.given_parents.items():
        seen = [name]
        while parent in m.models and parent != 'VxBmObject':
            if parent == name:
                raise DescError('%s: class %s is its own ancestor (%s)' % (where, name, ' : '.join(seen + [name])))
            if parent in seen:
                break
            seen.append(parent)
            parent = m.models[parent]
    for version, recs in m.records.items():
        for rec in recs.values():
            chain, cur = [rec], rec
            while isinstance(cur.base, I.ClassBase):
                b = m.reading(cur.version, cur.base.index)[2]
                if b is None or b in chain[1:]:
                    break
                chain.append(b)
                if b is rec:
                    raise DescError('%s: class %d is its own base part (%s)'
                                    % (rec.where, rec.index, ' -> '.join(str(r.index) for r in chain)))
                cur = b


def check_form(m, version, form, where):
    """The faults of a form that has a reader of its own (not a deferred
    value or a document): a host reader, class or common class that nothing
    declares, a shared class read as another type than its own."""
    if isinstance(form, F.Ranged):
        if form.reader not in m.ranged:
            raise DescError('%s: unknown version-ranged reader %s' % (where, form.reader))
    elif isinstance(form, F.RecordRef):
        rv, ri, rec = m.reading(version, form.index)
        if rec is None or not form.pair:
            t = T.class_type(m, version, form.index, where)
            if rec is not None and rv != version and T.record_type(m, rec) != t:
                raise DescError('%s: class %d reads %s, its shared format-%d record %d %s' %
                                (where, form.index, t, rv, ri, T.record_type(m, rec)))
    elif isinstance(form, F.CommonRef):
        if form.index not in m.common:
            raise DescError('%s: common class %d has no "common" line' % (where, form.index))
    elif isinstance(form, F.Collection):
        check_form(m, version, form.item, where)


def check(m):
    """Every check of the parsed descriptions `m`; resolves each item's
    converters on the way."""
    for recs in m.records.values():
        for rec in recs.values():
            # (before anything reads the type of a pair)
            if rec.kind == 'pair' and len(rec.items) != 2:
                raise DescError('%s: a pair has two items' % rec.where)
            if rec.kind == 'pair' and not rec.type and any(isinstance(it.form, F.Deferred) for it in rec.items):
                # No reader spells the type of a member read through the queue.
                raise DescError('%s: a pair with a deferred member gives its type ("type T")' % rec.where)
    check_chains(m)
    for recs in m.records.values():
        for rec in recs.values():
            for it in rec.items:
                it.conv = converter(m, it)
                it.stored = stored_converter(m, it)
    enums(m)  # one width per enumeration
    listed = {name for v in m.index.values() for kind, name, _ in v.values() if kind == 'model'}
    for cls, setter, _, where in m.extra_setters:
        if cls not in m.models or not setter.startswith('set'):
            raise DescError('%s: "setter C.setX T" names a setter of a model class' % where)
    for cls, where in m.value_keys:
        if cls not in m.models:
            raise DescError('%s: "value-key C" names a model class' % where)
    for cls, getter, setter, _, where in m.getters:
        if cls not in m.models or not getter.startswith('get') or not setter.startswith('set'):
            raise DescError('%s: "getter C.getX setY" names a getter and a setter of a model class' % where)
    for name, where in m.model_lines:
        if name in listed:
            raise DescError('%s: %s is in a class list, which gives its parent' % (where, name))
    for version, recs in m.records.items():
        for idx, rec in recs.items():
            check_record(m, version, idx, rec)
            for it in rec.items:
                check_item(m, version, rec, it)


def check_record(m, version, idx, rec):
    """The header of a record: its class, base part and lookup class."""
    if rec.kind in ('class', 'value'):
        e = m.class_entry(version, idx, rec.where)
        want = 'model' if rec.kind == 'class' else 'value'
        if e[0] != want or e[1] != rec.name:
            raise DescError('%s: class list says %s %s for class %d' % (rec.where, e[0], e[1], idx))
    if isinstance(rec.base, I.ClassBase):
        m.class_entry(version, rec.base.index, rec.where)
    if isinstance(rec.base, I.RangedBase):
        # A host reader of an object fills the target it is given.
        t = m.ranged.get(rec.base.reader)
        if t is None:
            raise DescError('%s: unknown version-ranged reader %s' % (rec.where, rec.base.reader))
        if rec.kind != 'class' or not re.fullmatch(r'VxSmartPtr<\w+>', t):
            raise DescError('%s: base part read by %s, which reads no model object' % (rec.where, rec.base.reader))
    if rec.lookup and rec.lookup not in m.models:
        raise DescError('%s: the lookup class %s is not a model class' % (rec.where, rec.lookup))
    if isinstance(rec.base, I.CommonBase) and rec.base.index not in m.common:
        raise DescError('%s: common class %d has no "common" line' % (rec.where, rec.base.index))


def check_item(m, version, rec, it):
    """One item line of record `rec`: its form, destination and options
    against each other and against the record."""
    dest, opts, f = it.dest, it.opts, it.form
    member = dest if isinstance(dest, I.Member) else None
    setter = isinstance(dest, I.Setter)
    if member and rec.kind != 'class':
        raise DescError('%s: only class records have %s members' % (it.where, dest))
    if member and member.by_property_name and not re.fullmatch(r'[A-Za-z]\w*', member.name):
        raise DescError('%s: "%s" is no property name' % (it.where, member.name))
    if member and member.in_storage and rec.storage is None:
        raise DescError('%s: unused storage without a storage key' % it.where)
    if isinstance(f, F.Deferred) and f.count not in (None, F.Deferred.COUNTED):
        if dest.kind != 'deferred':
            raise DescError('%s: %s goes to a deferred member' % (it.where, f))
        return
    if opts.itself and not opts.into:
        raise DescError('%s: "itself" names the new object of "into" as the setter\'s owner' % it.where)
    if opts.into or opts.view:
        into = opts.into
        if (not into or into.setter is None or not into.setter.startswith('set') or not opts.view or
                not setter or opts.via or opts.also):
            raise DescError('%s: "into C.setX view V" hands a new C holding the value to a setter' % it.where)
        for c in (into.cls, opts.view):
            if c not in m.models:
                raise DescError('%s: %s is not a model class' % (it.where, c))
    if opts.also and not (setter and opts.also.startswith('set')):
        raise DescError('%s: "also" hands the value to a second setter' % it.where)
    if isinstance(f, F.Deferred):
        # A queued pair hands a list of cond16 values to the queue item by
        # item; no other deferred value has a pair member to go to.
        queued_list = rec.kind == 'pair' and rec.queued and f.value == 'cond16' and f.count == F.Deferred.COUNTED
        if not (member and member.deferred) and not queued_list:
            raise DescError('%s: %s goes to a deferred member' % (it.where, f))
        if queued_list and not isinstance(dest, I.PairMember):
            raise DescError('%s: pair items go to first and second' % it.where)
        return
    if isinstance(f, F.Document):
        if dest.kind != 'document':
            raise DescError('%s: a document reference goes to a document member' % it.where)
        return
    if dest.kind == 'deferred':
        # Read by its own reader and dropped (a queued pair reader hands the
        # entries on itself): the member is bound only by its resolve.
        if not opts.resolve:
            raise DescError('%s: a member read and dropped resolves its disposition' % it.where)
        check_form(m, version, f, it.where)
        return
    if member and member.kind != 'storage':
        raise DescError('%s: %s cannot be deferred' % (it.where, f))
    pair_member = isinstance(dest, I.PairMember)
    if rec.kind == 'pair' and not pair_member:
        raise DescError('%s: pair items go to first and second' % it.where)
    if rec.kind != 'pair' and pair_member:
        raise DescError('%s: only pairs have first and second' % it.where)
    if opts.as_code is not None:
        if dest.kind != 'storage' or not STORED_FORMS.get(opts.as_code, lambda f: False)(f):
            raise DescError('%s: "as %s" stores %s in unused storage' % (
                it.where, opts.as_code, STORED_ARRAYS.get(opts.as_code, 'nothing')))
    elif dest.kind == 'storage' and not (isinstance(f, (F.Prim, F.Ranged)) or
                                         (isinstance(f, F.RecordRef) and not f.pair) or m.stored_object(f)):
        raise DescError('%s: unused storage of %s is not supported yet' % (it.where, f))
    check_form(m, version, f, it.where)
