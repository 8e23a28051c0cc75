"""The description language read into typed nodes: the parser of `.vxr`
files (header lines, records, item lines with their forms, destinations and
options), the converters they declare and the lookups the checks and
emitters share. Nothing here spells C++: gen/emit_types.py does."""
import os
import re
from collections import OrderedDict

from genlib import SourceError, files, sources

from . import forms as F
from . import items as I


class Converter:
    """A converter between the value read and the setter (`via NAME`), as its
    `converter` line declares it: the type read, the type the setter takes,
    its C++ name and the header that declares it (None: the reading core)."""

    def __init__(self, name, reads, gives, cxx, header, where):
        self.name, self.reads, self.gives, self.cxx, self.header, self.where = name, reads, gives, cxx, header, where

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
        self.reads = 'bool' if self.from_bool else 'int'
        self.gives = name.split(':', 1)[1]
        self.header = None
        self.spells = self.gives


class DescError(SourceError):
    """A fault of the descriptions, its text starting with the file and line."""


# What the options that take a word name (items.Options.WORDS).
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
    """One item line: its form (forms.Form), destination (items.Dest) and
    options (items.Options)."""

    def __init__(self, form, dest, opts, where):
        self.form, self.dest, self.opts, self.where = form, dest, opts, where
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
        self.base = None  # an items.Base
        self.notify = False
        self.storage = None
        self.lookup = None
        self.facade = False  # created by the implementation's createFacadeObject
        self.read_first = False  # unused-storage values read before their member is looked up
        self.queued = False
        self.type = None
        self.items = []


class Model:
    """What the description files, the class lists and the host headers
    declare, as parsed; the lookups the checks and emitters share."""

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
        for n, raw in files.read_lines(path):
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
                            rec.base = I.CommonBase(w.as_number(b[7:], 'a common class index'))
                        elif b.startswith('vr:'):
                            if not b[3:]:
                                raise DescError('%s: "base vr:" without a reader name' % where)
                            rec.base = I.RangedBase(b[3:])
                        else:
                            rec.base = I.ClassBase(w.as_number(b, 'a base class index'))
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
        word = w.next('a destination', after=text)
        if word in I.Member.KINDS:
            name = w.next('a member name', after=word)
            if word in I.Member.QUOTED:
                if not (len(name) >= 2 and name.startswith('"') and name.endswith('"')):
                    raise DescError('%s: member name must be quoted' % where)
            dest = I.Member(word, name.strip('"'))
        elif word in I.PairMember.WORDS:
            dest = I.PairMember(word)
        elif word == I.Drop.kind:
            dest = I.Drop()
        elif I.Setter.PATTERN.fullmatch(word):
            dest = I.Setter(word)
        else:
            raise DescError('%s: unknown destination %r' % (where, word))
        opts = I.Options()
        while w:
            word = w.next('an option')
            if word in I.Options.WORDS:
                opts.set_word(word, w.next(OPTION_ARGS[word], after=word))
            elif word == 'into':
                # into C.setX: the value goes to setX of a new C, which the setter gets
                opts.into = I.Into.parse(w.next('C.setX', after=word))
            elif word in I.Options.FLAGS:
                setattr(opts, word, True)
            else:
                raise DescError('%s: unknown option %r' % (where, word))
        return Item(form, dest, opts, where)

    def parse_ranged(self, path):
        text = ''.join(line + '\n' for _, line in files.read_lines(path))
        self.ranged.update(sources.ranged_readers(text))
        # Model classes whose objects order by value as map keys (the others by address).
        self.host_value_keys.update(re.findall(r'\bvx_less\(const (\w+)&', text))

    def ordered_by_value(self, cls):
        """Whether keys of model class cls order by what they hold, not by address."""
        return cls in self.host_value_keys or any(c == cls for c, _ in self.value_keys)

    def class_entry(self, version, idx, where):
        e = self.index[version].get(idx)
        if e is None:
            raise DescError('%s: class %d of format %d is not in the class list' % (where, idx, version))
        return e

    def stored_object(self, form):
        """A shared record held by a smart pointer: stored as an object variant, like class:N."""
        return (isinstance(form, F.CommonRef) and not form.pair and form.index in self.common and
                self.common[form.index][1].startswith('VxSmartPtr<'))

