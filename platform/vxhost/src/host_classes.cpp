#include "vx/host_classes.h"

#include <map>
#include <utility>

#include "vx/model.h"
#include "vx/ranged.h"

namespace {

// An object of a host class: a model object with no values of its own.
class HostObject : public VxBmObject {
 public:
  explicit HostObject(VxTfClass* cls) : VxBmObject(cls) {}
};

constexpr vx::HostClass kClasses[] = {
    {2018, 906, "VxBmHostClass2018_906"},   {2018, 1159, "VxBmHostClass2018_1159"},
    {2011, 32, "VxBmHostClass2011_32"},     {2011, 176, "VxBmHostClass2011_176"},
    {2011, 2205, "VxBmHostClass2011_2205"},
};

template <std::size_t I>
VxRxObject* construct() {
  static VxTfClass* const cls = vxrxFindVxRxClass(kClasses[I].name);
  return new HostObject(cls);
}

struct Registry {
  std::vector<vx::HostClass> classes;
  std::map<const VxTfClass*, VxBm::Format::ClassesContainer::ReadersFactory> factories;
};

VxBm::Format::ClassesContainer::ReadersFactory readerOf(VxTfClass* cls) {
  return [cls](const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b) {
    b->expectTag(vx::kHostRecordTag);
    auto object = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(cls->create()));
    vx::announceCreated(c, object.get());
    return VxTfVariant(VxRxObjectPtr(object));
  };
}

template <std::size_t... I>
Registry define(std::index_sequence<I...>) {
  Registry r;
  (
      [&] {
        VxTfClass* cls = vx::defineModelClass(kClasses[I].name, VxBmObject::desc(), &construct<I>);
        r.classes.push_back(kClasses[I]);
        r.factories.emplace(cls, readerOf(cls));
      }(),
      ...);
  return r;
}

const Registry& registry() {
  static const Registry r = define(std::make_index_sequence<std::size(kClasses)>());
  return r;
}

}  // namespace

namespace vx {

const std::vector<HostClass>& hostClasses() { return registry().classes; }

const HostClass* hostClass(int version, unsigned index) {
  for (const HostClass& c : registry().classes)
    if (c.version == version && c.index == index) return &c;
  return nullptr;
}

const VxBm::Format::ClassesContainer::ReadersFactory* hostReadersFactory(const VxTfClass* cls) {
  const auto& factories = registry().factories;
  auto it = factories.find(cls);
  return it == factories.end() ? nullptr : &it->second;
}

void writeHostRecord(StreamWriter& w) { w.tag(kHostRecordTag); }

}  // namespace vx
