"""The facts a reader module's frame tables (read by genlib/tables.py) share
with the descriptions, checked before anything is written:
  factories.txt       every row that no host reader reads has a description
                      (of its format, or the format-2018 one a format-2011
                      class is read as), and a described row's value type is
                      its description's;
  property_names.txt  every deferred or document member a record of the
                      module names is one of the module's constants;
  compose.txt         every compose-for-load class is a model class, and a
                      group's class is the class list's of its index.
A fault names the line of the table or description that disagrees."""
import os

from genlib import SourceError, tables, types

from . import emit_types as T
from . import items as I
from .descriptions import DescError


def check(m, version, folder):
    """Checks the tables in `folder` of the module of format `version`
    against the parsed descriptions `m`."""
    check_factories(m, version, folder)
    check_property_names(m, version, folder)
    check_compose(m, version, folder)


def check_factories(m, version, folder):
    path = os.path.join(folder, 'factories.txt')
    for row in tables.read_factories(folder):
        rec = m.reading(version, row.index)[2]
        if rec is None:
            if row.via:
                continue
            raise DescError('%s:%d: class %d of format %d has no description' % (path, row.line, row.index, version))
        described = T.record_type(m, rec)
        try:
            same = types.same(row.type, described)
        except SourceError as e:
            # (a type that is no C++ type a table or description can give)
            raise DescError('%s:%d: %s' % (path, row.line, e))
        if not same:
            raise DescError('%s:%d: class %d is read as %s, its description (%s) gives %s'
                            % (path, row.line, row.index, row.type, rec.where, described))


def check_property_names(m, version, folder):
    path = os.path.join(folder, 'property_names.txt')
    names = set(tables.read_property_names(folder))
    # A format-2011 module reads its shared classes with the format-2018
    # records, whose members it looks up by its own constants.
    recs = list(m.records[version].values())
    recs += [m.reading(version, idx)[2] for idx in sorted(m.shared) if version == 2011 and idx not in m.records[2011]]
    for rec in recs:
        for it in rec.items if rec else ():
            member = it.dest if isinstance(it.dest, I.Member) and it.dest.by_property_name else None
            if member and member.name not in names:
                raise DescError('%s: "%s" is not a property name of format %d (%s)'
                                % (it.where, member.name, version, path))


def check_compose(m, version, folder):
    path = os.path.join(folder, 'compose.txt')
    lines = {}
    callbacks, groups = tables.read_compose(folder, lines)
    for cls in callbacks:
        if cls not in m.models:
            raise DescError('%s:%d: compose-for-load class %s is not a model class' % (path, lines[cls], cls))
    for group in groups:
        entry = m.index[version].get(group.index)
        if group.cls and (entry is None or entry[:2] != ('model', group.cls)):
            raise DescError('%s:%d: class %d of format %d is not %s in the class list'
                            % (path, group.line, group.index, version, group.cls))
