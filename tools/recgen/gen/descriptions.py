"""The record descriptions as the emitters take them: parsed into typed nodes
(gen/parse.py, with the item forms of gen/forms.py and the destinations,
options and bases of gen/items.py) and checked (gen/check.py). The C++
spelling of what they describe is gen/emit_types.py's."""
from . import check as _check
from . import parse
from .parse import DescError  # noqa: F401  (the fault every part raises)


class Model(parse.Model):
    """The parsed descriptions, with their checks."""

    def check(self):
        _check.check(self)

    def enums(self):
        """The host enumerations setters take: [(name, underlying type)]."""
        return _check.enums(self)
