#include <algorithm>

#include "vx/samples.h"

#include "vx/report.h"

namespace vx::samples {

const Entry* find(int version, unsigned index) {
  for (const Entry& e : entries())
    if (e.version == version && e.index == index) return &e;
  return nullptr;
}

namespace {
vx::Value record(rk::SampleGen& g, int version, unsigned index, StreamWriter& w) {
  const Entry* e = find(version, index);
  if (!e) {
    if (g.missing.empty()) g.missing = "class " + std::to_string(index);
    return {};
  }
  if (e->kind != Entry::Model) return e->value(g, w);
  rk::ObjectExpect o;
  o.name = e->name;
  ++g.created;
  e->model(g, w, o);
  if (e->notify) ++g.elementRead;
  return o.shape();
}

void base(rk::SampleGen& g, int version, unsigned index, StreamWriter& w, rk::ObjectExpect& o) {
  const Entry* e = find(version, index);
  if (!e || e->kind != Entry::Model) {
    if (g.missing.empty()) g.missing = "class " + std::to_string(index);
    return;
  }
  e->model(g, w, o);
}

vx::Value poly(rk::SampleGen& g, unsigned baseIndex, StreamWriter&) {
  // An object of a class the record names is read through the container's
  // readers factories, which this library does not register.
  if (g.missing.empty()) g.missing = "polymorphic object of class " + std::to_string(baseIndex);
  return {};
}
}  // namespace

rk::SampleGen generator() {
  defineModelClasses();
  rk::SampleGen g;
  g.record = &record;
  g.base = &base;
  g.poly = &poly;
  return g;
}

vx::Value write(rk::SampleGen& g, int version, unsigned index, StreamWriter& w) {
  return record(g, version, index, w);
}

}  // namespace vx::samples

namespace vx::samples {
bool writeRecord(int version, unsigned index, StreamWriter& w) {
  if (!samples::find(version, index)) return false;
  rk::SampleGen g = samples::generator();
  StreamWriter local;
  samples::write(g, version, index, local);
  if (!g.missing.empty()) return false;
  w.raw(local.bytes().data(), local.size());
  return true;
}

namespace {
const bool g_registered = (registerSampleWriter(&writeRecord), true);
}  // namespace
}  // namespace vx::samples
