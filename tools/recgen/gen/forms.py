"""Item forms as typed nodes: each form of an item line is parsed once, here,
and every emitter walks the nodes (no emitter reads a form's text again).

  Prim        int32, double, point3d ... (a primitive reader)
  Ranged      id, xyz ..., vr:NAME (a version-ranged reader of the host)
  RecordRef   class:N, pair:N (the record of class N of the same format)
  CommonRef   common:N, cpair:N (the shared reader of common class N)
  Poly        poly:N (an object of the class find(N) gives)
  Collection  array(X), arrayK(X), fixedK(X), map(R), set(X)
  Deferred    cond16, staticint, array(cond16), array(staticint),
              fixedK(cond16), fixedK(staticint) (values through the queue)
  Document    doc:mutable, doc:const
"""
import re

# name -> (reader, value type); a primitive item is its tag byte and the
# payload of its value type (vx::Wire<type>).
PRIM = {
    'int32': ('VxInt32Reader', 'int'),
    'uint32': ('VxUInt32Reader', 'unsigned int'),
    'int16': ('VxInt16Reader', 'short'),
    'uint16': ('VxUInt16Reader', 'unsigned short'),
    'uint8': ('VxUInt8Reader', 'unsigned char'),
    'bool': ('boolReader', 'bool'),
    'double': ('doubleReader', 'double'),
    'float': ('floatReader', 'float'),
    'string': ('VxStringReader', 'VxString'),
    'point2d': ('VxGePoint2dReader<double>', 'VxGePoint2d'),
    'point3d': ('VxGePoint3dReader<double>', 'VxGePoint3d'),
    'vector2d': ('VxGeVector2dReader<double>', 'VxGeVector2d'),
    'vector3d': ('VxGeVector3dReader<double>', 'VxGeVector3d'),
    'extents2d': ('VxGeExtents2dReader<double>', 'VxGeExtents2d'),
    'extents3d': ('VxGeExtents3dReader<double>', 'VxGeExtents3d'),
    'matrix': ('VxGeMatrix3dReader<double>', 'VxGeMatrix3d'),
}
RANGED_ALIAS = {
    'id': 'ElementId201120240Reader',
    'handle': 'ElementId201120241Reader',
    'xyz': 'XYZ201120240Reader',
    'xyz1': 'XYZ201120241Reader',
    'uv': 'UV201120240Reader',
    'trf': 'Trf201120240Reader',
}
DOC_READERS = {'mutable': 'ControlledDocAccess201120240Reader', 'const': 'ControlledConstDocAccess201120240Reader'}


class MinBytes:
    """The fewest bytes a stretch of items takes, as a C++ constant
    expression: the tag bytes the items start with and the sizes the C++ side
    declares (vx::Wire<T>::kMinBytes, a policy's kMinBytes), each with the
    number of times it occurs. The tool itself knows no payload size."""

    def __init__(self, tags=0, terms=None):
        self.tags = tags
        self.terms = dict(terms or {})  # C++ constant -> times, in first-seen order

    @classmethod
    def of(cls, constant, tags=0):
        return cls(tags, {constant: 1})

    def __add__(self, other):
        terms = dict(self.terms)
        for t, n in other.terms.items():
            terms[t] = terms.get(t, 0) + n
        return MinBytes(self.tags + other.tags, terms)

    def __mul__(self, k):
        return MinBytes(self.tags * k, {t: n * k for t, n in self.terms.items()} if k else {})

    def cpp(self):
        parts = [str(self.tags)] if self.tags or not self.terms else []
        parts += [t if n == 1 else '%d * %s' % (n, t) for t, n in self.terms.items()]
        return ' + '.join(parts)


def wire_min(value_type):
    return 'vx::Wire<%s>::kMinBytes' % value_type


def tagged(value_type):
    """A tag byte and the payload of value_type."""
    return MinBytes.of(wire_min(value_type), tags=1)


# The count before a counted list: an int32 item.
COUNT_MIN = tagged('int')
# The header of a shared (common) record: its tag and the common class index.
COMMON_MIN = tagged('unsigned int')


class FormError(Exception):
    """A form that is none of the item forms (the caller adds file and line)."""


class Form:
    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text

    def refs(self):
        """The records of the same format this form reads: (kind, index) with
        kind 'class' or 'pair', nested forms included."""
        return []


class Prim(Form):
    def __init__(self, text):
        super().__init__(text)
        self.name = text
        self.reader, self.type = PRIM[text]

    @property
    def min(self):
        return tagged(self.type)


class Ranged(Form):
    def __init__(self, text, reader):
        super().__init__(text)
        self.reader = reader


class RecordRef(Form):
    def __init__(self, text, pair, index):
        super().__init__(text)
        self.pair, self.index = pair, index

    def refs(self):
        return [('pair' if self.pair else 'class', self.index)]


class CommonRef(Form):
    def __init__(self, text, pair, index):
        super().__init__(text)
        self.pair, self.index = pair, index


class Poly(Form):
    def __init__(self, text, index):
        super().__init__(text)
        self.index = index


class Collection(Form):
    """kind: 'array' (count in the stream, or `count` fixed), 'fixed'
    (std::array of `count`), 'map', 'set'."""

    def __init__(self, text, kind, count, item):
        super().__init__(text)
        self.kind, self.count, self.item = kind, count, item

    def refs(self):
        return self.item.refs()


class Deferred(Form):
    """value: 'cond16' or 'staticint'; count: None for one value, -1 for a
    counted list, K for K values without a count."""
    COUNTED = -1

    def __init__(self, text, value, count):
        super().__init__(text)
        self.value, self.count = value, count

    @property
    def is_list(self):
        return self.count is not None

    @property
    def item_min(self):
        """One value: its tag and a short kind (cond16, the empty kind) or an int32."""
        return tagged('short' if self.value == 'cond16' else 'int')

    @property
    def min(self):
        if self.count == Deferred.COUNTED:
            return COUNT_MIN
        return self.item_min * (self.count or 1)


class Document(Form):
    def __init__(self, text, access):
        super().__init__(text)
        self.access = access
        self.reader = DOC_READERS[access]

    @property
    def min(self):
        """The reader's tag and the document number (an int32)."""
        return tagged('int')


def parse(text, top=True):
    """The node of one item form. Deferred values and documents stand only at
    the top of an item (a counted or fixed list of deferred values too)."""
    if text in PRIM:
        return Prim(text)
    if text in RANGED_ALIAS:
        return Ranged(text, RANGED_ALIAS[text])
    if text.startswith('vr:') and re.fullmatch(r'\w+', text[3:]):
        return Ranged(text, text[3:])
    m = re.fullmatch(r'(class|pair|common|cpair|poly):(\d+)', text)
    if m:
        kind, idx = m.group(1), int(m.group(2))
        if kind in ('class', 'pair'):
            return RecordRef(text, kind == 'pair', idx)
        if kind == 'poly':
            return Poly(text, idx)
        return CommonRef(text, kind == 'cpair', idx)
    if top:
        if text in ('cond16', 'staticint'):
            return Deferred(text, text, None)
        m = re.fullmatch(r'(array|fixed(\d+))\((cond16|staticint)\)', text)
        if m:
            return Deferred(text, m.group(3), Deferred.COUNTED if m.group(1) == 'array' else int(m.group(2)))
        m = re.fullmatch(r'doc:(mutable|const)', text)
        if m:
            return Document(text, m.group(1))
    m = re.fullmatch(r'(array|fixed)(\d*)\((.+)\)', text)
    if m and not (m.group(1) == 'fixed' and not m.group(2)):
        return Collection(text, m.group(1), int(m.group(2)) if m.group(2) else None, parse(m.group(3), False))
    m = re.fullmatch(r'(map|set)\((.+)\)', text)
    if m:
        return Collection(text, m.group(1), None, parse(m.group(2), False))
    raise FormError(text)


def array_of(pred):
    """A matcher of arrays (counted or of a fixed count) whose items match pred."""
    return lambda f: isinstance(f, Collection) and f.kind == 'array' and pred(f.item)


def prim(*names):
    return lambda f: isinstance(f, Prim) and f.name in names


def ranged(*readers):
    return lambda f: isinstance(f, Ranged) and f.reader in readers


def either(*preds):
    return lambda f: any(p(f) for p in preds)
