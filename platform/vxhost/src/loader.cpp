#include "vx/loader.h"

#include "vx/host_classes.h"
#include "vx/order.h"

namespace {
void deliver(const DQDependentReaderContext& c, const VxTfVariant& value) {
  if (!c.queue || !c.disposition) throw VxError(Vnx::eInvalidInput, "no queue to deliver a deferred value to");
  c.queue->addData(*c.disposition, value);
}
}  // namespace

VxBmCondInt16 VxBmCondInt16Reader::read(VxStreamBuf* b) const {
  b->expectTag(vx::Tag::CondInt16);
  std::size_t at = b->offset();
  VxBmCondInt16 item;
  item.kind = b->get<std::int16_t>();
  switch (item.kind) {
    case VxBmCondInt16::kEmpty: break;
    case VxBmCondInt16::kInt32: item.value = VxTfVariant(static_cast<int>(b->get<std::int32_t>())); break;
    case VxBmCondInt16::kDouble: item.value = VxTfVariant(b->get<double>()); break;
    case VxBmCondInt16::kString: item.value = VxTfVariant(vx::getString(*b)); break;
    case VxBmCondInt16::kElementId:
      item.value = VxTfVariant(VxBmObjectId::fromValue(b->get<std::int64_t>()).stub());
      break;
    case VxBmCondInt16::kBool: item.value = VxTfVariant(vx::Wire<bool>::get(*b, {})); break;
    case VxBmCondInt16::kInt64: item.value = VxTfVariant(static_cast<long long>(b->get<std::int64_t>())); break;
    default: throw VxStreamError(at, "unknown item kind " + std::to_string(item.kind));
  }
  deliver(m_context, item.value);
  return item;
}

void VxBmCondInt16Reader::write(vx::StreamWriter& w, const VxBmCondInt16& item) {
  w.tag(vx::Tag::CondInt16);
  w.put(item.kind);
  const VxTfVariant& v = item.value;
  switch (item.kind) {
    case VxBmCondInt16::kInt32: w.put(static_cast<std::int32_t>(v.asInt())); break;
    case VxBmCondInt16::kDouble: w.put(v.asDouble()); break;
    case VxBmCondInt16::kString: w.putString(v.asString()); break;
    case VxBmCondInt16::kElementId: w.put<std::int64_t>(v.asStub() ? v.asStub()->id() : 0); break;
    case VxBmCondInt16::kBool: w.put<std::uint8_t>(v.asBool() ? 1 : 0); break;
    case VxBmCondInt16::kInt64: w.put<std::int64_t>(v.asInt()); break;
    default: break;
  }
}

int StaticIntegerReader::read(VxStreamBuf* b) const {
  b->expectTag(vx::Tag::StaticInt);
  int v = b->get<std::int32_t>();
  deliver(m_context, VxTfVariant(v));
  return v;
}

void StaticIntegerReader::write(vx::StreamWriter& w, int v) {
  w.tag(vx::Tag::StaticInt);
  w.put<std::int32_t>(v);
}

VxBmDatabase* ControlledDocAccess201120240Reader::read(VxStreamBuf* b) const {
  b->expectTag(kTag);
  b->get<std::int32_t>();
  return nullptr;
}
void ControlledDocAccess201120240Reader::write(vx::StreamWriter& w, int document) {
  w.tag(kTag);
  w.put<std::int32_t>(document);
}

VxBmDatabase* ControlledConstDocAccess201120240Reader::read(VxStreamBuf* b) const {
  b->expectTag(kTag);
  b->get<std::int32_t>();
  return nullptr;
}
void ControlledConstDocAccess201120240Reader::write(vx::StreamWriter& w, int document) {
  w.tag(kTag);
  w.put<std::int32_t>(document);
}

VxSmartPtr<VxBmObject> ObjectPtrInitReader::read(VxStreamBuf* b) const {
  // Without a class to read the object as, the stored class cannot be checked:
  // refused before anything is consumed.
  if (!m_context.objectClass)
    throw VxStreamError(b->offset(), "the classes container has no class for the object to be read");
  b->expectTag(vx::Tag::ObjectPtr);
  std::size_t at = b->offset();
  unsigned index = b->get<std::uint32_t>();
  auto* classes = m_context.context.classes();
  VxTfClass* cls = classes ? classes->find(index) : nullptr;
  if (!cls || !cls->isDerivedFrom(m_context.objectClass))
    throw VxStreamError(at, "class index " + std::to_string(index) + " is not a " +
                                m_context.objectClass->name().toUtf8());
  // A module's readers factory for the index reads it; the host reads its own classes.
  const auto* factory = classes->readersFactory(index);
  if (!factory) factory = vx::hostReadersFactory(cls);
  if (!factory) throw VxError(Vnx::eInvalidInput, "no readers factory for class index " + std::to_string(index));
  VxTfVariant v = (*factory)(m_context.context, b);
  auto* object = v.type() == VxTfVariant::kObject ? v.asObject() : nullptr;
  if (!object || !object->isKindOf(VxBmObject::desc()))
    throw VxError(Vnx::eInvalidInput, "class index " + std::to_string(index) + " did not read an object");
  return VxSmartPtr<VxBmObject>(static_cast<VxBmObject*>(object));
}

void ObjectPtrInitReader::writeHeader(vx::StreamWriter& w, unsigned index) {
  w.tag(vx::Tag::ObjectPtr);
  w.put<std::uint32_t>(index);
}

namespace vx {
VxBmCondInt16 condItem(VxTfVariant value) {
  VxBmCondInt16 item;
  switch (value.type()) {
    case VxTfVariant::kEmpty: item.kind = VxBmCondInt16::kEmpty; break;
    case VxTfVariant::kInt32: item.kind = VxBmCondInt16::kInt32; break;
    case VxTfVariant::kDouble: item.kind = VxBmCondInt16::kDouble; break;
    case VxTfVariant::kString: item.kind = VxBmCondInt16::kString; break;
    case VxTfVariant::kStub: item.kind = VxBmCondInt16::kElementId; break;
    case VxTfVariant::kBool: item.kind = VxBmCondInt16::kBool; break;
    case VxTfVariant::kInt64: item.kind = VxBmCondInt16::kInt64; break;
    default: throw VxError(Vnx::eInvalidInput, "a dynamically typed item cannot hold this variant");
  }
  item.value = std::move(value);
  return item;
}
}  // namespace vx

template <>
VxBmCollectionReaderContext<VxBmCondInt16>::~VxBmCollectionReaderContext() {
  if (vx::order::on()) vx::order::note("release collection context");
  std::memset(m_storage, 0, sizeof m_storage);
}
