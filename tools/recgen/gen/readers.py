"""The readers: a header per record declaring its reader, one unit per
description file defining the readers of its records, and the probe units
that read a record as the stand-in records it (tests and benchmarks)."""
import os

from . import emit_types as T
from . import items as I
from . import out as o
from . import samples
from . import forms as F

# The queue's kinds of one deferred value (a counted list is rk::Deferred::List).
DEFERRED_KIND = {'cond16': 'rk::Deferred::Cond16', 'staticint': 'rk::Deferred::StaticInt'}

cstr = o.cstr


def reader_decl(m, rec):
    t = T.record_type(m, rec)
    return ('template <>\nclass CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>\n'
            '    : public VxBmContextualReader<%s, VxBmExDynamicTypeReadingContext> {\n public:\n'
            '  explicit CustomDirectReader(const VxBmExDynamicTypeReadingContext& c)\n'
            '      : VxBmContextualReader<%s, VxBmExDynamicTypeReadingContext>(c) {}\n'
            '  %s read(VxStreamBuf* b) const override;\n};\n'
            % (T.IDX[rec.version], T.IDX[rec.version], rec.index, t, t, t, t))

def name_decl(it, u):
    """The name a deferred item's member is looked up by: the module's
    property-name constant (built when the module loads), or for a member of
    the unused-storage object its name, built where it is used."""
    if it.dest.kind == 'storage-deferred':
        return 'const VxString name(%s);' % cstr(it.dest.name)
    # (the checks refuse a name that is no identifier)
    u.props.add(it.dest.name)
    return 'const VxString& name = PropertyNames::%s;' % it.dest.name


def read_item(m, rec, it, target, c, u):
    """Writes the reading of one item to `c`: into the frame `f` of a class
    record (target 'f') or into the struct `value` of a value record ('v');
    what it names goes to `u`."""
    v = rec.version
    if rec.kind == 'class' and (isinstance(it.form, (F.Deferred, F.Document)) or it.dest.kind == 'deferred'):
        u.type(rec.lookup or rec.name)
    lookup = '%s::desc()' % (rec.lookup or rec.name) if rec.kind == 'class' else None
    resolve = 'f.ctx.queue()->resolveDispositions(d);'
    f = it.form
    if isinstance(f, F.Deferred) and f.value == 'staticint' and f.count == F.Deferred.COUNTED:
        # A counted list of integers, every item through one disposition;
        # the list is dropped.
        if it.dest.kind != 'storage-deferred':
            disp = ('rk::memberDisposition(f.result.get(), rk::lookupMember(%s, name)%s)'
                    % (lookup, ', true' if it.opts.flag else ''))
        else:
            disp = 'rk::memberDisposition(f.storage.get(), f.storageMembers->getMember(name))'
        with c.block():
            c.line(name_decl(it, u),
                   'const rk::Disposition d = %s;' % disp,
                   'DQDependentReaderContext dq{f.ctx.queue(), &d};',
                   'StaticIntegerReader item(dq);',
                   'VxBmCollectionReaderContext<int> lc(item, -1);',
                   '(void)VxBmCollectionReader<VxArrayEx<int, VxObjectsAllocator<int>>>(lc, %s).read(f.b);'
                   % f.item_min.cpp())
            if it.opts.resolve:
                c.line(resolve)
        return
    if isinstance(f, F.Deferred) and f.count in (None, F.Deferred.COUNTED):
        kind = 'rk::Deferred::List' if f.is_list else DEFERRED_KIND[f.value]
        resolved = 'true' if it.opts.resolve else 'false'
        if it.dest.kind == 'storage-deferred':
            c.line('rk::storageDeferred(f, %s, %s, %s);' % (cstr(it.dest.name), kind, resolved))
        else:
            c.line('{ %s rk::deferred(f, %s, name, %s, %s%s); }'
                   % (name_decl(it, u), lookup, kind, resolved, ', true' if it.opts.flag else ''))
        return
    if isinstance(f, F.Document):
        c.line('{ %s rk::document<%s>(f, %s, name); }' % (name_decl(it, u), f.reader, lookup))
        return
    if isinstance(f, F.Deferred):
        # One disposition for all K values, read through the host's list
        # context with the count the record fixes; the list is dropped.
        # (StaticIntegerReader items for fixedK(staticint): a std::array<int, K>).
        k = f.count
        reader, item = (('StaticIntegerReader', 'int') if f.value == 'staticint'
                        else ('VxBmCondInt16Reader', 'VxBmCondInt16'))
        u.type(reader)
        u.type(item)
        with c.block():
            c.line(name_decl(it, u),
                   'const rk::Disposition d = rk::memberDisposition(f.result.get(), rk::lookupMember(%s, name));'
                   % lookup,
                   'DQDependentReaderContext dq{f.ctx.queue(), &d};',
                   '%s item(dq);' % reader,
                   'VxBmCollectionReaderContext<%s> lc(item, %d);' % (item, k),
                   '(void)VxBmCollectionReader<std::array<%s, %d>>(lc, %s).read(f.b);' % (item, k, f.item_min.cpp()))
            if it.opts.resolve:
                c.line(resolve)
        return
    pol, t, _ = T.policy(m, v, it.form, it.where, uses=u)
    if it.dest.kind == 'deferred':
        # A member read and dropped: its own reader reads it (a queued pair
        # reader delivers every entry to the queue itself), the value is
        # dropped, and the member's disposition is resolved once, also for an
        # empty collection.
        with c.block():
            c.line(name_decl(it, u),
                   'const rk::Disposition d = rk::memberDisposition(f.result.get(), rk::lookupMember(%s, name));'
                   % lookup,
                   '(void)%s::read(f.ctx, b);' % pol,
                   resolve)
        return
    ctx = 'f.ctx' if target == 'f' else 'm_context'
    expr = '%s::read(%s, b)' % (pol, ctx)
    if it.conv:
        u.type(it.conv.spells)
        expr = T.convert(it.conv, expr)
    if it.dest.kind == 'drop':
        c.line('(void)%s;' % expr)
    elif it.dest.kind == 'storage' and rec.read_first:
        conv = it.stored[0] if it.stored else 'rk::toVariant'
        c.line('rk::store(f, %s, %s(%s));' % (cstr(it.dest.name), conv, expr))
    elif it.dest.kind == 'storage':
        # The member is looked up before its value is read; a converter that
        # builds the stored variant itself hands it on as it stands.
        conv = it.stored[0] if it.stored else 'rk::toVariant'
        if not (it.conv and it.conv.gives == 'VxTfVariant'):
            expr = '%s(%s)' % (conv, expr)
        with c.block():
            c.line('VxTfProperty* member = rk::storageMember(f, %s);' % cstr(it.dest.name),
                   'rk::storeAt(f, member, %s);' % expr)
    elif target == 'f' and it.opts.into:
        # A new helper object, announced to no hook, takes the value; the
        # setter gets it viewed as another class.
        helper, inner = it.opts.into.cls, it.opts.into.setter
        view = it.opts.view
        itself = it.opts.itself
        for name in (helper, view) + (() if itself else (helper + 'InternalImpl',)):
            u.type(name)
        with c.block():
            c.line('%s x = %s;' % (t, expr),
                   'auto o = VxSmartPtr<%s>::attach(static_cast<%s*>(%s::desc()->create()));' % (helper, helper, helper),
                   ('(void)o->%s(x);' % inner) if itself else
                   '%sInternalImpl::getInternalImpl(o)->%s(x);' % (helper, inner),
                   'VxRxObject* viewed = o->queryX(%s::desc());' % view,
                   'if (!viewed) throw VxError_NotThatKindOfClass(o->isA(), %s::desc());' % view,
                   'VxSmartPtr<%s> v(static_cast<%s*>(viewed));' % (view, view),
                   'o.reset();',
                   'x = {};',
                   'f.impl->%s(v);' % it.dest.name)
    elif target == 'f' and it.opts.also:
        # One value, handed to two setters in this order.
        with c.block():
            c.line('const %s x = %s;' % (t, expr),
                   'f.impl->%s(x);' % it.dest.name,
                   'f.impl->%s(x);' % it.opts.also)
    elif target == 'f':
        c.line('f.impl->%s(%s);' % (it.dest.name, expr))
    else:
        c.line('value.%s(%s);' % (it.dest.name, expr))


def nests_itself(m, rec):
    """Whether a class record holds records of its own kind in one of its items."""
    return any(samples.nests(m, rec.version, it.form, rec.index, set()) for it in rec.items)


def reader_def(m, rec, u):
    """The definition of a record's reader; what it names goes to `u`."""
    v, n = rec.version, rec.index
    t = T.record_type(m, rec)
    u.type(t)
    u.reader(v, n)
    head = '%s CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>::read(VxStreamBuf* b) const {\n' % (
        t, T.IDX[v], T.IDX[v], n, t)
    L = [head]
    if rec.kind == 'class':
        base = 'nullptr'
        if isinstance(rec.base, I.RangedBase):
            u.ranged(rec.base.reader)
            base = '&rk::readBasePart<%s>' % rec.base.reader
        elif rec.base:
            bi = rec.base.index
            if isinstance(rec.base, I.CommonBase):
                bt = m.common[bi][1]
                u.type(bt)
                base = ('&rk::readBasePart<CustomDirectReader<VxBmSourceClassIdentifier<rk::CommonIndex, '
                        'static_cast<rk::CommonIndex>(%d)>, %s>>' % (bi, bt))
            elif m.reading(v, bi)[2] is not None:
                bv, bi, brec = m.reading(v, bi)
                bt = T.record_type(m, brec)
                u.type(bt)
                u.reader(bv, bi)
                base = ('&rk::readBasePart<CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>>'
                        % (T.IDX[bv], T.IDX[bv], bi, bt))
            else:
                u.missing.add((v, bi))
                base = '&rk::missingBasePart<%d, %d, rk::names::k%d_%d>' % (bi, v, v, bi)
        create = ', &%sInternalImpl::createFacadeObject' % rec.name if rec.facade else ''
        L.append('  static constexpr rk::ModelTraits traits{%s, %s, %d, %d%s};\n'
                 % (base, 'true' if rec.notify else 'false', rec.storage if rec.storage is not None else -1, v,
                    create))
        if nests_itself(m, rec):
            # A record that holds records of its own kind: the depth is bounded.
            L.append('  const rk::Nesting<%d, %d> nesting(b, "%s");\n' % (v, n, rec.name))
        u.type(rec.name + 'InternalImpl')
        L.append('  return rk::readModel<%s, %sInternalImpl>(m_context, b, traits, [&](auto& f) {\n'
                 % (rec.name, rec.name))
        c = o.Code(level=4)
        for it in rec.items:
            read_item(m, rec, it, 'f', c, u)
        L.append(c.text())
        L.append('  });\n}\n')
    elif rec.kind == 'value':
        L.append('  %s value{};\n' % rec.name)
        c = o.Code(level=2)
        for it in rec.items:
            read_item(m, rec, it, 'v', c, u)
        L.append(c.text())
        L.append('  return value;\n}\n')
    else:
        L.append('  %s result{};\n' % t)
        for k, it in enumerate(rec.items):
            member = 'first' if k == 0 else 'second'
            if rec.queued:
                if isinstance(it.form, F.Deferred) and it.form.value == 'cond16' and it.form.count == F.Deferred.COUNTED:
                    L.append('  {\n    const rk::Disposition d = rk::pairDisposition(%d, 0);\n'
                             '    rk::readDeferred(m_context, b, d, rk::Deferred::List);\n  }\n' % k)
                else:
                    pol = T.policy(m, v, it.form, it.where, uses=u)[0]
                    L.append('  rk::queueMemberRead<%s>(m_context, b, %d);\n' % (pol, k))
            else:
                pol = T.policy(m, v, it.form, it.where, uses=u)[0]
                L.append('  result.%s = %s::read(m_context, b);\n' % (member, pol))
        L.append('  return result;\n}\n')
    return ''.join(L)


def reader_list(m, recs):
    """A list of described records for the readers-factory generators: each
    record's index, description file and value type."""
    return ''.join('%d %s %s\n' % (r.index, r.run, T.record_type(m, r)) for r in recs)


def generate(m, outdir, version):
    recs = [r for _, r in sorted(m.records[version].items())]
    for rec in recs:
        decl = reader_decl(m, rec)
        u = o.Uses(m)
        u.type(T.record_type(m, rec))
        o.write_if_changed(os.path.join(outdir, o.rd_h(rec.version, rec.index)),
                           o.HEADER + '#pragma once\n\n#include "recbase.h"\n' + u.includes() + '\n' + decl)
    o.write_if_changed(os.path.join(outdir, 'readers_%d.txt' % version), reader_list(m, recs))
    runs = [(run, rs) for run, rs in m.runs.items() if rs and rs[0].version == version]
    # The format-2018 records that format-2011 records read (and what they
    # read in turn) get a unit of their own: the format-2011 module links that
    # unit, not the whole files they are described in.
    shared = shared_closure(m) if version == 2018 else set()
    units = [(run, [r for r in rs if r.index not in shared]) for run, rs in runs]
    shared_recs = [m.records[2018][i] for i in sorted(shared)]
    if shared_recs:
        units.append(('r2018_shared2011', shared_recs))
    if version == 2018:
        # What that unit holds: the format-2011 factories read with these,
        # whichever module the build has.
        o.write_if_changed(os.path.join(outdir, 'readers_shared2011.txt'), reader_list(m, shared_recs))
    names = set()
    for run, rs in units:
        u = o.Uses(m)
        text = ''.join(reader_def(m, rec, u) for rec in rs)
        o.write_if_changed(os.path.join(outdir, 'units', 'readers_%s.cpp' % run),
                           o.HEADER + '#include "recbase.h"\n' +
                           u.includes() + T.converter_includes(rs) +
                           ('#include "readerkit/nesting.h"\n' if any(r.kind == 'class' and nests_itself(m, r) for r in rs) else '') +
                           u.names() + u.enums(m.enums()) + u.property_names() + '\n' + text)
        names |= u.props
    for run, rs in runs:
        u = o.Uses(m)
        for rec in rs:
            u.type(T.record_type(m, rec))
            u.reader(rec.version, rec.index)
        cases = ''.join('    case %d: return rk::valueOf(%s(c).read(b));\n' % (rec.index, reader_class(m, rec))
                        for rec in rs)
        text = ('namespace vx::probe {\nvx::Value read_%s(unsigned index, const VxBmExDynamicTypeReadingContext& c, '
                'VxStreamBuf* b) {\n  switch (index) {\n%s    default: return {};\n  }\n}\n}  // namespace vx::probe\n'
                % (run, cases))
        o.write_if_changed(os.path.join(outdir, 'units', 'probe_%s.cpp' % run),
                           o.HEADER + '#include "recbase.h"\n#include "vxmodel/probe.h"\n' +
                           u.includes() + u.enums(m.enums()) + '\n' + text)
    # A uniform entry for tests and benchmarks: read one record, its value as recorded.
    L = [o.HEADER, '#include "vxmodel/probe.h"\n\nnamespace vx::probe {\n']
    L.extend('vx::Value read_%s(unsigned, const VxBmExDynamicTypeReadingContext&, VxStreamBuf*);\n' % run
             for run, _ in runs)
    L.append('\nvx::Value read%d(unsigned index, const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b) {\n'
             '  switch (index) {\n' % version)
    for rec in recs:
        L.append('    case %d: return read_%s(index, c, b);\n' % (rec.index, rec.run))
    L.append('    default: throw VxError(Vnx::eInvalidInput, "class " + std::to_string(index) + " is not described");\n'
             '  }\n}\n}  // namespace vx::probe\n')
    o.write_if_changed(os.path.join(outdir, 'probe_%d.cpp' % version), ''.join(L))
    return names


def generate_property_names(m, outdir, names):
    """property_names.cpp: the property-name constants that the readers
    `names`, for the programs that read records without a module (a module
    builds its own from its frame tables), built first of their static
    objects as in a module."""
    u = o.Uses(m)
    u.props.update(names)
    text = ''.join('__attribute__((init_priority(101))) const VxString %s(u"%s");\n' % (n, n)
                   for n in sorted(names))
    o.write_if_changed(os.path.join(outdir, 'property_names.cpp'),
                       o.HEADER + '#include "vx/string.h"\n\n' + u.property_names() +
                       '\nnamespace PropertyNames {\n%s}  // namespace PropertyNames\n' % text)


def shared_closure(m):
    """The described format-2018 records that format-2011 classes read, and
    the format-2018 records those name (base parts, nested records, pairs)."""
    todo = [i for i, _ in m.shared.values() if i in m.records[2018]]
    seen = set()
    while todo:
        i = todo.pop()
        if i in seen or i not in m.records[2018]:
            continue
        seen.add(i)
        rec = m.records[2018][i]
        if isinstance(rec.base, I.ClassBase):
            todo.append(rec.base.index)
        todo.extend(k for it in rec.items for _, k in it.form.refs())
    return seen


def reader_class(m, rec):
    return 'CustomDirectReader<VxBmSourceClassIdentifier<%s, static_cast<%s>(%d)>, %s>' % (
        T.IDX[rec.version], T.IDX[rec.version], rec.index, T.record_type(m, rec))


def decode_item(m, rec, it, u):
    """The plain decode of one item: the same bytes with the primitive and
    wire reads only (no context, no object, no queue)."""
    form = it.form
    if isinstance(form, F.Deferred):
        value = 'StaticInt' if form.value == 'staticint' else 'Cond16'
        if form.count is None:
            return '  rk::decode%s(b);\n' % value
        if form.count == F.Deferred.COUNTED:
            return '  rk::decodeDeferredList(b, &rk::decode%s, %s);\n' % (value, form.item_min.cpp())
        return '  rk::decodeDeferredList(b, &rk::decode%s, 0, %d);\n' % (value, form.count)
    if isinstance(form, F.Document):
        return '  rk::decodeDocument<%s>(b);\n' % form.reader
    return '  rk::Decode<%s>::decode(b);\n' % T.policy(m, rec.version, form, it.where, uses=u)[0]


def decode_def(m, rec, u):
    """The plain decode of a record: base part first, then the items in stream order."""
    v, n = rec.version, rec.index
    L = ['template <>\nvoid rk::RecordDecode<%s, %d>::decode(VxStreamBuf* b) {\n' % (T.IDX[v], n)]
    if rec.kind == 'class' and isinstance(rec.base, I.RangedBase):
        u.ranged(rec.base.reader)
        L.append('  rk::Decode<rk::Ranged<%s>>::decode(b);\n' % rec.base.reader)
    elif rec.kind == 'class' and isinstance(rec.base, I.CommonBase):
        L.append('  rk::readCommonHeader(b, %d);\n' % rec.base.index)
    elif rec.kind == 'class' and rec.base:
        bi = rec.base.index
        if bi in m.records[v]:
            L.append('  rk::RecordDecode<%s, %d>::decode(b);\n' % (T.IDX[v], bi))
        else:
            u.missing.add((v, bi))
            L.append('  rk::missingBasePart<%d, %d, rk::names::k%d_%d>(rk::Ctx(), b);\n' % (bi, v, v, bi))
    L.extend(decode_item(m, rec, it, u) for it in rec.items)
    L.append('}\n')
    return ''.join(L)


def generate_decode(m, outdir, version):
    """The plain decode of every record of a format, for the benchmark: one
    unit per description file and a dispatch by class index (decode_V.cpp)."""
    recs = [r for _, r in sorted(m.records[version].items())]
    decls = ''.join('template <>\nvoid rk::RecordDecode<%s, %d>::decode(VxStreamBuf* b);\n' % (T.IDX[version], r.index)
                    for r in recs)
    o.write_if_changed(os.path.join(outdir, 'decode_%d.h' % version),
                       o.HEADER + '#pragma once\n\n#include "recbase.h"\n#include "readerkit/decode.h"\n\n' + decls)
    runs = [(run, rs) for run, rs in m.runs.items() if rs and rs[0].version == version]
    for run, rs in runs:
        u = o.Uses(m)
        text = ''.join(decode_def(m, rec, u) for rec in rs)
        o.write_if_changed(os.path.join(outdir, 'units', 'decode_%s.cpp' % run),
                           o.HEADER + '#include "recbase.h"\n#include "decode_%d.h"\n' % version +
                           u.includes(readers=False) + u.names() + u.enums(m.enums()) + '\n' + text)
    L = [o.HEADER, '#include "decode_%d.h"\n\nnamespace vx::probe {\n' % version,
         '// Decodes the record of class `index` with plain reads; false for an index not described.\n'
         'bool decode%d(unsigned index, VxStreamBuf* b) {\n  switch (index) {\n' % version]
    L.extend('    case %d: rk::RecordDecode<%s, %d>::decode(b); return true;\n' % (r.index, T.IDX[version], r.index)
             for r in recs)
    L.append('    default: return false;\n  }\n}\n}  // namespace vx::probe\n')
    o.write_if_changed(os.path.join(outdir, 'decode_%d.cpp' % version), ''.join(L))
