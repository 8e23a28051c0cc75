#include <gtest/gtest.h>

#include "../support/live_guard.h"
#include "vx/model.h"

namespace {

class Thing : public VxBmObject {
 public:
  static VxTfClass* desc() {
    static VxTfClass* d = vx::defineModelClass("VxBmContextTestThing", VxBmObject::desc(), &make);
    return d;
  }
  static VxRxObject* make() { return new Thing(desc()); }
  using VxBmObject::VxBmObject;
};

class ContextTest : public vxtest::LiveGuard {
 protected:
  void TearDown() override {
    vx::failAddRefAfter(0);
    vxtest::LiveGuard::TearDown();
  }
};

TEST_F(ContextTest, CopyAndReleaseKeepEveryCountBalanced) {
  vx::ReadingSession session(nullptr, 2);
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(Thing::desc()->create()));
  VxBmExDynamicTypeReadingContext original = session.context(target);
  const VxArrayBuffer* hooks = original.hooks().buffer();
  int hookRefs = hooks->refs.load();
  long storageUses = original.storages().use_count();
  int targetRefs = target->refCount();
  {
    VxBmExDynamicTypeReadingContext copy(original);
    EXPECT_EQ(hooks->refs.load(), hookRefs + 1);
    EXPECT_EQ(original.storages().use_count(), storageUses + 1);
    EXPECT_EQ(target->refCount(), targetRefs + 1);
    EXPECT_EQ(copy.queue(), original.queue());
    VxBmExDynamicTypeReadingContext untargeted(copy, nullptr);
    EXPECT_TRUE(untargeted.target().isNull());
    EXPECT_EQ(target->refCount(), targetRefs + 1);
    EXPECT_EQ(hooks->refs.load(), hookRefs + 2);
  }
  EXPECT_EQ(hooks->refs.load(), hookRefs);
  EXPECT_EQ(original.storages().use_count(), storageUses);
  EXPECT_EQ(target->refCount(), targetRefs);
}

TEST_F(ContextTest, AFailingTargetReferenceReleasesWhatTheCopyTook) {
  vx::ReadingSession session(nullptr, 1);
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(Thing::desc()->create()));
  VxBmExDynamicTypeReadingContext original = session.context(target);
  int hookRefs = original.hooks().buffer()->refs.load();
  long storageUses = original.storages().use_count();
  int targetRefs = target->refCount();
  vx::failAddRefAfter(1);
  EXPECT_THROW(VxBmExDynamicTypeReadingContext copy(original), VxError);
  EXPECT_EQ(original.hooks().buffer()->refs.load(), hookRefs);
  EXPECT_EQ(original.storages().use_count(), storageUses);
  EXPECT_EQ(target->refCount(), targetRefs);
}

TEST_F(ContextTest, DestroySharedKeepsTheTarget) {
  vx::ReadingSession session(nullptr, 1);
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(Thing::desc()->create()));
  VxBmExDynamicTypeReadingContext copy = session.context(target);
  copy.destroyShared();
  EXPECT_EQ(copy.hooks().length(), 0);
  EXPECT_EQ(copy.storages(), nullptr);
  EXPECT_EQ(copy.target(), target);
}

TEST_F(ContextTest, StorageObjectsAreMadeOncePerOwnerAndClass) {
  auto storageClass = vx::defineModelClass("VxBmContextTestStorage", VxBmObject::desc(), &Thing::make);
  VxBmUnusedStoragesContainer storages;
  auto owner = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(Thing::desc()->create()));
  auto a = storages.getOrInit(storageClass, owner);
  auto b = storages.getOrInit(storageClass, owner);
  EXPECT_EQ(a, b);
  EXPECT_EQ(storages.storagesOf(owner.get()).size(), 1u);
}

TEST_F(ContextTest, CastsFollowTheClassChain) {
  auto thing = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(Thing::desc()->create()));
  EXPECT_EQ(thing->queryX(VxBmObject::desc()), thing.get());
  EXPECT_EQ(thing->queryX(VxRxObject::desc()), thing.get());
  auto other = vx::defineModelClass("VxBmContextTestOther", VxBmObject::desc(), nullptr);
  EXPECT_EQ(thing->queryX(other), nullptr);
  EXPECT_THROW(other->create(), VxError);
}

}  // namespace

namespace {

// When the first reference of a new object cannot be taken, the object is
// gone again: the live-object guard of the fixture sees none left.
TEST_F(ContextTest, ANewObjectWhoseFirstReferenceFailsIsNotLeft) {
  Thing::desc();
  const long before = vx::liveCounts().objects;
  vx::failAddRefAfter(1);
  EXPECT_THROW(Thing::desc()->create(), VxError);
  EXPECT_EQ(vx::liveCounts().objects, before);
  vx::failAddRefAfter(1);
  EXPECT_THROW(vx::make<VxTfMemberTable>(Thing::desc()), VxError);
  EXPECT_EQ(vx::liveCounts().objects, before);
}

}  // namespace
