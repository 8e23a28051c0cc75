// Small model classes and readers built on the frame, for the frame's tests.
#pragma once

#include <gtest/gtest.h>

#include "readerkit/frame.h"
#include "readerkit/items.h"
#include "vx/container.h"
#include "vx/model.h"
#include "vx/order.h"

namespace fx {

using Int = rk::Prim<VxInt32Reader, 5>;

class Base : public VxBmObject {
 public:
  static VxTfClass* desc();
  static VxRxObject* construct();

 protected:
  explicit Base(VxTfClass* c) : VxBmObject(c) {}
};
class Derived : public Base {
 public:
  static VxTfClass* desc();
  static VxRxObject* construct();

 protected:
  explicit Derived(VxTfClass* c) : Base(c) {}
};
class Other : public VxBmObject {
 public:
  static VxTfClass* desc();
  static VxRxObject* construct();

 protected:
  explicit Other(VxTfClass* c) : VxBmObject(c) {}
};

class BaseImpl : public VxBmObjectInternalImpl {
 public:
  using VxBmObjectInternalImpl::VxBmObjectInternalImpl;
  // Notes itself to the call-order recorder, as the model's do.
  static BaseImpl* getInternalImpl(const VxSmartPtr<Base>& p) {
    if (vx::order::on()) vx::order::note("getInternalImpl " + p->isA()->name().toUtf8());
    return static_cast<BaseImpl*>(p->internalImpl());
  }
  void setA(int v) { record("setA", vx::toValue(v)); }
  void setB(int v) { record("setB", vx::toValue(v)); }
};
using DerivedImpl = BaseImpl;

inline VxTfClass* Base::desc() {
  static VxTfClass* d = [] {
    VxTfClass* d = vx::defineModelClass("FxBase", VxBmObject::desc(), &Base::construct);
    d->addMember("Member");
    return d;
  }();
  return d;
}
inline VxRxObject* Base::construct() {
  auto* o = new Base(desc());
  o->setInternalImpl(std::make_unique<BaseImpl>(o));
  return o;
}
inline VxTfClass* Derived::desc() {
  static VxTfClass* d = vx::defineModelClass("FxDerived", Base::desc(), &Derived::construct);
  return d;
}
inline VxRxObject* Derived::construct() {
  auto* o = new Derived(desc());
  o->setInternalImpl(std::make_unique<BaseImpl>(o));
  return o;
}
inline VxTfClass* Other::desc() {
  static VxTfClass* d = vx::defineModelClass("FxOther", VxBmObject::desc(), &Other::construct);
  return d;
}
inline VxRxObject* Other::construct() { return new Other(desc()); }

// The base class: an int32 (setA) and a deferred member; notifies after read.
class BaseReader : public VxBmContextualReader<VxSmartPtr<Base>, rk::Ctx> {
 public:
  explicit BaseReader(const rk::Ctx& c) : VxBmContextualReader(c) {}
  VxSmartPtr<Base> read(VxStreamBuf* b) const override {
    static constexpr rk::ModelTraits traits{nullptr, true, -1, 2018};
    return rk::readModel<Base, BaseImpl>(m_context, b, traits, [&](auto& f) {
      f.impl->setA(Int::read(f.ctx, b));
      static const VxString name("Member");
      rk::deferred(f, Base::desc(), name, rk::Deferred::Cond16, false);
    });
  }
  static void write(vx::StreamWriter& w, int a, int deferred) {
    VxInt32Reader::write(w, a);
    VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(deferred)));
  }
};

// The derived class: the base part, then an int32 (setB) and a nested Base.
class DerivedReader : public VxBmContextualReader<VxSmartPtr<Derived>, rk::Ctx> {
 public:
  explicit DerivedReader(const rk::Ctx& c) : VxBmContextualReader(c) {}
  VxSmartPtr<Derived> read(VxStreamBuf* b) const override {
    static constexpr rk::ModelTraits traits{&rk::readBasePart<BaseReader>, true, -1, 2018};
    return rk::readModel<Derived, DerivedImpl>(m_context, b, traits, [&](auto& f) {
      f.impl->setB(Int::read(f.ctx, b));
      rk::Ctx noTarget(f.ctx, VxSmartPtr<VxBmObject>());
      BaseReader nested(noTarget);
      VxSmartPtr<Base> inner = nested.read(b);
      f.impl->setA(inner ? 1 : 0);
    });
  }
};

// Every test ends with no live host object and no buffer.
class LiveCheck : public testing::Test {
 protected:
  void SetUp() override {
    Base::desc();
    Derived::desc();
    Other::desc();
    before = vx::liveCounts();
  }
  void TearDown() override {
    vx::failAllocationAfter(0);
    vx::failSetterAfter(0);
    vx::failQueueAfter(0);
    vx::failAddRefAfter(0);
    EXPECT_EQ(vx::liveCounts(), before) << "host objects or buffers left alive";
  }
  vx::LiveCounts before{};
};

}  // namespace fx
