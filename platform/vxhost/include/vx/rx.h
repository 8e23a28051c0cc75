// Run-time classes, reference-counted objects and smart pointers.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "vx/base.h"
#include "vx/string.h"

class VxRxObject;
class VxRxClass;
class VxTfProperty;
class VxTfMemberTable;
using VxTfClass = VxRxClass;

VX_EXPORT void vxrxAddRef(VxRxObject* object);
VX_EXPORT void vxrxRelease(VxRxObject* object);

// Smart pointer holding one reference. Constructing from a raw pointer adds a
// reference; attach() adopts one the caller already owns (as create() gives).
template <class T>
class VxSmartPtr {
 public:
  VxSmartPtr() noexcept = default;
  VxSmartPtr(std::nullptr_t) noexcept {}
  explicit VxSmartPtr(T* p) : m_p(p) {
    if (m_p) vxrxAddRef(m_p);
  }
  static VxSmartPtr attach(T* p) noexcept {
    VxSmartPtr s;
    s.m_p = p;
    return s;
  }
  VxSmartPtr(const VxSmartPtr& o) : m_p(o.m_p) {
    if (m_p) vxrxAddRef(m_p);
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  VxSmartPtr(const VxSmartPtr<U>& o) : m_p(o.get()) {
    if (m_p) vxrxAddRef(m_p);
  }
  VxSmartPtr(VxSmartPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ~VxSmartPtr() { reset(); }
  VxSmartPtr& operator=(const VxSmartPtr& o) {
    VxSmartPtr(o).swap(*this);
    return *this;
  }
  VxSmartPtr& operator=(VxSmartPtr&& o) noexcept {
    VxSmartPtr(std::move(o)).swap(*this);
    return *this;
  }
  void reset() noexcept {
    if (T* p = std::exchange(m_p, nullptr)) vxrxRelease(p);
  }
  T* release() noexcept { return std::exchange(m_p, nullptr); }
  void swap(VxSmartPtr& o) noexcept { std::swap(m_p, o.m_p); }
  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  bool isNull() const noexcept { return m_p == nullptr; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  friend bool operator==(const VxSmartPtr& a, const VxSmartPtr& b) noexcept { return a.m_p == b.m_p; }
  // Maps and sets keyed by smart pointers order by the pointee's value.
  friend bool operator<(const VxSmartPtr& a, const VxSmartPtr& b) {
    if (!a.m_p || !b.m_p) return a.m_p == nullptr && b.m_p != nullptr;
    return vx_less(*a.m_p, *b.m_p);
  }

 private:
  T* m_p = nullptr;
};

using VxRxObjectPtr = VxSmartPtr<VxRxObject>;
using VxBaseObjectPtr = VxRxObjectPtr;

// Base of every host object. Starts with no reference: whoever creates one
// takes the first reference (create() and vx::make do).
class VX_EXPORT VxRxObject {
 public:
  VxRxObject();
  VxRxObject(const VxRxObject&);
  VxRxObject& operator=(const VxRxObject&) { return *this; }
  virtual ~VxRxObject();

  static VxRxClass* desc();
  // The operations every host object has, in the host's slot order.
  virtual VxRxClass* isA() const;
  virtual VxRxObject* clone() const;
  virtual Vnx::ErrorStatus copyFrom(const VxRxObject* other);
  virtual bool isEqualTo(const VxRxObject* other) const;
  virtual int comparedTo(const VxRxObject* other) const;
  VxRxObject* queryX(const VxRxClass* cls) const;
  bool isKindOf(const VxRxClass* cls) const;
  int refCount() const noexcept { return m_refs.load(); }
  // The place of the object in the order of creation (a copy is a new object).
  unsigned long long creationSerial() const noexcept { return m_serial; }

 protected:
  virtual VxRxObject* subQueryX(const VxRxClass* cls) const;

 private:
  friend void vxrxAddRef(VxRxObject*);
  friend void vxrxRelease(VxRxObject*);
  mutable std::atomic<int> m_refs{0};
  unsigned long long m_serial;
};

// The default order of objects used as map keys: by identity. The host orders
// them by address; the stand-in orders them by creation, an identity order too,
// but one that does not depend on where the allocator puts each object, so
// that one record read twice lists its entries in the same order. Model
// classes with a value order override this through their own overload.
inline bool vx_less(const VxRxObject& a, const VxRxObject& b) { return a.creationSerial() < b.creationSerial(); }

// A member of a class description, found by name.
class VX_EXPORT VxTfProperty {
 public:
  VxTfProperty(const VxTfClass* owner, VxString name);
  const VxString& name() const noexcept { return m_name; }
  const VxTfClass* owner() const noexcept { return m_owner; }

 private:
  const VxTfClass* m_owner;
  VxString m_name;
};

// The member table a class description hands out (a reference-counted host
// object). Lookup of an unknown name gives null.
class VX_EXPORT VxTfMemberTable : public VxRxObject {
 public:
  explicit VxTfMemberTable(const VxTfClass* cls) : m_class(cls) {}
  VxTfProperty* getMember(const VxString& name) const;

 private:
  const VxTfClass* m_class;
};

using VxRxConstructor = VxRxObject* (*)();

// A run-time class description. Descriptions live until the process ends.
class VX_EXPORT VxRxClass {
 public:
  VxRxClass(VxString name, VxRxClass* parent, VxRxConstructor ctor);
  VxRxClass(const VxRxClass&) = delete;
  VxRxClass& operator=(const VxRxClass&) = delete;

  const VxString& name() const noexcept { return m_name; }
  VxRxClass* parent() const noexcept { return m_parent; }
  bool isDerivedFrom(const VxRxClass* other) const noexcept;

  // A new object of this class with one reference, owned by the caller.
  // Throws VxError(eOutOfMemory) on (injected) allocation failure, and
  // VxError(eInvalidInput) for a class without constructor.
  VxRxObject* create() const;

  // Members known by name (deferred members of model classes).
  VxSmartPtr<VxTfMemberTable> members() const;
  // Members of unused-storage objects, a separate table.
  VxSmartPtr<VxTfMemberTable> storageMembers() const;

  // Set-up, done by whoever defines the class.
  VxTfProperty* addMember(const VxString& name);
  VxTfProperty* findMember(const VxString& name) const;  // walks the parents

 private:
  VxString m_name;
  VxRxClass* m_parent;
  VxRxConstructor m_ctor;
  std::map<VxString, std::unique_ptr<VxTfProperty>> m_members;
};

// The host's class registry, by name.
VX_EXPORT VxRxClass* newVxRxClass(const VxString& name, const VxString& parentName, int version,
                                  VxRxConstructor ctor, void* reserved1, void* reserved2);
VX_EXPORT VxRxClass* vxrxFindVxRxClass(const VxString& name);
// Forgets a name (the description itself stays valid).
VX_EXPORT void vxrxForgetVxRxClass(const VxString& name);

namespace vx {
// The name of a class or property description, from its address ("" if none).
VX_EXPORT std::string descriptionName(const void* description);

// Fault injection: the k-th vxrxAddRef from now (1-based) throws VxError.
VX_EXPORT void failAddRefAfter(long k);

// Creates an object with one reference, counted as a host object.
template <class T, class... Args>
VxSmartPtr<T> make(Args&&... args) {
  if (!allocationAllowed()) throw VxError(Vnx::eOutOfMemory);
  return VxSmartPtr<T>(new T(std::forward<Args>(args)...));
}

template <class T>
VxSmartPtr<T> cast(const VxSmartPtr<VxRxObject>& p, const VxRxClass* cls) {
  return p ? VxSmartPtr<T>(static_cast<T*>(p->queryX(cls))) : VxSmartPtr<T>();
}
}  // namespace vx
