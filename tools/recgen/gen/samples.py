"""Sample records: for each description, a function that writes a valid
record and says what the reader must deliver (the round-trip test and the
command-line host use them), and the table of them all."""
import os
import re

from . import emit_types as T
from . import items as I
from . import out as o
from . import forms as F

cstr = o.cstr


def sample_item(m, rec, it, target, c, u):
    """Writes to `c` the statements that write one sample item and note what
    the reader must deliver; `target` is 'o' (object), 'v' (value) or pair
    member. What they name goes to `u`."""
    v = rec.version
    f = it.form
    if it.conv:
        u.type(it.conv.spells)

    def deliver(value):
        # What the setter of the item receives.
        if target == 'o':
            c.line('o.call(%s, %s);' % (cstr(it.dest.name), value))
        else:
            c.line('fields.push_back(vx::Value::array({vx::Value::string(%s), %s}));' % (cstr(it.dest.name), value))

    if isinstance(f, F.Deferred) and f.count in (None, F.Deferred.COUNTED):
        pol = 'rk::Cond16Item' if f.value == 'cond16' else 'rk::StaticIntItem'
        if target == 'pair':
            owner, member, pe = '""', '""', '1'
        elif it.dest.kind == 'storage-deferred':
            owner, member, pe = '"VxBmUnusedStorage%d_%d"' % (v, rec.storage), cstr(it.dest.name), '-1'
        else:
            owner, member, pe = 'o.name', cstr(it.dest.name), '-1'
        push = 'g.queue.push_back({%s, %s, %s, %s::sample(w, g)});' % (owner, member, pe, pol)
        with c.block():
            if f.is_list:
                c.line('w.writeCount(2);', 'for (int i = 0; i < 2; ++i) ' + push)
            else:
                c.line(push)
            if it.opts.resolve:
                c.line('++g.resolves;')
        return
    if isinstance(f, F.Document):
        c.line('%s::write(w, g.next());' % f.reader, '++g.resolves;')
        return
    if isinstance(f, F.Deferred):
        # K values with no count before them, all through one disposition.
        c.line('for (int i = 0; i < %d; ++i) g.queue.push_back({o.name, %s, -1, %s::sample(w, g)});'
               % (f.count, cstr(it.dest.name), 'rk::StaticIntItem' if f.value == 'staticint' else 'rk::Cond16Item'))
        if it.opts.resolve:
            c.line('++g.resolves;')
        return
    pol, t, _ = T.policy(m, v, it.form, it.where, uses=u)
    if it.dest.kind == 'deferred':
        # Read and dropped (a queued pair reader queues the entries); one resolve follows.
        c.line('(void)%s::sample(w, g);' % pol, '++g.resolves;')
    elif it.dest.kind == 'drop':
        c.line('(void)%s::sample(w, g);' % pol)
    elif it.opts.into and target == 'o':
        # The setter gets the new helper object, which got the value.
        u.type(it.opts.into.cls)
        with c.block():
            c.line('rk::ObjectExpect h;',
                   'h.name = %s;' % cstr(it.opts.into.cls),
                   'h.call(%s, %s::sample(w, g));' % (cstr(it.opts.into.setter), pol),
                   'o.call(%s, h.shape());' % cstr(it.dest.name))
    elif it.opts.also and target == 'o':
        with c.block():
            c.line('vx::Value x = %s::sample(w, g);' % pol,
                   'o.call(%s, x);' % cstr(it.dest.name),
                   'o.call(%s, x);' % cstr(it.opts.also))
    elif it.dest.kind == 'storage' and it.opts.as_code is not None:
        # The stored variant holds one item variant per item read; an array
        # of arrays (525 ...) holds a typed array per inner array.
        with c.block():
            c.line('vx::Value x = %s::sample(w, g);' % pol,
                   'x.kind = vx::Value::Kind::Variant;',
                   'x.code = %s;' % it.opts.as_code)
            if int(it.opts.as_code) >= 512:
                with c.block('for (vx::Value& y : x.items) {'):
                    c.line('y.kind = vx::Value::Kind::Variant;', 'y.code = %d;' % (int(it.opts.as_code) - 256))
            elif it.opts.as_code == '271' and re.search(r',\s*std::set<VxBmObjectId>>', t):
                # A map whose values are id sets: each set is stored as the typed
                # element-id array a set converts to.
                with c.block('for (vx::Value& y : x.items) {'):
                    c.line('y.items[1].kind = vx::Value::Kind::Variant;', 'y.items[1].code = 269;')
            c.line('o.stored(%s, std::move(x));' % cstr(it.dest.name))
    elif it.dest.kind == 'storage' and it.conv:
        # The converter tells what the storage member gets for the sample read.
        c.line('o.stored(%s, %s::expect(%s::sample(w, g)));' % (cstr(it.dest.name), it.conv.cxx, pol))
    elif it.dest.kind == 'storage' and ((isinstance(f, F.RecordRef) and not f.pair) or m.stored_object(f)):
        # A nested object, kept as an object variant.
        c.line('o.stored(%s, %s::sample(w, g));' % (cstr(it.dest.name), pol))
    elif it.dest.kind == 'storage':
        # A plain struct is stored as a blob object, which stands for the struct's value.
        with c.block():
            c.line('auto x = rk::Make<%s>::make(g);' % t,
                   '%s::write(w, x);' % f.reader,
                   'o.stored(%s, rk::PlainStruct<%s> ? vx::toValue(x) : vx::toValue(rk::toVariant(x)));'
                   % (cstr(it.dest.name), t))
    elif it.conv and not isinstance(f, F.Prim):
        # The converter tells what the setter gets for the sample read.
        deliver('%s::expect(%s::sample(w, g))' % (it.conv.cxx, pol))
    elif it.conv:
        u.type(it.conv.reads)
        with c.block():
            c.line('auto x = rk::Make<%s>::make(g);' % it.conv.reads, '%s::write(w, x);' % f.reader)
            deliver('vx::toValue(%s)' % T.convert(it.conv, 'x'))
    elif isinstance(f, F.Collection) and f.kind == 'map' and unordered_keys(m, v, f, it.where):
        # Keys that are objects ordered by address never repeat: each
        # entry read makes a new key object, so every entry written is
        # expected, in the order of the keys' addresses, which no sample
        # knows: the entries are marked "unordered" for the comparison.
        deliver('([&] { auto v = vx::Value::array(rk::sampleItems<%s>(w, g, 2, true)); v.s = "unordered"; '
                'return v; }())' % T.policy(m, v, f.item, it.where, uses=u)[0])
    elif target in ('o', 'v'):
        deliver('%s::sample(w, g)' % pol)
    else:
        raise AssertionError(target)


def unordered_keys(m, version, form, where):
    """Whether the keys of a map are objects that order by address."""
    et = T.policy(m, version, form.item, where)[1]
    key = re.match(r'std::pair<VxSmartPtr<(\w+)>', re.sub(r'\s', '', et))
    return bool(key) and not m.ordered_by_value(key.group(1))


def base_storages(m, rec):
    """The storage keys, other than the record's own, of its chain of base parts."""
    keys, seen = set(), set()
    base = rec.base
    while isinstance(base, I.ClassBase) and base.index not in seen:
        seen.add(base.index)
        b = m.records[rec.version].get(base.index)
        if b is None:
            break
        if b.storage is not None and b.storage != rec.storage:
            keys.add(b.storage)
        base = b.base
    return keys

def nests(m, version, form, idx, seen):
    """Whether an item of this form holds a record of class idx (through
    nested records, pairs and base parts)."""
    for _, k in form.refs():
        if k == idx:
            return True
        r = m.records[version].get(k)
        if r is None or k in seen:
            continue
        seen.add(k)
        if isinstance(r.base, I.ClassBase) and nests(m, version, F.RecordRef('', False, r.base.index), idx, seen):
            return True
        if any(nests(m, version, it.form, idx, seen) for it in r.items):
            return True
    return False


# How deep a record that holds records of its own kind nests in its sample.
SELF_NESTING = 2


def sample_fn(m, rec, u):
    v, n = rec.version, rec.index
    L = []
    if rec.kind == 'class':
        L.append('void sample_%d_%d(rk::SampleGen& g, vx::StreamWriter& w, rk::ObjectExpect& o) {\n' % (v, n))
        own = [it for it in rec.items if isinstance(it.form, F.Collection) and it.form.kind in ('array', 'map', 'set')
               and it.form.count is None and isinstance(it.dest, I.Setter) and nests(m, v, it.form, n, set())]
        if own:
            # The collection that holds records of this same kind is written
            # empty below a few levels, so that the sample ends.
            L.append('  static int nesting = 0;\n  struct Leave {\n    ~Leave() { --nesting; }\n  } leave;\n'
                     '  ++nesting;\n')
        # A class with its own storage object fetches it before its base
        # part does: its members come first in the object's storages.
        own_first = rec.storage is not None and base_storages(m, rec)
        if own_first:
            L.append('  const std::size_t baseFrom = o.storage.size();\n')
        if isinstance(rec.base, I.RangedBase):
            # The host reader's record of an object of its class; a reader
            # of any model object names the class: the record's own.
            reader = rec.base.reader
            u.ranged(reader)
            cls = re.fullmatch(r'VxSmartPtr<(\w+)>', m.ranged[reader]).group(1)
            L.append('  %s::write(w, VxSmartPtr<%s>::attach(static_cast<%s*>(%s::desc()->create())));\n'
                     % (reader, cls, cls, rec.name if cls == 'VxBmObject' else cls))
        elif isinstance(rec.base, I.CommonBase):
            L.append('  rk::writeCommonHeader(w, %d);\n' % rec.base.index)
        elif rec.base:
            L.append('  g.base(g, %d, %d, w, o);\n' % m.reading(v, rec.base.index)[:2])
        if own_first:
            L.append('  const std::size_t ownFrom = o.storage.size();\n')
        for it in rec.items:
            if it in own:
                if it.form.kind == 'map':
                    # The nested records take sample values too, so a key
                    # written later may sort before an earlier one.
                    body = ('    vx::Value x = %s::sample(w, g);\n'
                            '    std::stable_sort(x.items.begin(), x.items.end(), [](const vx::Value& a, const vx::Value& b) {\n'
                            '      return rk::lessValue(a.items[0], b.items[0]);\n    });\n'
                            '    o.call(%s, std::move(x));\n' % (T.policy(m, v, it.form, it.where, uses=u)[0], cstr(it.dest.name)))
                else:
                    c = o.Code(level=4)
                    sample_item(m, rec, it, 'o', c, u)
                    body = c.text()
                L.append('  if (nesting > %d) {\n    w.writeCount(0);\n    o.call(%s, vx::Value::array({}));\n'
                         '  } else {\n%s  }\n' % (SELF_NESTING, cstr(it.dest.name), body))
            else:
                c = o.Code(level=2)
                sample_item(m, rec, it, 'o', c, u)
                L.append(c.text())
        if own_first:
            L.append('  std::rotate(o.storage.begin() + baseFrom, o.storage.begin() + ownFrom, o.storage.end());\n')
        L.append('}\n')
    elif rec.kind == 'value':
        u.type(rec.name)
        L.append('vx::Value sample_%d_%d(rk::SampleGen& g, vx::StreamWriter& w) {\n'
                 '  std::vector<vx::Value> fields;\n' % (v, n))
        c = o.Code(level=2)
        for it in rec.items:
            sample_item(m, rec, it, 'v', c, u)
        L.append(c.text())
        L.append('  vx::Value s;\n  s.kind = vx::Value::Kind::Struct;\n  s.s = %s;\n  s.items = std::move(fields);\n'
                 '  return s;\n}\n' % cstr(rec.name))
    else:
        t = T.record_type(m, rec)
        L.append('vx::Value sample_%d_%d(rk::SampleGen& g, vx::StreamWriter& w) {\n' % (v, n))
        if rec.queued:
            u.type(t)
        if rec.queued:
            for k, it in enumerate(rec.items):
                if isinstance(it.form, F.Deferred) and it.form.value == 'cond16' and it.form.count == F.Deferred.COUNTED:
                    L.append('  w.writeCount(2);\n  for (int i = 0; i < 2; ++i) '
                             'g.queue.push_back({"", "", %d, rk::Cond16Item::sample(w, g)});\n' % k)
                else:
                    pol, mt, _ = T.policy(m, v, it.form, it.where, uses=u)
                    L.append('  {\n    vx::Value x = %s::sample(w, g);\n'
                             '    g.queue.push_back({"", "", %d, rk::queuedExpect<%s>(std::move(x))});\n  }\n'
                             % (pol, k, mt))
            L.append('  return rk::valueOf(%s{});\n}\n' % t)
        else:
            pols = [T.policy(m, v, it.form, it.where, uses=u)[0] for it in rec.items]
            L.append('  vx::Value a = %s::sample(w, g);\n  vx::Value b = %s::sample(w, g);\n'
                     '  return vx::Value::array({std::move(a), std::move(b)});\n}\n' % tuple(pols))
    return ''.join(L)


def table(m, outdir):
    """The table of every sample function: only declarations, so that it
    stays cheap to compile however many records there are."""
    recs = [r for v in (2018, 2011) for _, r in sorted(m.records[v].items())]
    L = [o.HEADER, '#include "vxmodel/samples.h"\n\nnamespace vx::samples {\n']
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
            L.append('      {%d, %d, %s, %s, %s, &sample_%d_%d, nullptr, %s},\n'
                     % (rec.version, rec.index, kind, cstr(name), 'true' if rec.notify else 'false',
                        rec.version, rec.index, cstr(rec.run)))
        else:
            L.append('      {%d, %d, %s, %s, false, nullptr, &sample_%d_%d, %s},\n'
                     % (rec.version, rec.index, kind, cstr(name), rec.version, rec.index, cstr(rec.run)))
    L.append('  };\n  return e;\n}\n}  // namespace vx::samples\n')
    o.write_if_changed(os.path.join(outdir, 'samples_table.cpp'), ''.join(L))
