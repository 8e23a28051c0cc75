#include "vx/ranged.h"

namespace vx {

const char* rangedReaderName(std::uint8_t tag) {
  static const char* const names[] = {
#define VX_X(n) #n,
      VX_RANGED_READER_NAMES(VX_X)
#undef VX_X
  };
  int i = tag - static_cast<int>(Tag::RangedBase);
  if (i < 0 || i >= static_cast<int>(RangedId::kCount)) return nullptr;
  return names[i];
}

// Variant payload: the type byte, then the value of that type.
VxTfVariant Wire<VxTfVariant>::get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
  std::size_t at = s.offset();
  auto type = s.get<std::uint8_t>();
  switch (type) {
    case VxTfVariant::kEmpty: return {};
    case VxTfVariant::kString: return VxTfVariant(getString(s));
    case VxTfVariant::kBool: return VxTfVariant(Wire<bool>::get(s, c));
    case VxTfVariant::kInt32: return VxTfVariant(static_cast<int>(s.get<std::int32_t>()));
    case VxTfVariant::kInt64: return VxTfVariant(static_cast<long long>(s.get<std::int64_t>()));
    case VxTfVariant::kDouble: return VxTfVariant(s.get<double>());
    case VxTfVariant::kGUID: return VxTfVariant(Wire<VxGUID>::get(s, c));
    case VxTfVariant::kStub: return VxTfVariant(VxBmObjectId::fromValue(s.get<std::int64_t>()).stub());
    default: throw VxStreamError(at, "variant type " + std::to_string(type) + " cannot be read");
  }
}

void Wire<VxTfVariant>::put(StreamWriter& w, const VxTfVariant& v) {
  w.put<std::uint8_t>(static_cast<std::uint8_t>(v.type()));
  switch (v.type()) {
    case VxTfVariant::kEmpty: break;
    case VxTfVariant::kString: w.putString(v.asString()); break;
    case VxTfVariant::kBool: w.put<std::uint8_t>(v.asBool() ? 1 : 0); break;
    case VxTfVariant::kInt32: w.put<std::int32_t>(static_cast<std::int32_t>(v.asInt())); break;
    case VxTfVariant::kInt64: w.put<std::int64_t>(v.asInt()); break;
    case VxTfVariant::kDouble: w.put(v.asDouble()); break;
    case VxTfVariant::kGUID: w.raw(v.asGUID().data(), 16); break;
    case VxTfVariant::kStub: w.put<std::int64_t>(v.asStub() ? v.asStub()->id() : 0); break;
    default: throw VxError(Vnx::eInvalidInput, "variant type " + std::to_string(v.type()) + " cannot be written");
  }
}

VxTfClass* Wire<VxTfClass*>::get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) {
  std::size_t at = s.offset();
  VxString name = getString(s);
  if (name.isEmpty()) return nullptr;
  VxTfClass* cls = vxrxFindVxRxClass(name);
  if (!cls) throw VxStreamError(at, "no class named " + name.toUtf8());
  return cls;
}

void Wire<VxTfClass*>::put(StreamWriter& w, VxTfClass* v) { w.putString(v ? v->name() : VxString()); }

VxTfProperty* Wire<VxTfProperty*>::get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
  std::size_t at = s.offset();
  VxTfClass* cls = Wire<VxTfClass*>::get(s, c);
  VxString member = getString(s);
  if (!cls) return nullptr;
  VxTfProperty* p = cls->findMember(member);
  if (!p) throw VxStreamError(at, "class " + cls->name().toUtf8() + " has no member " + member.toUtf8());
  return p;
}

void Wire<VxTfProperty*>::put(StreamWriter& w, VxTfProperty* v) {
  w.putString(v ? v->owner()->name() : VxString());
  w.putString(v ? v->name() : VxString());
}

}  // namespace vx

namespace vx {

VxTfClass* ObjectClass<VxBmObject>::get(VxStreamBuf& s) {
  std::size_t at = s.offset();
  VxString name = getString(s);
  if (name.isEmpty()) return nullptr;
  VxTfClass* cls = vxrxFindVxRxClass(name);
  if (!cls) throw VxStreamError(at, "no class named " + name.toUtf8());
  if (!cls->isDerivedFrom(VxBmObject::desc()))
    throw VxStreamError(at, "class " + name.toUtf8() + " is not a model class");
  return cls;
}

void ObjectClass<VxBmObject>::put(StreamWriter& w, const VxBmObject* v) { w.putString(v ? v->isA()->name() : VxString()); }

void announceCreated(const VxBmExDynamicTypeReadingContext& c, VxBmObject* object) {
  const VxSmartPtr<VxBmObject> made(object);
  const VxBmHookList& hooks = c.hooks();
  for (std::int32_t i = 0; i < hooks.length(); ++i)
    if (VxSmartPtr<VxBmReaderHook> hook = hooks[i]) hook->onObjectCreated(made);
}

}  // namespace vx
