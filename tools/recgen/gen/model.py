"""The stand-in's model library: a header per model class, implementation
class and value struct, the definitions of each description file's classes
in that file's unit (with its samples), the classes no record describes in
units of their own, and the version class maps."""
import os
import re
from collections import OrderedDict

from . import emit_types as T
from . import items as I
from . import out as o
from .descriptions import DescError
from . import samples


class ModelGen:
    def __init__(self, model, outdir):
        self.m, self.out = model, outdir
        self.object_setters = {}  # {model class: {setter: [types]}}: setters of the object itself
        self.setters = self.setter_types()
        self.enums = model.enums()
        self.facades = {r.name for recs in model.records.values() for r in recs.values()
                        if r.kind == 'class' and r.facade}
        self.deferred = self.deferred_members()
        self.owner = self.owners()
        self.getters = self.getter_types()
        self.value_keys = {c for c, _ in model.value_keys}

    # ---- what the records say of each class ----
    def setter_types(self):
        """{owner: {setter: [types]}} for impl classes and value structs."""
        res = {}
        for version, recs in sorted(self.m.records.items()):
            for idx, rec in sorted(recs.items()):
                if rec.kind == 'pair':
                    continue
                for it in rec.items:
                    if not isinstance(it.dest, I.Setter):
                        continue
                    opts = it.opts
                    if opts.via:
                        t = it.conv.gives
                    else:
                        t = T.policy(self.m, version, it.form, it.where)[1]
                    if opts.into:
                        # The value goes to a setter of a new helper object
                        # (of its implementation object, or with `itself` of
                        # the object itself), which the record's setter gets
                        # as another class.
                        owner = self.object_setters if opts.itself else res
                        lst = owner.setdefault(opts.into.cls, OrderedDict()).setdefault(opts.into.setter, [])
                        if t not in lst:
                            lst.append(t)
                        t = 'VxSmartPtr<%s>' % opts.view
                    for setter in [it.dest.name] + ([opts.also] if opts.also else []):
                        lst = res.setdefault(rec.name, OrderedDict()).setdefault(setter, [])
                        if t not in lst:
                            lst.append(t)
        for cls, setter, t, _ in self.m.extra_setters:
            lst = res.setdefault(cls, OrderedDict()).setdefault(setter, [])
            if t not in lst:
                lst.append(t)
        return res

    def getter_types(self):
        """{class: [(getter, setter, type, on the implementation class)]}: a
        getter returns what its setter last received (the type's default
        before the first call); the setter is the class's own, of one type."""
        res = OrderedDict()
        for cls, getter, setter, on_impl, where in self.m.getters:
            types = self.setters.get(cls, {}).get(setter)
            if not types or len(types) != 1:
                raise DescError('%s: %s has no setter %s of one type' % (where, cls, setter))
            res.setdefault(cls, []).append((getter, setter, types[0], on_impl))
        return res

    def kept(self, name):
        """The setters of `name` whose last value a getter returns."""
        return list(OrderedDict.fromkeys(s for _, s, _, _ in self.getters.get(name, [])))

    def deferred_members(self):
        res = OrderedDict()  # class -> member names
        for version, recs in sorted(self.m.records.items()):
            for idx, rec in sorted(recs.items()):
                if rec.kind != 'class':
                    continue
                for it in rec.items:
                    if isinstance(it.dest, I.Member) and it.dest.by_property_name:
                        lst = res.setdefault(rec.lookup or rec.name, [])
                        if it.dest.name not in lst:
                            lst.append(it.dest.name)
        return res

    def owners(self):
        """The unit that defines each model class and value struct: the first
        description file that describes it, else a unit of the classes no
        record describes, by the first letters of their name."""
        owner = {}
        for run, recs in self.m.runs.items():
            for rec in recs:
                if rec.kind in ('class', 'value') and rec.name not in owner:
                    owner[rec.name] = run
        for name in self.m.models:
            if name not in owner:
                owner[name] = bucket(name)
        return owner

    def storage_classes(self):
        res = OrderedDict()  # (version, key) -> (name, members)
        for version, recs in sorted(self.m.records.items()):
            for idx, rec in sorted(recs.items()):
                if rec.storage is None:
                    continue
                name = 'VxBmUnusedStorage%d_%d' % (version, rec.storage)
                members = res.setdefault((version, rec.storage), (name, []))[1]
                for it in rec.items:
                    if isinstance(it.dest, I.Member) and it.dest.in_storage and it.dest.name not in members:
                        members.append(it.dest.name)
        return res

    def parent(self, name):
        return self.m.models.get(name, 'VxBmObject')

    def sorted_models(self):
        done, res = set(['VxBmObject']), []

        def visit(name):
            if name in done:
                return
            parent = self.parent(name)
            if parent not in self.m.models and parent != 'VxBmObject':
                # (a run that writes no model may leave a parent to the files
                # it does not read; the checks refuse a class that is its own
                # ancestor)
                raise DescError('%s: parent %s of %s is not a model class' % (self.m.given_parents[name][1], parent, name))
            visit(parent)
            done.add(name)
            res.append(name)
        for name in self.m.models:
            if name != 'VxBmObject':
                visit(name)
        return res

    # ---- headers ----
    def type_headers(self, text, complete):
        """What a unit or header must see of the classes and structs a type
        names: value structs whole, model classes whole where `complete`,
        else declared."""
        incs, decls = [], []
        for n in o.vxbm_names(text):
            if n in self.m.values:
                incs.append(o.val_h(n))
            elif n in self.m.models:
                if complete:
                    incs.append(o.cls_h(n))
                else:
                    decls.append('class %s;\n' % n)
        return incs, decls

    def enum_decls(self, text):
        return o.enums_for(text, self.enums)

    def setter_decls(self, owner, value):
        L = []
        for setter, types in self.setters.get(owner, {}).items():
            if len(types) == 1:
                ret = 'Vnx::ErrorStatus' if value else 'void'
                L.append('  %s %s(%s);\n' % (ret, setter, o.param(types[0])))
            elif value:
                L.append('  template <class T>\n  Vnx::ErrorStatus %s(const T& v) { return set(%s, rk::valueOf(v)); }\n'
                         % (setter, o.cstr(setter)))
            else:
                L.append('  template <class T>\n  void %s(const T& v) { record(%s, rk::valueOf(v)); }\n'
                         % (setter, o.cstr(setter)))
        return ''.join(L)

    def getter_decls(self, name):
        """The getters of the implementation class, and the last values its
        setters keep for the getters of the class and its implementation."""
        L = ['  %s %s() const;\n' % (tp, g) for g, _, tp, on_impl in self.getters.get(name, []) if on_impl]
        L.extend('  std::shared_ptr<const void> m_kept_%s;  // for the getters\n' % s for s in self.kept(name))
        return ''.join(L)

    def setter_head(self, owner):
        """Includes and declarations the setter types of `owner` need."""
        text = ' '.join(t for ts in self.setters.get(owner, {}).values() for t in ts)
        incs, decls = self.type_headers(text, complete=False)
        return (''.join(o.include(i) for i in sorted(set(incs)) if i != o.val_h(owner)) +
                ''.join(sorted(set(decls))) + self.enum_decls(text))

    def headers(self):
        for name in self.sorted_models():
            parent = self.parent(name)
            up = o.include(o.cls_h(parent)) if parent != 'VxBmObject' else ''
            own = [(g, tp) for g, _, tp, on_impl in self.getters.get(name, []) if not on_impl]
            itself = [(s, ts[0]) for s, ts in self.object_setters.get(name, {}).items()]
            own_text = ' '.join(tp for _, tp in own + itself)
            incs, decls = self.type_headers(own_text, complete=False)
            o.write_if_changed(os.path.join(self.out, o.cls_h(name)), (
                o.HEADER + '#pragma once\n\n#include "recbase.h"\n' + up +
                ''.join(o.include(i) for i in sorted(set(incs))) + ''.join(sorted(set(decls))) +
                self.enum_decls(own_text) + '\n'
                'class VX_EXPORT %s : public %s {\n public:\n  static VxTfClass* desc();\n'
                '  static VxRxObject* construct();\n%s%s\n protected:\n  explicit %s(VxTfClass* cls) : %s(cls) {}\n};\n%s'
                % (name, parent, ''.join('  %s %s() const;\n' % (tp, g) for g, tp in own),
                   ''.join('  Vnx::ErrorStatus %s(%s);\n' % (s, o.param(tp)) for s, tp in itself), name, parent,
                   # Map and set keys of this class order by what they hold.
                   'VX_EXPORT bool vx_less(const %s& a, const %s& b);\n' % (name, name)
                   if name in self.value_keys else '')))
            impl_parent = parent + 'InternalImpl'
            up = o.include(o.impl_h(parent)) if parent != 'VxBmObject' else ''
            facade = '  static VxRxObject* createFacadeObject();\n' if name in self.facades else ''
            o.write_if_changed(os.path.join(self.out, o.impl_h(name)), (
                o.HEADER + '#pragma once\n\n' + o.include(o.cls_h(name)) + up + self.setter_head(name) + '\n'
                'class VX_EXPORT %sInternalImpl : public %s {\n public:\n  using %s::%s;\n'
                '  static %sInternalImpl* getInternalImpl(const VxSmartPtr<%s>& p);\n%s%s%s};\n'
                % (name, impl_parent, impl_parent, impl_parent, name, name, facade, self.setter_decls(name, False),
                   self.getter_decls(name))))
        for name in self.m.values:
            o.write_if_changed(os.path.join(self.out, o.val_h(name)), (
                o.HEADER + '#pragma once\n\n#include <vector>\n\n#include "recbase.h"\n' + self.setter_head(name) +
                '\n// Its own setters record what they receive.\nclass VX_EXPORT %s {\n public:\n' % name +
                self.setter_decls(name, True) +
                '  vx::Value vxValue() const {\n    vx::Value v;\n    v.kind = vx::Value::Kind::Struct;\n'
                '    v.s = %s;\n    v.items = m_fields;\n    return v;\n  }\n'
                '  friend bool operator<(const %s& a, const %s& b) { return rk::lessValues(a.m_fields, b.m_fields); }\n'
                '  friend bool operator==(const %s& a, const %s& b) { return a.m_fields == b.m_fields; }\n\n'
                ' private:\n  Vnx::ErrorStatus set(const char* setter, vx::Value v) {\n'
                '    m_fields.push_back(vx::Value::array({vx::Value::string(setter), std::move(v)}));\n'
                '    return Vnx::eOk;\n  }\n  std::vector<vx::Value> m_fields;\n};\n'
                % (o.cstr(name), name, name, name, name)))
        o.write_if_changed(os.path.join(self.out, 'recbase.h'), (
            o.HEADER + '// What every generated header and unit includes.\n#pragma once\n\n#include <memory>\n'
            '#include <vector>\n\n#include "readerkit/common.h"\n#include "readerkit/items.h"\n#include "vx/color.h"\n'
            '#include "vx/object.h"\n#include "vx/value.h"\n#include "vxmodel/model_ranged.h"\n'))
        # The names the model declares, for the readers-factory generators.
        o.write_if_changed(os.path.join(self.out, 'model_names.txt'),
                           ''.join('%s\n' % n for n in sorted(set(self.m.models) | set(self.m.values))))

    # ---- definitions ----
    def class_defs(self, name, u):
        """The definitions of a model class; what they name goes to `u`."""
        parent = self.parent(name)
        for n in (name, name + 'InternalImpl', parent):
            u.type(n)
        members = member_adds(self.deferred.get(name, []), 4)
        L = ['VxTfClass* %s::desc() {\n  static VxTfClass* d = [] {\n'
             '    VxTfClass* d = vx::defineModelClass(%s, %s::desc(), &%s::construct);\n%s    return d;\n  }();\n'
             '  return d;\n}\n' % (name, o.cstr(name), parent, name, members)]
        kept = self.kept(name)
        for setter, types in self.setters.get(name, {}).items():
            if len(types) == 1:
                u.type(types[0])
                keep = ' m_kept_%s = std::make_shared<const %s>(v);' % (setter, types[0]) if setter in kept else ''
                L.append('void %sInternalImpl::%s(%s) { record(%s, rk::valueOf(v));%s }\n'
                         % (name, setter, o.param(types[0]), o.cstr(setter), keep))
        for setter, types in self.object_setters.get(name, {}).items():
            # A setter of the object itself, not of its implementation
            # object: it notes itself to the call-order recorder.
            u.type(types[0])
            L.append('Vnx::ErrorStatus %s::%s(%s) {\n'
                     '  if (vx::order::on()) vx::order::note("%s::%s");\n'
                     '  recordCall(%s, rk::valueOf(v));\n  return Vnx::eOk;\n}\n'
                     % (name, setter, o.param(types[0]), name, setter, o.cstr(setter)))
        for getter, setter, tp, on_impl in self.getters.get(name, []):
            u.type(tp)
            impl = 'this' if on_impl else 'static_cast<const %sInternalImpl*>(internalImpl())' % name
            L.append('%s %s%s::%s() const {\n  const auto& k = %s->m_kept_%s;\n'
                     '  return k ? *static_cast<const %s*>(k.get()) : %s{};\n}\n'
                     % (tp, name, 'InternalImpl' if on_impl else '', getter, impl, setter, tp, tp))
        if name in self.value_keys:
            # By the setter calls received, in order: two keys that received
            # the same calls are one key, whatever their addresses.
            L.append('bool vx_less(const %s& a, const %s& b) {\n'
                     '  return std::lexicographical_compare(a.calls().begin(), a.calls().end(), b.calls().begin(),\n'
                     '                                      b.calls().end(), [](const auto& x, const auto& y) {\n'
                     '                                        int byName = std::string_view(x.setter).compare(y.setter);\n'
                     '                                        return byName != 0 ? byName < 0 : rk::lessValue(x.value, y.value);\n'
                     '                                      });\n}\n' % (name, name))
        L.append('%sInternalImpl* %sInternalImpl::getInternalImpl(const VxSmartPtr<%s>& p) {\n'
                 '  if (vx::order::on()) vx::order::note("getInternalImpl %s");\n'
                 '  return static_cast<%sInternalImpl*>(p->internalImpl());\n}\n' % (name, name, name, name, name))
        if name in self.facades:
            L.append('VxRxObject* %sInternalImpl::createFacadeObject() { return %s::desc()->create(); }\n'
                     % (name, name))
        # One unique_ptr type for every class: its instantiation is costly.
        L.append('VxRxObject* %s::construct() {\n  auto* o = new %s(desc());\n'
                 '  o->setInternalImpl(std::unique_ptr<VxBmObjectInternalImpl>(new %sInternalImpl(o)));\n'
                 '  return o;\n}\n\n' % (name, name, name))
        return ''.join(L)

    def value_defs(self, name, u):
        for types in self.setters.get(name, {}).values():
            if len(types) == 1:
                u.type(name)
                u.type(types[0])
        return ''.join('Vnx::ErrorStatus %s::%s(%s) { return set(%s, rk::valueOf(v)); }\n'
                       % (name, setter, o.param(types[0]), o.cstr(setter))
                       for setter, types in self.setters.get(name, {}).items() if len(types) == 1)

    def unit(self, key, classes, values, recs):
        """The model unit `key`: the classes and value structs it owns, and the
        samples of the records `recs`."""
        body = []
        u = o.Uses(self.m)
        for n in values:
            body.append(self.value_defs(n, u))
        for n in classes:
            body.append(self.class_defs(n, u))
        body.append('namespace vx::gen {\nvoid define_%s() {\n%s}\n}  // namespace vx::gen\n'
                    % (key, ''.join('  %s::desc();\n' % n for n in classes)))
        if recs:
            body.append('\nnamespace vx::samples {\n%s}  // namespace vx::samples\n'
                        % ''.join(samples.sample_fn(self.m, rec, u) for rec in recs))
        text = ''.join(body)
        head = [o.HEADER, '#include "recbase.h"\n#include "vx/order.h"\n']
        if recs:
            head.append('#include "vxmodel/samples.h"\n')
        head.append(u.includes(readers=False))
        head.append(T.converter_includes(recs))
        head.append(u.names())
        head.append(u.enums(self.enums))
        o.write_if_changed(os.path.join(self.out, 'units', 'model_%s.cpp' % key), ''.join(head) + '\n' + text)

    def generate(self):
        self.headers()
        units = OrderedDict()  # key -> (classes, values, records)
        for run, recs in self.m.runs.items():
            units[run] = ([], [], recs)
        for name in self.sorted_models():
            units.setdefault(self.owner[name], ([], [], []))[0].append(name)
        for name in self.m.values:
            if name in self.owner and self.setters.get(name):
                units[self.owner[name]][1].append(name)
        for key, (classes, values, recs) in units.items():
            self.unit(key, classes, values, recs)
        self.versions(list(units))
        samples.table(self.m, self.out)

    def versions(self, keys):
        m = self.m
        storages = self.storage_classes()
        L = [o.HEADER, '#include "recbase.h"\n#include "vx/module.h"\n\n']
        for (version, key), (name, members) in storages.items():
            adds = member_adds(members, 6)
            L.append('// Unused storage %d of format %d.\nclass %s : public VxBmObject {\n public:\n'
                     '  static VxTfClass* desc() {\n    static VxTfClass* d = [] {\n'
                     '      VxTfClass* d = vx::defineModelClass(%s, VxBmObject::desc(), &%s::construct);\n%s'
                     '      return d;\n    }();\n    return d;\n  }\n'
                     '  static VxRxObject* construct() { return new %s(desc()); }\n\n protected:\n'
                     '  explicit %s(VxTfClass* cls) : VxBmObject(cls) {}\n};\n\n'
                     % (key, version, name, o.cstr(name), name, adds, name, name))
        L.append('namespace vx::gen {\n%s}  // namespace vx::gen\n\n'
                 % ''.join('void define_%s();\n' % k for k in keys))
        L.append('namespace {\nvoid defineAll() {\n')
        L.extend('  vx::gen::define_%s();\n' % k for k in keys)
        for (version, key), (name, members) in storages.items():
            L.append('  %s::desc();\n' % name)
        for version in (2018, 2011):
            # Tables rather than one statement per class: quick to compile.
            L.append('  {\n    static const std::pair<unsigned, const char*> classes[] = {\n')
            L.extend('        {%d, %s},\n' % (idx, o.cstr(name))
                     for idx, (kind, name, _) in sorted(m.index[version].items()) if kind == 'model')
            L.append('    };\n    static const std::pair<int, const char*> storages[] = {\n')
            L.extend('        {%d, %s},\n' % (key, o.cstr(name))
                     for (ver, key), (name, members) in storages.items() if ver == version)
            L.append('        {-1, nullptr}};\n    vx::VersionClasses v;\n'
                     '    for (const auto& [index, name] : classes) v.classes[index] = name;\n'
                     '    for (const auto& [key, name] : storages)\n      if (name) v.storages[key] = name;\n'
                     '    vx::defineVersionClasses(%d, std::move(v));\n  }\n' % version)
        L.append('}\nconst int g_defined = (defineAll(), 0);\n}  // namespace\n\n'
                 'namespace vx {\nvoid defineModelClasses() { (void)g_defined; }\n}  // namespace vx\n')
        o.write_if_changed(os.path.join(self.out, 'versions.cpp'), ''.join(L))


def member_adds(members, level):
    """The lines that add the members of a class description `d`."""
    c = o.Code(level)
    for x in members:
        c.line('d->addMember(%s);' % o.cstr(x))
    return c.text()


def bucket(name):
    """The unit of a class no record describes: by the first two letters of
    its name after the common prefix, so that the units stay put as records
    are described."""
    stem = name[4:] if name.startswith('VxBm') else name
    first = stem[:1].lower() or '_'
    second = stem[1:2].lower()
    return 'cls_%s%s' % (first, 'a' if second <= 'h' else 'b' if second <= 'p' else 'c')
