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

# name -> (reader, fewest bytes, value type)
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
DOC_READERS = {'mutable': 'ControlledDocAccess201120240Reader', 'const': 'ControlledConstDocAccess201120240Reader'}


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
        self.reader, self.min, self.type = PRIM[text]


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


class Document(Form):
    def __init__(self, text, access):
        super().__init__(text)
        self.access = access
        self.reader = DOC_READERS[access]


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
