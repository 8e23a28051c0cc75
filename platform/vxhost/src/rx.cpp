/*
 * A small runtime class system: reference-counted objects, class descriptions linked to their
 * parents, and member lookup along that chain. newVxRxClass builds a description and enters it in
 * a locked registry, where later calls find it by name; a parent must be registered before its
 * children, because it is looked up at that moment. create returns an object with one reference
 * taken for the caller, to be given back with vxrxRelease. The registry also maps description
 * addresses to names, so that a bare pointer can be named.
 */
#include "vx/rx.h"

#include "vx/member_lookup.h"
#include "vx/order.h"

#include "locking/guarded.h"

namespace {
struct Registry {
  std::map<VxString, VxRxClass*> classes;
  std::map<const void*, std::string> descriptions;  // names of property and class descriptions
};
locking::Guarded<Registry>& registry() {
  static auto* r = new locking::Guarded<Registry>();
  return *r;
}
void noteDescription(const void* p, const VxString& name) {
  registry().lock()->descriptions[p] = name.toUtf8();
}
}  // namespace

// The pointer serves only as a key and is not followed. An unknown one gives an empty string; a
// known name is copied out while the lock is held.
std::string vx::descriptionName(const void* description) {
  const auto r = registry().lock();
  auto it = r->descriptions.find(description);
  return it == r->descriptions.end() ? std::string() : it->second;
}

VxTfProperty::VxTfProperty(const VxTfClass* owner, VxString name) : m_owner(owner), m_name(std::move(name)) {
  noteDescription(this, m_name);
}

namespace {
std::atomic<long> g_addRefCountdown{0};
}

// Makes the k-th vxrxAddRef from now throw, once: with 3, two calls pass, the third throws, and
// the count rests at 0, which means off.
void vx::failAddRefAfter(long k) { g_addRefCountdown = k; }

// The countdown comes before the reference count is touched, so a call that throws leaves the
// object as it was. Calls with null count towards it too.
void vxrxAddRef(VxRxObject* object) {
  long v = g_addRefCountdown.load();
  while (v > 0) {
    // On failure this loads the current value into v, so the loop retries with what another thread
    // left and stops once that is 0.
    if (g_addRefCountdown.compare_exchange_weak(v, v - 1)) {
      if (v == 1) throw VxError(Vnx::eInvalidInput, "reference could not be taken");
      break;
    }
  }
  if (object) object->m_refs.fetch_add(1, std::memory_order_relaxed);
}

void vxrxRelease(VxRxObject* object) {
  // fetch_sub returns the old count, so 1 means this was the last reference. The acquire-release
  // order makes other threads' earlier writes to the object visible before it is deleted.
  if (object && object->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

VxRxObject::VxRxObject() { vx::noteObjectCreated(); }
// Copies are counted as created too, to balance the destructor; the source's reference count is
// not taken over.
VxRxObject::VxRxObject(const VxRxObject&) { vx::noteObjectCreated(); }
VxRxObject::~VxRxObject() { vx::noteObjectDestroyed(); }

VxRxClass* VxRxObject::desc() {
  static VxRxClass* d = newVxRxClass("VxRxObject", VxString(), 0, nullptr, nullptr, nullptr);
  return d;
}

VxRxClass* VxRxObject::isA() const { return desc(); }

VxRxObject* VxRxObject::clone() const { return nullptr; }
Vnx::ErrorStatus VxRxObject::copyFrom(const VxRxObject*) { return Vnx::eInvalidInput; }
bool VxRxObject::isEqualTo(const VxRxObject* other) const { return other == this; }
// Orders by address, which is consistent while the objects live but differs from run to run.
int VxRxObject::comparedTo(const VxRxObject* other) const { return other == this ? 0 : (this < other ? -1 : 1); }

VxRxObject* VxRxObject::queryX(const VxRxClass* cls) const {
  if (vx::order::on()) vx::order::note("queryX " + (cls ? cls->name().toUtf8() : std::string("null")));
  return subQueryX(cls);
}

VxRxObject* VxRxObject::subQueryX(const VxRxClass* cls) const {
  // The same object is handed back without a new reference, so the caller must not release it on
  // account of this call.
  return isKindOf(cls) ? const_cast<VxRxObject*>(this) : nullptr;
}

bool VxRxObject::isKindOf(const VxRxClass* cls) const {
  const VxRxClass* mine = isA();
  return cls && mine && mine->isDerivedFrom(cls);
}

namespace {
thread_local const VxString* lastLookupName = nullptr;
}  // namespace

const VxString* vx::lastMemberLookupName() noexcept { return lastLookupName; }

VxTfProperty* VxTfMemberTable::getMember(const VxString& name) const {
  // Keeps the address of the caller's string, not a copy, so it is good only while that string
  // lives. It is set even when nothing is found.
  lastLookupName = &name;
  return m_class ? m_class->findMember(name) : nullptr;
}

VxRxClass::VxRxClass(VxString name, VxRxClass* parent, VxRxConstructor ctor)
    : m_name(std::move(name)), m_parent(parent), m_ctor(ctor) {
  noteDescription(this, m_name);
}

// A class counts as derived from itself, since the walk starts at this.
bool VxRxClass::isDerivedFrom(const VxRxClass* other) const noexcept {
  for (const VxRxClass* c = this; c; c = c->m_parent)
    if (c == other) return true;
  return false;
}

VxRxObject* VxRxClass::create() const {
  if (!m_ctor) throw VxError(Vnx::eInvalidInput, "class " + m_name.toUtf8() + " cannot be created");
  if (!vx::allocationAllowed()) throw VxError(Vnx::eOutOfMemory);
  VxRxObject* o = m_ctor();
  try {
    // This can throw. The count has not been raised by then, so vxrxRelease would not bring it
    // from 1 to 0, and the object has to be deleted directly.
    vxrxAddRef(o);
  } catch (...) {
    delete o;  // nobody holds it yet
    throw;
  }
  return o;
}

VxSmartPtr<VxTfMemberTable> VxRxClass::members() const { return vx::make<VxTfMemberTable>(this); }
VxSmartPtr<VxTfMemberTable> VxRxClass::storageMembers() const { return vx::make<VxTfMemberTable>(this); }

VxTfProperty* VxRxClass::addMember(const VxString& name) {
  // Adding a name again returns the property made the first time. The property is held by pointer,
  // so its address stays valid as the map grows.
  auto& slot = m_members[name];
  if (!slot) slot = std::make_unique<VxTfProperty>(this, name);
  return slot.get();
}

VxTfProperty* VxRxClass::findMember(const VxString& name) const {
  // The nearest class wins: a member here hides one of the same name in a parent.
  for (const VxRxClass* c = this; c; c = c->m_parent) {
    auto it = c->m_members.find(name);
    if (it != c->m_members.end()) return it->second.get();
  }
  return nullptr;
}

VxRxClass* newVxRxClass(const VxString& name, const VxString& parentName, int, VxRxConstructor ctor,
                        void*, void*) {
  // An unknown parent name gives null, just as an empty one does, and the class then stands as a
  // root. This lookup and the constructor below each take the registry lock themselves, so it is
  // not held across them.
  VxRxClass* parent = parentName.isEmpty() ? nullptr : vxrxFindVxRxClass(parentName);
  auto* cls = new VxRxClass(name, parent, ctor);  // descriptions live for the process
  // A name registered again leads to the new description; the old one stays alive for those who
  // hold its pointer.
  registry().lock()->classes[name] = cls;
  return cls;
}

VxRxClass* vxrxFindVxRxClass(const VxString& name) {
  const auto r = registry().lock();
  auto it = r->classes.find(name);
  return it == r->classes.end() ? nullptr : it->second;
}

void vxrxForgetVxRxClass(const VxString& name) {
  // Only the lookup by name ends: the description and its entry in descriptions remain.
  registry().lock()->classes.erase(name);
}
