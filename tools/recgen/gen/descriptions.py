"""The description language: item forms, converters, the parser of `.vxr`
files and the checks every description passes before anything is written."""
import os
import re
from collections import OrderedDict

from genlib import SourceError, sources

from . import forms as F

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
IDX = {2018: 'rk::Idx2018', 2011: 'rk::Idx2011'}


class Converter:
    """A converter between the value read and the setter (`via NAME`), as its
    `converter` line declares it: the type read, the type the setter takes,
    its C++ name and the header that declares it (None: the reading core)."""

    def __init__(self, name, reads, gives, cxx, header, where):
        self.name, self.reads, self.gives, self.cxx, self.header, self.where = name, reads, gives, cxx, header, where

    def expr(self, x):
        return '%s::apply(%s)' % (self.cxx, x)

    @property
    def spells(self):
        """The C++ name its expression spells."""
        return self.cxx


class EnumConverter:
    """`enum:T` passes an int32 on as the host enumeration T, `enum64:T` as
    the 64-bit host enumeration T (widened with its sign), `bool_enum:T` a
    bool as its value 0 (false) or 1 (true)."""

    def __init__(self, name):
        self.from_bool = name.startswith('bool_enum:')
        self.base = 'long long' if name.startswith('enum64:') else 'int'
        self.reads = 'bool' if self.from_bool else 'int'
        self.gives = name.split(':', 1)[1]
        self.header = None
        self.spells = self.gives

    def expr(self, x):
        if self.from_bool:
            return 'static_cast<%s>((%s) ? 1 : 0)' % (self.gives, x)
        return 'static_cast<%s>(%s)' % (self.gives, x)


def ranged_min(reader):
    """A version-ranged host reader's own constant (its tag and payload)."""
    return F.MinBytes.of('rk::Ranged<%s>::kMinBytes' % reader)


class DescError(SourceError):
    """A fault of the descriptions, its text starting with the file and line."""


# What the options that take a word name.
OPTION_ARGS = {'via': 'a converter name', 'as': 'a storage code', 'also': 'a setter', 'view': 'a class'}


class Words:
    """The words of one description line, taken from the front; a missing or
    malformed word is a fault of that line."""

    def __init__(self, words, where):
        self.words, self.where = list(words), where

    def __len__(self):
        return len(self.words)

    def peek(self):
        return self.words[0]

    def next(self, what, after=None):
        if not self.words:
            if after is None:
                raise DescError('%s: %s expected' % (self.where, what))
            raise DescError('%s: "%s" without %s' % (self.where, after, what))
        return self.words.pop(0)

    def expect(self, word):
        got = self.next('"%s"' % word)
        if got != word:
            raise DescError('%s: "%s" expected, not %r' % (self.where, word, got))

    def as_number(self, word, what):
        if not word.isdigit():
            raise DescError('%s: %s must be a number, not %r' % (self.where, what, word))
        return int(word)

    def number(self, what, after=None):
        return self.as_number(self.next(what, after), what)

    def done(self):
        if self.words:
            raise DescError('%s: unexpected %r' % (self.where, self.words[0]))


class Item:
    def __init__(self, form, dest, arg, opts, where):
        self.form, self.dest, self.arg, self.opts, self.where = form, dest, arg, opts, where
        self.conv = None  # the Converter of `via`, once the checks resolved it
        self.stored = None  # (C++ name, header) of the converter that builds its stored array, if not the default


def run_id(path, version):
    """The name of a description file's generated units: its format and its
    file name, so that the two formats' files of one name stay apart."""
    stem = os.path.basename(path).split('.')[0]
    return 'r%d_%s' % (version, re.sub(r'\W', '_', stem))


class Record:
    def __init__(self, kind, version, index, where, run=None):
        self.kind, self.version, self.index, self.where, self.run = kind, version, index, where, run
        self.name = None
        self.base = None  # ('class', M), ('common', M) or ('ranged', NAME)
        self.notify = False
        self.storage = None
        self.lookup = None
        self.facade = False  # created by the implementation's createFacadeObject
        self.read_first = False  # unused-storage values read before their member is looked up
        self.queued = False
        self.type = None
        self.items = []


class Model:
    def __init__(self):
        self.index = {2018: {}, 2011: {}}  # index -> (kind, name or type, parent)
        self.common = {}  # index -> (kind, type)
        self.models = OrderedDict()  # class name -> parent
        self.given_parents = {}  # class name -> (parent, where) of the lines that name a parent
        self.model_lines = []  # (class name, where) of the `model C : P` lines
        self.values = OrderedDict()  # value struct name -> True
        self.records = {2018: {}, 2011: {}}
        self.runs = OrderedDict()  # run id -> its records in file order
        self.ranged = {}  # reader name -> value type
        # Setters no record item names, for the converters that call them:
        # (class, setter, type, where).
        self.extra_setters = []
        # Getters that return what a setter last received, for the converters
        # that read a model object back: (class, getter, setter, on the
        # implementation class, where).
        self.getters = []
        # Model classes whose objects order by what they hold as map and set
        # keys: (class, where).
        self.value_keys = []
        # Classes the stand-in itself orders by value as keys (a vx_less of
        # their own in a host header).
        self.host_value_keys = set()
        # Format-2011 classes read exactly as a format-2018 class:
        # 2011 index -> (2018 index, class name).
        self.shared = {}
        self.converters = {}  # name -> Converter
        # Stored collections whose typed array is not the one their item kind
        # gives: (code, primitive item) -> (C++ name, header, where).
        self.stored_converters = {}

    # ---- parsing ----
    def parse_shared(self, path):
        """The table of format-2011 classes whose reading is a format-2018
        class's (INDEX2011 INDEX2018 CLASS per line), as the readers factories
        use it."""
        self.shared.update(sources.read_shared(path))

    def reading(self, version, idx):
        """(version, index, record) of the record that reads class idx of a
        format: its own description, else for a format-2011 class shared with
        format 2018 the described format-2018 record; record None when neither."""
        rec = self.records[version].get(idx)
        if rec is None and version == 2011 and idx in self.shared:
            other = self.records[2018].get(self.shared[idx][0])
            if other is not None:
                return 2018, other.index, other
        return version, idx, rec

    def parse_file(self, path):
        version = None
        current = None
        try:
            with open(path, encoding='utf-8') as f:
                lines = f.readlines()
        except UnicodeDecodeError as e:
            raise DescError('%s: not UTF-8 text (byte %d)' % (path, e.start))
        for n, raw in enumerate(lines, 1):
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
            w = Words(line.split(), where)
            head = w.next('a line')
            if head == 'format':
                word = w.next('a format', after='format')
                if word not in ('2018', '2011'):
                    raise DescError('%s: unknown format %s' % (where, word))
                version = int(word)
                w.done()
                continue
            if head == 'model' and len(w) in (1, 3):
                name = w.next('a class')
                given = len(w) == 2
                if given:
                    w.expect(':')
                self.add_model(name, w.next('a parent') if given else 'VxBmObject', where, given)
                if given:
                    self.model_lines.append((name, where))
                continue
            if head == 'setter' and len(w) == 2 and '.' in w.peek():
                cls, setter = w.next('a setter').split('.', 1)
                t = w.next('a type')
                self.extra_setters.append((cls, setter, t, where))
                self.note_type(t, where)
                continue
            if head == 'getter' and len(w) == 2 and '.' in w.peek():
                cls, getter = w.next('a getter').split('.', 1)
                on_impl = cls.endswith('InternalImpl')
                if on_impl:
                    cls = cls[:-len('InternalImpl')]
                self.getters.append((cls, getter, w.next('a setter'), on_impl, where))
                continue
            if head == 'value-key' and len(w) == 1:
                self.value_keys.append((w.next('a class'), where))
                continue
            if head == 'converter':
                self.parse_converter(w, where)
                continue
            if head == 'stored':
                code = str(w.number('a storage code', after='stored'))
                item = w.next('a primitive item', after='stored %s' % code)
                if item not in F.PRIM:
                    raise DescError('%s: "stored" takes a primitive item, not %r' % (where, item))
                fields = self.keyword_fields(w, ('is', 'from'), where)
                for k in ('is', 'from'):
                    if k not in fields:
                        raise DescError('%s: "stored %s %s" without "%s"' % (where, code, item, k))
                self.stored_converters[(code, item)] = (fields['is'], fields['from'], where)
                continue
            if head == 'common':
                idx = w.number('a common class index', after='common')
                if len(w) == 2 and w.peek() == 'value':
                    w.next('value')
                    name = w.next('a struct')
                    self.common[idx] = ('value', name)
                    self.values[name] = True
                elif len(w) == 1:
                    t = w.next('a type')
                    self.common[idx] = ('type', t)
                    self.note_type(t, where)
                else:
                    raise DescError('%s: bad common line' % where)
                continue
            if version is None:
                raise DescError('%s: no "format" line before this one' % where)
            if head == 'index':
                idx = w.number('a class index', after='index')
                kind = w.next('a kind (model, value or type)', after='index %d' % idx)
                name = w.next('a name', after=kind)
                if kind == 'model':
                    given = bool(w) and w.peek() == ':'
                    if given:
                        w.next(':')
                        parent = w.next('a parent', after=':')
                    else:
                        parent = 'VxBmObject'
                    self.index[version][idx] = ('model', name, parent)
                    self.add_model(name, parent, where, given)
                elif kind == 'value':
                    self.index[version][idx] = ('value', name, None)
                    self.values[name] = True
                elif kind == 'type':
                    self.index[version][idx] = ('type', name, None)
                    self.note_type(name, where)
                else:
                    raise DescError('%s: unknown index kind %s' % (where, kind))
                continue
            if head in ('class', 'value', 'pair'):
                rec = Record(head, version, w.number('a class index', after=head), where, run_id(path, version))
                if head in ('class', 'value'):
                    rec.name = w.next('a class name', after='%s %d' % (head, rec.index))
                while w:
                    word = w.next('a word')
                    if word == 'base':
                        b = w.next('a class index, common:N or vr:NAME', after='base')
                        if b.startswith('common:'):
                            rec.base = ('common', w.as_number(b[7:], 'a common class index'))
                        elif b.startswith('vr:'):
                            if not b[3:]:
                                raise DescError('%s: "base vr:" without a reader name' % where)
                            rec.base = ('ranged', b[3:])
                        else:
                            rec.base = ('class', w.as_number(b, 'a base class index'))
                    elif word == 'notify':
                        rec.notify = True
                    elif word == 'storage':
                        rec.storage = w.number('a storage key', after='storage')
                    elif word == 'lookup':
                        rec.lookup = w.next('a class', after='lookup')
                    elif word == 'facade' and head == 'class':
                        rec.facade = True
                    elif word == 'read-first' and head == 'class':
                        rec.read_first = True
                    elif word == 'queued' and head == 'pair':
                        rec.queued = True
                    elif word == 'type' and head == 'pair':
                        rec.type = w.next('a type', after='type')
                        self.note_type(rec.type, where)
                    else:
                        raise DescError('%s: unknown word %r in a %s header' % (where, word, head))
                if rec.index in self.records[version]:
                    raise DescError('%s: class %d described twice (also %s)' %
                                    (where, rec.index, self.records[version][rec.index].where))
                self.records[version][rec.index] = rec
                self.runs.setdefault(rec.run, []).append(rec)
                current = rec
                continue
            raise DescError('%s: unknown line %r' % (where, line))

    @staticmethod
    def keyword_fields(w, keys, where):
        """The rest of a line as fields that keywords start (a field may hold
        blanks: C++ types and names)."""
        fields, key = {}, None
        while w:
            word = w.next('a word')
            if word in keys:
                if word in fields:
                    raise DescError('%s: "%s" given twice' % (where, word))
                key = word
                fields[key] = []
            elif key is None:
                raise DescError('%s: unexpected %r' % (where, word))
            else:
                fields[key].append(word)
        for key, words in fields.items():
            if not words:
                raise DescError('%s: "%s" without a name' % (where, key))
        return {k: ' '.join(v) for k, v in fields.items()}

    def parse_converter(self, w, where):
        """converter NAME reads TYPE gives TYPE [is C++NAME] [from HEADER]"""
        name = w.next('a name', after='converter')
        if not re.fullmatch(r'[A-Za-z_]\w*', name):
            raise DescError('%s: %r is no converter name' % (where, name))
        fields = self.keyword_fields(w, ('reads', 'gives', 'is', 'from'), where)
        for k in ('reads', 'gives'):
            if k not in fields:
                raise DescError('%s: "converter %s" without "%s TYPE"' % (where, name, k))
        if name in self.converters:
            raise DescError('%s: converter %s declared twice (also %s)' % (where, name, self.converters[name].where))
        self.converters[name] = Converter(name, fields['reads'], fields['gives'], fields.get('is', 'rk::' + name),
                                          fields.get('from'), where)

    def converter(self, it):
        """The converter an item names with `via`, None without."""
        name = it.opts.get('via')
        if name is None:
            return None
        if name in self.converters:
            return self.converters[name]
        if re.fullmatch(r'(bool_enum|enum|enum64):[\w:]+', name):
            return EnumConverter(name)
        raise DescError('%s: unknown converter %s' % (it.where, name))

    def stored_converter(self, it):
        """(C++ name, header) of the converter that builds the typed array of
        an item kept in unused storage, when its item kind's own does not."""
        if it.dest != 'storage' or 'as' not in it.opts:
            return None
        f = it.form
        if isinstance(f, F.Collection) and f.kind == 'array' and isinstance(f.item, F.Prim):
            entry = self.stored_converters.get((it.opts['as'], f.item.name))
            return entry[:2] if entry else None
        return None

    @staticmethod
    def converter_includes(recs):
        """The #include lines of the converter headers that records use."""
        heads = sorted({it.conv.header for r in recs for it in r.items if it.conv and it.conv.header} |
                       {it.stored[1] for r in recs for it in r.items if it.stored})
        return ''.join('#include "%s"\n' % h for h in heads)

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

    def add_model(self, name, parent, where, given=False):
        """A model class and its parent. A class has one parent: two lines
        that give it different parents are refused (a line without a parent
        leaves it to the others)."""
        old = self.models.get(name)
        if given and name in self.given_parents and self.given_parents[name][0] != parent:
            raise DescError('%s: %s has parent %s and %s (%s)' % (where, name, self.given_parents[name][0], parent,
                                                                  self.given_parents[name][1]))
        if given:
            self.given_parents.setdefault(name, (parent, where))
            self.models[name] = parent
        elif old is None:
            self.models[name] = parent

    def parse_item(self, text, where):
        w = Words(text.split(), where)
        text = w.next('an item')
        try:
            form = F.parse(text)
        except F.FormError as e:
            raise DescError('%s: unknown item %r' % (where, str(e)))
        dest = w.next('a destination', after=text)
        arg = None
        if dest in ('deferred', 'document', 'storage', 'storage-deferred'):
            arg = w.next('a member name', after=dest)
            if dest != 'storage' and dest != 'storage-deferred':
                if not (len(arg) >= 2 and arg.startswith('"') and arg.endswith('"')):
                    raise DescError('%s: member name must be quoted' % where)
            arg = arg.strip('"')
        opts = {}
        while w:
            word = w.next('an option')
            if word in ('via', 'as', 'also', 'view'):
                opts[word] = w.next(OPTION_ARGS[word], after=word)
            elif word == 'into':
                # into C.setX: the value goes to setX of a new C, which the setter gets
                opts[word] = tuple(w.next('C.setX', after=word).split('.', 1))
            elif word in ('resolve', 'flag', 'itself'):
                opts[word] = True
            else:
                raise DescError('%s: unknown option %r' % (where, word))
        return Item(form, dest, arg, opts, where)

    def enums(self):
        """The host enumerations that setters take (`via enum:E`), but the one
        the stand-in declares with its reader: [(name, underlying type)]."""
        bases = {}
        for recs in self.records.values():
            for r in recs.values():
                for it in r.items:
                    m = re.match(r'(bool_enum|enum|enum64):(.+)', it.opts.get('via', ''))
                    if not m:
                        continue
                    base = 'long long' if m.group(1) == 'enum64' else 'int'
                    if bases.setdefault(m.group(2), (base, it.where))[0] != base:
                        raise DescError('%s: %s taken as %s, also as %s (%s)'
                                        % (it.where, m.group(2), base, bases[m.group(2)][0], bases[m.group(2)][1]))
        for _, _, t, _ in self.extra_setters:
            for e in re.findall(r'VxBm::\w+::Enum', t):
                bases.setdefault(e, ('int', None))
        bases.pop('VxBm::ParamStorageType::Enum', None)
        return sorted((name, base) for name, (base, _) in bases.items())

    def parse_ranged(self, path):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        self.ranged.update(sources.ranged_readers(text))
        # Model classes whose objects order by value as map keys (the others by address).
        self.host_value_keys.update(re.findall(r'\bvx_less\(const (\w+)&', text))

    def ordered_by_value(self, cls):
        """Whether keys of model class cls order by what they hold, not by address."""
        return cls in self.host_value_keys or any(c == cls for c, _ in self.value_keys)

    # ---- types and policies ----
    def class_entry(self, version, idx, where):
        e = self.index[version].get(idx)
        if e is None:
            raise DescError('%s: class %d of format %d is not in the class list' % (where, idx, version))
        return e

    def stored_object(self, form):
        """A shared record held by a smart pointer: stored as an object variant, like class:N."""
        return (isinstance(form, F.CommonRef) and not form.pair and form.index in self.common and
                self.common[form.index][1].startswith('VxSmartPtr<'))

    def class_type(self, version, idx, where):
        kind, name, _ = self.class_entry(version, idx, where)
        if kind == 'model':
            return 'VxSmartPtr<%s>' % name
        return name

    def record_type(self, rec, depth=0):
        if rec.kind == 'class':
            return 'VxSmartPtr<%s>' % rec.name
        if rec.kind == 'value':
            return rec.name
        if rec.type:
            return rec.type
        # The depth goes on, so that a record that nests itself through a
        # pair (a map of its own kind) ends.
        a, b = (self.policy(rec.version, it.form, it.where, depth)[1] for it in rec.items)
        return 'std::pair<%s, %s>' % (a, b)

    def policy(self, version, form, where, depth=0, uses=None):
        """(policy C++ type, value C++ type, fewest bytes as an F.MinBytes) of
        an item form that has a reader of its own (not a deferred value or a
        document); what the policy names goes to `uses` (an out.Uses)."""
        if isinstance(form, F.Prim):
            return 'rk::Prim<%s, %s>' % (form.reader, form.min.cpp()), form.type, form.min
        if isinstance(form, F.Ranged):
            if form.reader not in self.ranged:
                raise DescError('%s: unknown version-ranged reader %s' % (where, form.reader))
            if uses:
                uses.ranged(form.reader)
            return 'rk::Ranged<%s>' % form.reader, self.ranged[form.reader], ranged_min(form.reader)
        if isinstance(form, F.RecordRef):
            idx = form.index
            rv, ri, rec = self.reading(version, idx)
            t = self.record_type(rec, depth + 1) if rec is not None and form.pair else self.class_type(version, idx, where)
            if uses:
                uses.type(t)
                if rec is None:
                    uses.missing.add((version, idx))
                else:
                    uses.reader(rv, ri)
            if rec is None:
                return 'rk::Missing<%s, %d, %d, rk::names::k%d_%d>' % (t, idx, version, version, idx), t, F.MinBytes()
            if rv != version and self.record_type(rec) != t:
                raise DescError('%s: class %d reads %s, its shared format-%d record %d %s' %
                                (where, idx, t, rv, ri, self.record_type(rec)))
            mn = self.min_bytes(rec, depth + 1)
            return 'rk::Rec<%s, %d, %s, %s>' % (IDX[rv], ri, t, mn.cpp()), t, mn
        if isinstance(form, F.CommonRef):
            idx = form.index
            if idx not in self.common:
                raise DescError('%s: common class %d has no "common" line' % (where, idx))
            t = self.common[idx][1]
            if uses:
                uses.type(t)
            return 'rk::Common<%d, %s>' % (idx, t), t, F.COMMON_MIN
        if isinstance(form, F.Poly):
            p = 'rk::Poly<%d>' % form.index
            return p, 'VxSmartPtr<VxBmObject>', F.MinBytes.of(p + '::kMinBytes')
        if isinstance(form, F.Collection):
            p, t, mn = self.policy(version, form.item, where, depth, uses)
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
        raise DescError('%s: %s has no reader of its own' % (where, form))

    def min_bytes(self, rec, depth=0):
        """The fewest bytes of a record (its base part and items) as an
        F.MinBytes. A record that nests itself is cut off some levels down,
        which leaves a smaller, still true, minimum."""
        total = F.MinBytes()
        if depth > 8:
            return total
        if rec.base:
            if rec.base[0] == 'common':
                total += F.COMMON_MIN
            elif rec.base[0] == 'ranged':
                total += ranged_min(rec.base[1])
            elif self.reading(rec.version, rec.base[1])[2] is not None:
                total += self.min_bytes(self.reading(rec.version, rec.base[1])[2], depth + 1)
        for it in rec.items:
            f = it.form
            if isinstance(f, (F.Deferred, F.Document)):
                total += f.min
            else:
                total += self.policy(rec.version, f, it.where, depth)[2]
        return total

    # ---- checks ----
    def check_chains(self):
        """A class may not be its own ancestor, and a record not its own base part."""
        for name, (parent, where) in self.given_parents.items():
            seen = [name]
            while parent in self.models and parent != 'VxBmObject':
                if parent == name:
                    raise DescError('%s: class %s is its own ancestor (%s)' % (where, name, ' : '.join(seen + [name])))
                if parent in seen:
                    break
                seen.append(parent)
                parent = self.models[parent]
        for version, recs in self.records.items():
            for rec in recs.values():
                chain, cur = [rec], rec
                while cur.base and cur.base[0] == 'class':
                    b = self.reading(cur.version, cur.base[1])[2]
                    if b is None or b in chain[1:]:
                        break
                    chain.append(b)
                    if b is rec:
                        raise DescError('%s: class %d is its own base part (%s)'
                                        % (rec.where, rec.index, ' -> '.join(str(r.index) for r in chain)))
                    cur = b

    def check(self):
        for recs in self.records.values():
            for rec in recs.values():
                # (before anything reads the type of a pair)
                if rec.kind == 'pair' and len(rec.items) != 2:
                    raise DescError('%s: a pair has two items' % rec.where)
        self.check_chains()
        for recs in self.records.values():
            for rec in recs.values():
                for it in rec.items:
                    it.conv = self.converter(it)
                    it.stored = self.stored_converter(it)
        self.enums()  # one width per enumeration
        listed = {name for v in self.index.values() for kind, name, _ in v.values() if kind == 'model'}
        for cls, setter, _, where in self.extra_setters:
            if cls not in self.models or not setter.startswith('set'):
                raise DescError('%s: "setter C.setX T" names a setter of a model class' % where)
        for cls, where in self.value_keys:
            if cls not in self.models:
                raise DescError('%s: "value-key C" names a model class' % where)
        for cls, getter, setter, _, where in self.getters:
            if cls not in self.models or not getter.startswith('get') or not setter.startswith('set'):
                raise DescError('%s: "getter C.getX setY" names a getter and a setter of a model class' % where)
        for name, where in self.model_lines:
            if name in listed:
                raise DescError('%s: %s is in a class list, which gives its parent' % (where, name))
        for version, recs in self.records.items():
            for idx, rec in recs.items():
                if rec.kind in ('class', 'value'):
                    e = self.class_entry(version, idx, rec.where)
                    want = 'model' if rec.kind == 'class' else 'value'
                    if e[0] != want or e[1] != rec.name:
                        raise DescError('%s: class list says %s %s for class %d' % (rec.where, e[0], e[1], idx))
                if rec.base and rec.base[0] == 'class':
                    self.class_entry(version, rec.base[1], rec.where)
                if rec.base and rec.base[0] == 'ranged':
                    # A host reader of an object fills the target it is given.
                    t = self.ranged.get(rec.base[1])
                    if t is None:
                        raise DescError('%s: unknown version-ranged reader %s' % (rec.where, rec.base[1]))
                    if rec.kind != 'class' or not re.fullmatch(r'VxSmartPtr<\w+>', t):
                        raise DescError('%s: base part read by %s, which reads no model object' % (rec.where, rec.base[1]))
                if rec.lookup and rec.lookup not in self.models:
                    raise DescError('%s: the lookup class %s is not a model class' % (rec.where, rec.lookup))
                if rec.base and rec.base[0] == 'common' and rec.base[1] not in self.common:
                    raise DescError('%s: common class %d has no "common" line' % (rec.where, rec.base[1]))
                for it in rec.items:
                    deferred_dest = it.dest in ('deferred', 'storage-deferred')
                    if it.dest in ('deferred', 'document', 'storage', 'storage-deferred') and rec.kind != 'class':
                        raise DescError('%s: only class records have %s members' % (it.where, it.dest))
                    if it.dest in ('deferred', 'document') and not re.fullmatch(r'[A-Za-z]\w*', it.arg):
                        raise DescError('%s: "%s" is no property name' % (it.where, it.arg))
                    f = it.form
                    if isinstance(f, F.Deferred) and f.count not in (None, F.Deferred.COUNTED):
                        if it.dest != 'deferred':
                            raise DescError('%s: %s goes to a deferred member' % (it.where, it.form))
                        continue
                    if 'itself' in it.opts and 'into' not in it.opts:
                        raise DescError('%s: "itself" names the new object of "into" as the setter\'s owner'
                                        % it.where)
                    if 'into' in it.opts or 'view' in it.opts:
                        into = it.opts.get('into', ())
                        if (len(into) != 2 or not into[1].startswith('set') or 'view' not in it.opts or
                                not it.dest.startswith('set') or 'via' in it.opts or 'also' in it.opts):
                            raise DescError('%s: "into C.setX view V" hands a new C holding the value to a setter'
                                            % it.where)
                        for c in (into[0], it.opts['view']):
                            if c not in self.models:
                                raise DescError('%s: %s is not a model class' % (it.where, c))
                    if 'also' in it.opts and not (it.dest.startswith('set') and it.opts['also'].startswith('set')):
                        raise DescError('%s: "also" hands the value to a second setter' % it.where)
                    if isinstance(f, F.Deferred):
                        if not deferred_dest and not (rec.kind == 'pair' and rec.queued):
                            raise DescError('%s: %s goes to a deferred member' % (it.where, it.form))
                        continue
                    if isinstance(f, F.Document):
                        if it.dest != 'document':
                            raise DescError('%s: a document reference goes to a document member' % it.where)
                        continue
                    if it.dest == 'deferred':
                        # Read by its own reader and dropped (a queued pair
                        # reader hands the entries on itself): the member is
                        # bound only by its resolve.
                        if not it.opts.get('resolve'):
                            raise DescError('%s: a member read and dropped resolves its disposition' % it.where)
                        self.policy(version, it.form, it.where)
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
                        if it.dest != 'storage' or not STORED_FORMS.get(it.opts['as'], lambda f: False)(f):
                            raise DescError('%s: "as %s" stores %s in unused storage' % (
                                it.where, it.opts['as'], STORED_ARRAYS.get(it.opts['as'], 'nothing')))
                    elif it.dest == 'storage' and not (isinstance(f, (F.Prim, F.Ranged)) or
                                                        (isinstance(f, F.RecordRef) and not f.pair) or
                                                        self.stored_object(f)):
                        raise DescError('%s: unused storage of %s is not supported yet' % (it.where, it.form))
                    self.policy(version, it.form, it.where)
