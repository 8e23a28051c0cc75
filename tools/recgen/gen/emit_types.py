"""The C++ spelling of the checked descriptions, which every emitter shares:
the value type of a class, record and item form, the reader policy that
reads a form, the fewest bytes of a record, and a converter's expression.
Only checked descriptions come here (gen/check.py): a form names a host
reader, class or common class that exists."""
from . import forms as F
from . import items as I
from . import parse as P

IDX = {2018: 'rk::Idx2018', 2011: 'rk::Idx2011'}


def ranged_min(reader):
    """A version-ranged host reader's own constant (its tag and payload)."""
    return F.MinBytes.of('rk::Ranged<%s>::kMinBytes' % reader)


def class_type(m, version, idx, where):
    """The value type of class idx of a format, as the class list gives it."""
    kind, name, _ = m.class_entry(version, idx, where)
    if kind == 'model':
        return 'VxSmartPtr<%s>' % name
    return name


def record_type(m, rec, depth=0):
    """The value type a record's reader returns."""
    if rec.kind == 'class':
        return 'VxSmartPtr<%s>' % rec.name
    if rec.kind == 'value':
        return rec.name
    if rec.type:
        return rec.type
    # The depth goes on, so that a record that nests itself through a
    # pair (a map of its own kind) ends.
    a, b = (policy(m, rec.version, it.form, it.where, depth)[1] for it in rec.items)
    return 'std::pair<%s, %s>' % (a, b)


def policy(m, version, form, where, depth=0, uses=None):
    """(policy C++ type, value C++ type, fewest bytes as an F.MinBytes) of
    an item form that has a reader of its own (not a deferred value or a
    document); what the policy names goes to `uses` (an out.Uses)."""
    if isinstance(form, F.Prim):
        return 'rk::Prim<%s, %s>' % (form.reader, form.min.cpp()), form.type, form.min
    if isinstance(form, F.Ranged):
        if uses:
            uses.ranged(form.reader)
        return 'rk::Ranged<%s>' % form.reader, m.ranged[form.reader], ranged_min(form.reader)
    if isinstance(form, F.RecordRef):
        idx = form.index
        rv, ri, rec = m.reading(version, idx)
        t = record_type(m, rec, depth + 1) if rec is not None and form.pair else class_type(m, version, idx, where)
        if uses:
            uses.type(t)
            if rec is None:
                uses.missing.add((version, idx))
            else:
                uses.reader(rv, ri)
        if rec is None:
            return 'rk::Missing<%s, %d, %d, rk::names::k%d_%d>' % (t, idx, version, version, idx), t, F.MinBytes()
        mn = min_bytes(m, rec, depth + 1)
        return 'rk::Rec<%s, %d, %s, %s>' % (IDX[rv], ri, t, mn.cpp()), t, mn
    if isinstance(form, F.CommonRef):
        idx = form.index
        t = m.common[idx][1]
        if uses:
            uses.type(t)
        return 'rk::Common<%d, %s>' % (idx, t), t, F.COMMON_MIN
    if isinstance(form, F.Poly):
        p = 'rk::Poly<%d>' % form.index
        return p, 'VxSmartPtr<VxBmObject>', F.MinBytes.of(p + '::kMinBytes')
    if isinstance(form, F.Collection):
        p, t, mn = policy(m, version, form.item, where, depth, uses)
        k = form.count
        if form.kind == 'fixed':
            return 'rk::Fixed<%s, %d>' % (p, k), 'std::array<%s, %d>' % (t, k), mn * k
        if form.kind == 'array' and k is not None:
            return 'rk::Array<%s, %d>' % (p, k), 'rk::ArrayOf<%s>' % t, mn * k
        if form.kind == 'array':
            return 'rk::Array<%s>' % p, 'rk::ArrayOf<%s>' % t, F.COUNT_MIN
        if form.kind == 'map':
            return 'rk::Map<%s>' % p, 'rk::MapOf<%s>' % t, F.COUNT_MIN
        return 'rk::Set<%s>' % p, 'std::set<%s>' % t, F.COUNT_MIN
    # The checks let deferred values and documents stand only where their
    # own code reads them.
    raise AssertionError('%s: %s has no reader of its own' % (where, form))


def min_bytes(m, rec, depth=0):
    """The fewest bytes of a record (its base part and items) as an
    F.MinBytes. A record that nests itself is cut off some levels down,
    which leaves a smaller, still true, minimum."""
    total = F.MinBytes()
    if depth > 8:
        return total
    if isinstance(rec.base, I.CommonBase):
        total += F.COMMON_MIN
    elif isinstance(rec.base, I.RangedBase):
        total += ranged_min(rec.base.reader)
    elif isinstance(rec.base, I.ClassBase) and m.reading(rec.version, rec.base.index)[2] is not None:
        total += min_bytes(m, m.reading(rec.version, rec.base.index)[2], depth + 1)
    for it in rec.items:
        f = it.form
        if isinstance(f, (F.Deferred, F.Document)):
            total += f.min
        else:
            total += policy(m, rec.version, f, it.where, depth)[2]
    return total


def convert(conv, x):
    """The expression that passes x through the converter `conv` (a
    parse.Converter or parse.EnumConverter)."""
    if isinstance(conv, P.EnumConverter):
        if conv.from_bool:
            return 'static_cast<%s>((%s) ? 1 : 0)' % (conv.gives, x)
        return 'static_cast<%s>(%s)' % (conv.gives, x)
    return '%s::apply(%s)' % (conv.cxx, x)


def converter_includes(recs):
    """The #include lines of the converter headers that records use."""
    heads = sorted({it.conv.header for r in recs for it in r.items if it.conv and it.conv.header} |
                   {it.stored[1] for r in recs for it in r.items if it.stored})
    return ''.join('#include "%s"\n' % h for h in heads)
