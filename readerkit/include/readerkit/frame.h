// The frame of every record read: target or creation, hook notifications,
// the implementation object, unused storage, the base part, the fields (a
// callable given by the record) and the after-read notification.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "readerkit/collection.h"
#include "readerkit/convert.h"
#include "vx/base.h"
#include "vx/context.h"
#include "vx/loader.h"
#include "vx/model.h"
#include "vx/module.h"

namespace rk {

using Ctx = VxBmExDynamicTypeReadingContext;
using Disposition = VxBm::Loader::ValueDisposition;

// A model object as the VxBmObject the hooks and base parts take.
inline VxSmartPtr<VxBmObject> asModelObject(VxRxObject* object) {
  VxRxObject* o = object->queryX(VxBmObject::desc());
  if (!o) throw VxError_NotThatKindOfClass(object->isA(), VxBmObject::desc());
  return VxSmartPtr<VxBmObject>(static_cast<VxBmObject*>(o));
}

enum class HookCall { Created, ElementRead };

inline void notifyHooks(const Ctx& ctx, VxRxObject* object, HookCall call) {
  const VxBmHookList& hooks = ctx.hooks();
  for (std::int32_t i = 0; i < hooks.length(); ++i) {
    // Held while it is told: a hook may drop the list's reference meanwhile.
    const VxSmartPtr<VxBmReaderHook> hook = hooks[i];
    if (!hook) continue;
    VxSmartPtr<VxBmObject> arg = asModelObject(object);
    if (call == HookCall::Created)
      hook->onObjectCreated(arg);
    else
      hook->onElementRead(arg);
  }
}

// Runs the reader of a base part on `object`: a context copy with the object
// as its target, so the base reader fills it, creates nothing and notifies
// nobody; the value it returns is dropped at once.
using BasePart = void (*)(const Ctx& ctx, VxStreamBuf* b);

template <class Reader>
void readBasePart(const Ctx& ctx, VxStreamBuf* b) {
  Reader reader(ctx);
  (void)reader.read(b);
}

// What the generated reader of a model class tells the frame.
struct ModelTraits {
  BasePart base = nullptr;
  bool notify = false;        // onElementRead after a read that created the object
  int storageKey = -1;        // unused-storage key, -1 for none
  int version = 2018;
  // Creation when it is not the class description's create(): the facade
  // creation of the implementation class (one reference, taken over).
  VxRxObject* (*create)() = nullptr;
};

template <class C, class Impl>
struct Frame {
  Frame(const Ctx& c, VxStreamBuf* buffer) : ctx(c), b(buffer) {}
  const Ctx& ctx;
  VxStreamBuf* b;
  VxSmartPtr<C> result;
  Impl* impl = nullptr;
  VxSmartPtr<VxBmObject> storage;
  VxSmartPtr<VxTfMemberTable> storageMembers;
  bool created = false;
};

// The storage class of a key, looked up as the host's map `at` does: a key
// the version lacks throws the standard out-of-range error with the host's text.
template <class Map>
VxTfClass* storageClassAt(const Map& storages, typename Map::key_type key) {
  auto found = storages.find(key);
  if (found == storages.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

inline VxTfClass* storageClass(int version, int key) {
  if (version == 2011)
    return storageClassAt(VxBm::Format::version2011::Internals::HostAppServices::unusedStorages(),
                          static_cast<VxBm::Format::version2011::UnusedStorages::Enum>(key));
  return storageClassAt(VxBm::Format::version2018::Internals::HostAppServices::unusedStorages(),
                        static_cast<VxBm::Format::version2018::UnusedStorages::Enum>(key));
}

// The first step of every model record: the object (the target cast to
// `cls`, or a new one announced to the hooks). Its implementation object is
// fetched next, then the unused storage and the base part are read
// (startParts). Kept out of line, so that each reader carries only its own
// fields.
struct FrameStart {
  VxRxObjectPtr object;
  bool created = false;
};

[[gnu::noinline]] inline FrameStart startModel(const Ctx& ctx, VxStreamBuf* b, const ModelTraits& traits,
                                               VxTfClass* cls) {
  FrameStart s;
  {
    const VxSmartPtr<VxBmObject>& target = ctx.target();
    if (target) {
      VxRxObject* cast = target->queryX(cls);
      if (!cast) throw VxError_NotThatKindOfClass(target->isA(), cls);
      s.object = VxRxObjectPtr(cast);
    }
  }
  if (!s.object) {
    s.object = VxRxObjectPtr::attach(traits.create ? traits.create() : cls->create());
    notifyHooks(ctx, s.object.get(), HookCall::Created);
    s.created = true;
  }
  return s;
}

// The unused storage of the object and its base part, in this order. Format
// 2011 views the object as a VxBmObject before it looks the storage class
// up; format 2018 looks the class up first.
[[gnu::noinline]] inline void startParts(const Ctx& ctx, VxStreamBuf* b, const ModelTraits& traits,
                                         VxRxObject* object, VxSmartPtr<VxBmObject>& storage,
                                         VxSmartPtr<VxTfMemberTable>& storageMembers) {
  if (traits.storageKey >= 0) {
    VxSmartPtr<VxBmObject> owner;
    if (traits.version == 2011) owner = asModelObject(object);
    VxTfClass* storageCls = storageClass(traits.version, traits.storageKey);
    if (!owner) owner = asModelObject(object);
    storage = ctx.storages()->getOrInit(storageCls, owner);
    owner.reset();
    storageMembers = storage->isA()->storageMembers();
  }
  if (traits.base) {
    Ctx baseCtx(ctx, asModelObject(object));
    traits.base(baseCtx, b);
  }
}

[[gnu::noinline]] inline void finishModel(const Ctx& ctx, VxRxObject* object, const ModelTraits& traits,
                                          bool created) {
  if (created && traits.notify) notifyHooks(ctx, object, HookCall::ElementRead);
}

// Reads one record of model class C. `fields` reads the own fields in
// stream order; any exception leaves at once, releasing what was made.
template <class C, class Impl, class Fields>
VxSmartPtr<C> readModel(const Ctx& ctx, VxStreamBuf* b, const ModelTraits& traits, Fields&& fields) {
  Frame<C, Impl> f(ctx, b);
  FrameStart s = startModel(ctx, b, traits, C::desc());
  f.result = VxSmartPtr<C>::attach(static_cast<C*>(s.object.release()));
  f.created = s.created;
  f.impl = Impl::getInternalImpl(f.result);
  startParts(ctx, b, traits, f.result.get(), f.storage, f.storageMembers);
  fields(f);
  finishModel(ctx, f.result.get(), traits, f.created);
  return std::move(f.result);
}

// A value-type record: default-constructed, filled through its own setters.
template <class S, class Fields>
S readValue(const Ctx& ctx, VxStreamBuf* b, Fields&& fields) {
  S value{};
  fields(value);
  return value;
}

// The member `name` of a class description, looked up through its member
// table (released right after); the result is used unchecked.
inline VxTfProperty* lookupMember(const VxTfClass* cls, const VxString& name) {
  VxSmartPtr<VxTfMemberTable> table = cls->members();
  return table->getMember(name);
}

inline Disposition memberDisposition(void* owner, VxTfProperty* member, bool flag = false) {
  Disposition d;
  d.owner = owner;
  d.property = member;
  d.flag = flag ? 1 : 0;
  return d;
}

inline Disposition pairDisposition(int element, int index = -1) {
  Disposition d;
  d.index = index;
  d.pairElementPresent = 1;
  d.pairElement = element;
  return d;
}

// What a deferred item is read with.
enum class Deferred { Cond16, StaticInt, List };

// Reads a deferred item; with `resolve`, the disposition is resolved right
// after the read, while its reader (a list's collection reader too) lives.
inline void readDeferred(const Ctx& ctx, VxStreamBuf* b, const Disposition& d, Deferred kind,
                         bool resolve = false) {
  DQDependentReaderContext dq{ctx.queue(), &d};
  switch (kind) {
    case Deferred::Cond16: {
      VxBmCondInt16Reader reader(dq);
      (void)reader.read(b);
      if (resolve) ctx.queue()->resolveDispositions(d);
      break;
    }
    case Deferred::StaticInt: {
      StaticIntegerReader reader(dq);
      (void)reader.read(b);
      if (resolve) ctx.queue()->resolveDispositions(d);
      break;
    }
    case Deferred::List: {
      VxBmCondInt16Reader item(dq);
      VxBmCollectionReaderContext<VxBmCondInt16> lc(item, -1);
      VxBmCollectionReader<VxArrayEx<VxBmCondInt16, VxObjectsAllocator<VxBmCondInt16>>> reader(lc, 3);
      (void)reader.read(b);
      if (resolve) ctx.queue()->resolveDispositions(d);
      break;
    }
  }
}

// A deferred member of the record's object.
template <class F>
void deferred(F& f, const VxTfClass* lookupClass, const VxString& name, Deferred kind, bool resolve,
              bool flag = false) {
  Disposition d = memberDisposition(f.result.get(), lookupMember(lookupClass, name), flag);
  readDeferred(f.ctx, f.b, d, kind, resolve);
}

// A document reference for a member: read on a context copy without target,
// then the member's disposition is resolved.
template <class Reader, class F>
void document(F& f, const VxTfClass* lookupClass, const VxString& name) {
  Disposition d = memberDisposition(f.result.get(), lookupMember(lookupClass, name));
  {
    Ctx noTarget(f.ctx, VxSmartPtr<VxBmObject>());
    Reader reader(noTarget);
    (void)reader.read(f.b);
  }
  f.ctx.queue()->resolveDispositions(d);
}

// A member of the unused-storage object, found by name in its member table.
template <class F>
VxTfProperty* storageMember(F& f, const char* member) {
  return f.storageMembers->getMember(VxString(member));
}

// Sets a member of the unused-storage object found before its value was read.
template <class F>
void storeAt(F& f, VxTfProperty* member, const VxTfVariant& value) {
  f.storage->setMember(member, value, -1);
}

// Sets a member of the unused-storage object, found after its value was read.
template <class F>
void store(F& f, const char* member, const VxTfVariant& value) {
  storeAt(f, storageMember(f, member), value);
}

template <class F>
void storageDeferred(F& f, const char* member, Deferred kind, bool resolve) {
  Disposition d = memberDisposition(f.storage.get(), f.storageMembers->getMember(VxString(member)));
  readDeferred(f.ctx, f.b, d, kind, resolve);
}

// A member of a queued pair, handed to the dynamic queue.
inline void queueMember(const Ctx& ctx, int element, const VxTfVariant& value) {
  Disposition d = pairDisposition(element);
  ctx.queue()->addData(d, value);
}

// A member of a queued pair read by the item policy Pol and handed to the
// queue while its reader and the reader's context copy still live.
template <class Pol>
void queueMemberRead(const Ctx& ctx, VxStreamBuf* b, int element) {
  auto hand = [&](const auto& value) { queueMember(ctx, element, toVariant(value)); };
  if constexpr (requires { Pol::readThen(ctx, b, hand); })
    Pol::readThen(ctx, b, hand);
  else
    hand(Pol::read(ctx, b));
}

// A record whose reader is not described yet.
[[noreturn]] inline void notDescribed(const char* name, unsigned index, int version) {
  throw VxError(Vnx::eInvalidInput, "the reader of class " + std::to_string(index) + " (" + name +
                                        ") of format " + std::to_string(version) + " is not available yet");
}

}  // namespace rk
