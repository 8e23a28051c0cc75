"""What an item line says besides its form, and where a record's base part
comes from, as typed nodes: parsed once (gen/parse.py) and walked by the
checks and every emitter, like the item forms of gen/forms.py.

  Destinations  Setter (setX), Member (deferred "Name", document "Name",
                storage m_x, storage-deferred m_x), PairMember (first,
                second), Drop (drop)
  Options       via CONV, as CODE, also setY, into C.setY [itself], view V,
                resolve, flag
  Bases         ClassBase (base M), CommonBase (base common:M),
                RangedBase (base vr:NAME)
"""
import re


class Dest:
    """Where an item's value goes. `kind` is the destination's word ('setter'
    for a setter), `name` the setter, member or pair member it names."""
    kind = None
    name = None

    def __str__(self):
        return self.name if self.name is not None else self.kind


class Setter(Dest):
    """setX: the setter of the implementation object (of the struct, for a
    value record)."""
    kind = 'setter'
    PATTERN = re.compile(r'set\w*')

    def __init__(self, name):
        self.name = name


class Member(Dest):
    """A member looked up by name: kind 'deferred' or 'document' (a
    property-name constant of the module, quoted in the description),
    'storage' or 'storage-deferred' (a member of the unused-storage object)."""
    KINDS = ('deferred', 'document', 'storage', 'storage-deferred')
    QUOTED = ('deferred', 'document')

    def __init__(self, kind, name):
        self.kind, self.name = kind, name

    def __str__(self):
        return self.kind

    @property
    def by_property_name(self):
        """Looked up by the module's property-name constant of its name."""
        return self.kind in self.QUOTED

    @property
    def deferred(self):
        """The value (or the member's disposition) goes through the queue."""
        return self.kind in ('deferred', 'storage-deferred')

    @property
    def in_storage(self):
        return self.kind in ('storage', 'storage-deferred')


class PairMember(Dest):
    """first, second: a member of a pair."""
    WORDS = ('first', 'second')

    def __init__(self, which):
        self.kind = self.name = which


class Drop(Dest):
    """drop: read and not stored."""
    kind = 'drop'


class Into:
    """into C.setY: the value goes to setY of a new C (`setter` None when the
    words name no setter); with `itself` setY is the object's own, not its
    implementation object's."""

    def __init__(self, cls, setter):
        self.cls, self.setter = cls, setter

    @classmethod
    def parse(cls, text):
        owner, dot, setter = text.partition('.')
        return cls(owner, setter if dot else None)


class Options:
    """The options after an item's destination (a later one of a kind wins)."""
    WORDS = ('via', 'as', 'also', 'view')  # options that take a word
    FLAGS = ('resolve', 'flag', 'itself')

    def __init__(self):
        self.via = None  # converter name
        self.as_code = None  # storage code
        self.also = None  # second setter
        self.view = None  # class the new object of `into` is handed on as
        self.into = None  # an Into
        self.resolve = self.flag = self.itself = False

    def set_word(self, word, value):
        setattr(self, 'as_code' if word == 'as' else word, value)


class Base:
    """Where a class record's base part is read from."""


class ClassBase(Base):
    """base M: the record of class M of the same format."""

    def __init__(self, index):
        self.index = index


class CommonBase(Base):
    """base common:M: the shared reader of common class M."""

    def __init__(self, index):
        self.index = index


class RangedBase(Base):
    """base vr:NAME: the host's version-ranged reader of a model object."""

    def __init__(self, reader):
        self.reader = reader
