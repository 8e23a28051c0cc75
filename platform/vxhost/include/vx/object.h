// The model-object base of the stand-in's BIM model: every model object
// records the setter calls it receives (name and value, in call order) and,
// for unused-storage objects, the members set on it. Model classes and their
// InternalImpl setters are generated from the record descriptions.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "vx/rx.h"
#include "vx/value.h"
#include "vx/variant.h"

class VxBmObjectInternalImpl;

class VX_EXPORT VxBmObject : public VxRxObject {
 public:
  static VxTfClass* desc();
  VxRxClass* isA() const override { return m_class; }

  struct Call {
    const char* setter;
    vx::Value value;
  };
  struct MemberSet {
    VxTfProperty* member;
    VxTfVariant value;
    int index;
  };

  const std::vector<Call>& calls() const noexcept { return m_calls; }
  const std::vector<MemberSet>& memberSets() const noexcept { return m_memberSets; }
  void recordCall(const char* setter, vx::Value value);

  // The set-member operation of an unused-storage object.
  void setMember(VxTfProperty* member, const VxTfVariant& value, int index);

  VxBmObjectInternalImpl* internalImpl() const noexcept { return m_impl.get(); }
  void setInternalImpl(std::unique_ptr<VxBmObjectInternalImpl> impl);

  ~VxBmObject() override;

 protected:
  explicit VxBmObject(VxTfClass* cls) : m_class(cls) {}

 private:
  VxTfClass* m_class;
  std::unique_ptr<VxBmObjectInternalImpl> m_impl;
  std::vector<Call> m_calls;
  std::vector<MemberSet> m_memberSets;
};

// Base of every generated <Class>InternalImpl: the setters record on the owner.
class VX_EXPORT VxBmObjectInternalImpl {
 public:
  explicit VxBmObjectInternalImpl(VxBmObject* owner) : m_owner(owner) {}
  virtual ~VxBmObjectInternalImpl() = default;
  VxBmObject* owner() const noexcept { return m_owner; }
  static VxBmObjectInternalImpl* getInternalImpl(const VxSmartPtr<VxBmObject>& p) { return p->internalImpl(); }

 protected:
  void record(const char* setter, vx::Value value) { m_owner->recordCall(setter, std::move(value)); }

 private:
  VxBmObject* m_owner;
};

namespace vx {
// Defines a model class: registers its description under its name, with its
// parent and constructor (or finds the one already defined).
VX_EXPORT VxTfClass* defineModelClass(const char* name, VxTfClass* parent, VxRxConstructor ctor);

// Fault injection: the k-th recorded setter call from now throws VxError.
VX_EXPORT void failSetterAfter(long k);
}  // namespace vx

