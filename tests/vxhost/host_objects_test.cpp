// Objects the host's version-ranged readers make: a new object of the class
// the payload names, announced to the hooks, or the context's target when a
// whole record is read for one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "../support/live_guard.h"
#include "vx/model.h"
#include "vx/ranged.h"

namespace {

// A model class of this test, named by N.
template <const char* N>
class TestModel : public VxBmObject {
 public:
  static VxTfClass* desc() {
    static VxTfClass* d = vx::defineModelClass(N, VxBmObject::desc(), &make);
    return d;
  }
  static VxRxObject* make() { return new TestModel(desc()); }
  using VxBmObject::VxBmObject;
};
constexpr char kPart[] = "VxBmHostObjectsTestPart";
constexpr char kOther[] = "VxBmHostObjectsTestOther";
using Part = TestModel<kPart>;
using Other = TestModel<kOther>;

template <class C>
VxSmartPtr<VxBmObject> make() {
  return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(C::desc()->create()));
}

using HostObjects = vxtest::LiveGuard;

std::vector<VxBmObject*> created(const vx::ReadingSession& s, std::size_t hook) {
  std::vector<VxBmObject*> out;
  for (const auto& call : s.hooks[hook]->calls()) {
    EXPECT_EQ(call.event, vx::RecordingHook::Event::Created);
    out.push_back(call.object.get());
  }
  return out;
}

// A record of an object of one model class: a marker byte.
TEST_F(HostObjects, AnObjectOfItsClassIsNewOrTheTarget) {
  struct Case {
    const char* name;
    std::uint8_t marker;
    std::function<VxSmartPtr<VxBmObject>()> target;
    bool isNull;
    bool isTarget;
  };
  const Case cases[] = {
      {"no target: a new object", 1, [] { return VxSmartPtr<VxBmObject>(); }, false, false},
      {"no target, null", 0, [] { return VxSmartPtr<VxBmObject>(); }, true, false},
      {"target of the class: filled", 1, &make<Part>, false, true},
      {"target, null", 0, &make<Part>, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx::ReadingSession session(nullptr, 2);
    VxSmartPtr<VxBmObject> target = c.target();
    vx::StreamWriter w;
    w.put<std::uint8_t>(c.marker);
    VxStreamBuf b(w.bytes());
    VxSmartPtr<Part> got = vx::RecordValue<VxSmartPtr<Part>>::get(b, session.context(target));
    EXPECT_EQ(b.offset(), 1u);
    EXPECT_EQ(got.isNull(), c.isNull);
    if (c.isTarget) {
      EXPECT_EQ(static_cast<VxBmObject*>(got.get()), target.get());
    }
    // Only an object the reader made is announced, once to each hook.
    const bool made = !c.isNull && !c.isTarget;
    for (std::size_t hook = 0; hook < 2; ++hook)
      EXPECT_EQ(created(session, hook), made ? std::vector<VxBmObject*>{got.get()} : std::vector<VxBmObject*>{});
  }
}

TEST_F(HostObjects, ABadMarkerOrATargetOfAnotherClassFails) {
  vx::ReadingSession session(nullptr);
  {
    vx::StreamWriter w;
    w.put<std::uint8_t>(2);
    VxStreamBuf b(w.bytes());
    EXPECT_THROW(vx::RecordValue<VxSmartPtr<Part>>::get(b, session.context()), VxStreamError);
  }
  {
    vx::StreamWriter w;
    w.put<std::uint8_t>(1);
    VxStreamBuf b(w.bytes());
    EXPECT_THROW(vx::RecordValue<VxSmartPtr<Part>>::get(b, session.context(make<Other>())),
                 VxError_NotThatKindOfClass);
    EXPECT_EQ(b.offset(), 0u);
  }
  EXPECT_TRUE(session.hooks[0]->calls().empty());
}

// Objects inside a host value are new, each announced as it is read.
TEST_F(HostObjects, EveryObjectOfACollectionIsNewAndAnnouncedInStreamOrder) {
  using Map = std::map<VxBmObjectId, VxSmartPtr<Part>>;
  vx::ReadingSession session(nullptr);
  vx::StreamWriter w;
  w.put<std::int32_t>(3);
  for (std::int64_t id : {2, 1, 3}) {
    w.put<std::int64_t>(id);
    w.put<std::uint8_t>(id == 3 ? 0 : 1);
  }
  VxStreamBuf b(w.bytes());
  Map got = vx::Wire<Map>::get(b, session.context(make<Part>()));
  EXPECT_EQ(b.offset(), w.size());
  ASSERT_EQ(got.size(), 3u);
  VxBmObject* one = got[VxBmObjectId::fromValue(1)].get();
  VxBmObject* two = got[VxBmObjectId::fromValue(2)].get();
  EXPECT_TRUE(got[VxBmObjectId::fromValue(3)].isNull());
  ASSERT_NE(one, two);
  EXPECT_EQ(created(session, 0), (std::vector<VxBmObject*>{two, one}));
}

// A reader of any model object: the payload names the class.
TEST_F(HostObjects, AnyModelObjectIsOfTheClassItsRecordNames) {
  vx::ReadingSession session(nullptr);
  auto record = [](const char* cls) {
    vx::StreamWriter w;
    w.tag(WallTypeWidthMgr201120160Reader::kTag);
    w.putString(VxString(cls));
    return w.bytes();
  };
  VxRxObject::desc();
  Part::desc();
  Other::desc();
  {
    auto bytes = record("VxBmHostObjectsTestPart");
    VxStreamBuf b(bytes);
    VxSmartPtr<VxBmObject> got = WallTypeWidthMgr201120160Reader(session.context()).read(&b);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->isA(), Part::desc());
    EXPECT_EQ(b.offset(), bytes.size());
    EXPECT_EQ(created(session, 0), std::vector<VxBmObject*>{got.get()});
  }
  {
    auto bytes = record("");
    VxStreamBuf b(bytes);
    EXPECT_TRUE(WallTypeWidthMgr201120160Reader(session.context()).read(&b).isNull());
  }
  {
    // The target must be of the class the record names.
    VxSmartPtr<VxBmObject> target = make<Part>();
    auto bytes = record("VxBmHostObjectsTestPart");
    VxStreamBuf b(bytes);
    EXPECT_EQ(WallTypeWidthMgr201120160Reader(session.context(target)).read(&b).get(), target.get());
    auto other = record("VxBmHostObjectsTestOther");
    VxStreamBuf o(other);
    EXPECT_THROW(WallTypeWidthMgr201120160Reader(session.context(target)).read(&o), VxError_NotThatKindOfClass);
  }
  EXPECT_EQ(session.hooks[0]->calls().size(), 1u);
  struct Bad {
    const char* cls;
    const char* message;
  };
  for (const Bad& bad : {Bad{"NoSuchClassAnywhere", "no class named NoSuchClassAnywhere"},
                         Bad{"VxRxObject", "class VxRxObject is not a model class"}}) {
    auto bytes = record(bad.cls);
    VxStreamBuf b(bytes);
    try {
      WallTypeWidthMgr201120160Reader(session.context()).read(&b);
      ADD_FAILURE() << bad.cls << " was read";
    } catch (const VxStreamError& e) {
      EXPECT_EQ(e.offset(), 1u);
      EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
