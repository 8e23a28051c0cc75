// The frame of a model-class read: target or creation, hooks, base part,
// fields in stream order, and what a failure leaves behind.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using fx::Base;
using fx::BaseReader;
using fx::Derived;
using fx::DerivedReader;

class Frame : public fx::LiveCheck {
 protected:
  VxBm::Format::ClassesContainer classes;
};

std::vector<std::string> hookLog(const vx::ReadingSession& s, int hook) {
  std::vector<std::string> out;
  for (const auto& c : s.hooks[hook]->calls())
    out.push_back(std::string(c.event == vx::RecordingHook::Event::Created ? "created " : "read ") +
                  c.object->isA()->name().toUtf8());
  return out;
}

TEST_F(Frame, CreatesNotifiesAndReadsInStreamOrder) {
  vx::ReadingSession s(&classes, 2);
  vx::StreamWriter w;
  BaseReader::write(w, 7, 8);
  VxStreamBuf buf(w.bytes());
  {
    VxSmartPtr<Base> obj = BaseReader(s.context()).read(&buf);
    EXPECT_EQ(buf.offset(), w.size());
    ASSERT_EQ(obj->calls().size(), 1u);
    EXPECT_STREQ(obj->calls()[0].setter, "setA");
    EXPECT_EQ(obj->calls()[0].value, vx::Value::integer(7));
    ASSERT_EQ(s.queue.entries().size(), 1u);
    const auto& d = s.queue.entries()[0].disposition;
    EXPECT_EQ(d.owner, obj.get());
    EXPECT_EQ(d.property, Base::desc()->findMember("Member"));
    EXPECT_EQ(d.index, -1);
    EXPECT_EQ(d.pairElementPresent, 0);
    EXPECT_EQ(d.last, -1);
    EXPECT_EQ(s.queue.entries()[0].value.asInt(), 8);
    for (int h = 0; h < 2; ++h)
      EXPECT_EQ(hookLog(s, h), (std::vector<std::string>{"created FxBase", "read FxBase"}));
  }
  s.queue.clear();
  s.hooks.clear();
}

// A target the reader cannot fill fails before any byte is read, naming its
// class and the reader's; neither the target nor a hook hears of it.
template <class Reader>
void expectTargetRefusedBeforeAnyByte(VxBm::Format::ClassesContainer* classes, VxTfClass* targetClass,
                                      VxTfClass* readerClass) {
  vx::ReadingSession s(classes);
  vx::StreamWriter w;
  BaseReader::write(w, 1, 2);
  VxStreamBuf buf(w.bytes());
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(targetClass->create()));
  try {
    Reader(s.context(target)).read(&buf);
    ADD_FAILURE() << "no exception";
  } catch (const VxError_NotThatKindOfClass& e) {
    EXPECT_EQ(e.objectClass(), targetClass);
    EXPECT_EQ(e.expectedClass(), readerClass);
  }
  EXPECT_EQ(buf.offset(), 0u);
  EXPECT_TRUE(s.hooks[0]->calls().empty());
  EXPECT_TRUE(target->calls().empty());
}

TEST_F(Frame, TargetOfWrongClassFailsBeforeAnyByte) {
  expectTargetRefusedBeforeAnyByte<BaseReader>(&classes, fx::Other::desc(), Base::desc());
}

// The derived reader checks the whole target before its base part runs: an
// object of the base class is no target for it.
TEST_F(Frame, TargetOfTheBaseClassFailsADerivedReaderBeforeAnyByte) {
  expectTargetRefusedBeforeAnyByte<DerivedReader>(&classes, Base::desc(), Derived::desc());
}

TEST_F(Frame, FillsATargetWithoutNotifying) {
  vx::ReadingSession s(&classes);
  vx::StreamWriter w;
  BaseReader::write(w, 3, 4);
  VxStreamBuf buf(w.bytes());
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(Derived::desc()->create()));
  {
    VxSmartPtr<Base> got = BaseReader(s.context(target)).read(&buf);
    EXPECT_EQ(got.get(), target.get());
  }
  EXPECT_EQ(target->calls().size(), 1u);
  EXPECT_TRUE(s.hooks[0]->calls().empty());
  s.queue.clear();
}

TEST_F(Frame, BasePartFillsTheSameObjectAndNotifiesOnlyFromTheMostDerived) {
  vx::ReadingSession s(&classes);
  vx::StreamWriter w;
  BaseReader::write(w, 1, 2);  // base part
  VxInt32Reader::write(w, 3);  // setB
  BaseReader::write(w, 4, 5);  // nested record: a new object
  VxStreamBuf buf(w.bytes());
  {
    VxSmartPtr<Derived> obj = DerivedReader(s.context()).read(&buf);
    EXPECT_EQ(buf.offset(), w.size());
    std::vector<std::string> setters;
    for (const auto& c : obj->calls()) setters.push_back(c.setter);
    EXPECT_EQ(setters, (std::vector<std::string>{"setA", "setB", "setA"}));
    EXPECT_EQ(hookLog(s, 0), (std::vector<std::string>{"created FxDerived", "created FxBase", "read FxBase",
                                                       "read FxDerived"}));
    ASSERT_EQ(s.queue.entries().size(), 2u);
    EXPECT_EQ(s.queue.entries()[0].disposition.owner, obj.get());
  }
  s.queue.clear();
  s.hooks.clear();
}

TEST_F(Frame, NullHooksAreSkipped) {
  VxBmHookList hooks;
  hooks.append(VxSmartPtr<VxBmReaderHook>());
  auto real = vx::make<vx::RecordingHook>();
  hooks.append(VxSmartPtr<VxBmReaderHook>(real));
  VxBmDynamicQueue queue;
  rk::Ctx ctx(std::make_shared<VxBmUnusedStoragesContainer>(), hooks, &classes, &queue);
  vx::StreamWriter w;
  BaseReader::write(w, 1, 2);
  VxStreamBuf buf(w.bytes());
  { VxSmartPtr<Base> obj = BaseReader(ctx).read(&buf); }
  EXPECT_EQ(real->calls().size(), 2u);
  queue.clear();
  real->calls();
}

// A failure anywhere in the record leaves nothing alive and the counts
// balanced; the exception passes unchanged.
struct FailCase {
  const char* name;
  void (*arm)();
  std::size_t cut;  // bytes of the record kept (0: all)
};

class FrameFailure : public Frame, public testing::WithParamInterface<FailCase> {};

TEST_P(FrameFailure, LeavesNoLiveObject) {
  const FailCase& c = GetParam();
  vx::StreamWriter w;
  BaseReader::write(w, 1, 2);
  VxInt32Reader::write(w, 3);
  BaseReader::write(w, 4, 5);
  std::vector<std::uint8_t> bytes = w.bytes();
  if (c.cut) bytes.resize(c.cut);
  {
    vx::ReadingSession s(&classes, 1);
    VxStreamBuf buf(bytes);
    c.arm();
    EXPECT_THROW(DerivedReader(s.context()).read(&buf), VxError);
    vx::failAllocationAfter(0);
    vx::failSetterAfter(0);
    vx::failQueueAfter(0);
    vx::failAddRefAfter(0);
    s.queue.clear();
    s.hooks.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrameFailure,
    testing::Values(FailCase{"ShortStream", [] {}, 9}, FailCase{"ShortNested", [] {}, 25},
                    FailCase{"FirstSetter", [] { vx::failSetterAfter(1); }, 0},
                    FailCase{"LastSetter", [] { vx::failSetterAfter(3); }, 0},
                    FailCase{"FirstQueue", [] { vx::failQueueAfter(1); }, 0},
                    FailCase{"SecondQueue", [] { vx::failQueueAfter(2); }, 0},
                    FailCase{"Creation", [] { vx::failAllocationAfter(1); }, 0},
                    FailCase{"NestedCreation", [] { vx::failAllocationAfter(2); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, MissingStorageKeyFailsAfterAnnouncingTheObject) {
  class StorageReader : public VxBmContextualReader<VxSmartPtr<Base>, rk::Ctx> {
   public:
    using VxBmContextualReader::VxBmContextualReader;
    VxSmartPtr<Base> read(VxStreamBuf* b) const override {
      static constexpr rk::ModelTraits traits{nullptr, false, 999999, 2018};
      return rk::readModel<Base, fx::BaseImpl>(m_context, b, traits, [](auto&) {});
    }
  };
  {
    vx::ReadingSession s(&classes);
    VxStreamBuf buf(nullptr, 0);
    EXPECT_THROW(StorageReader(s.context()).read(&buf), std::out_of_range);
    EXPECT_EQ(hookLog(s, 0), (std::vector<std::string>{"created FxBase"}));
    s.hooks.clear();
  }
}

TEST(NotDescribed, NamesTheClass) {
  try {
    rk::notDescribed("VxBmPick", 246, 2018);
    FAIL();
  } catch (const VxError& e) {
    EXPECT_STREQ(e.what(), "the reader of class 246 (VxBmPick) of format 2018 is not available yet");
  }
}

}  // namespace

namespace {

class QueuedPair : public fx::LiveCheck {
 protected:
  VxBm::Format::ClassesContainer classes;
};

// Queued pair members reach the queue with a disposition that has no owner
// and no property, and the pair element of the member.
TEST_F(QueuedPair, MembersGoToTheQueueWithTheirPairElement) {
  vx::ReadingSession s(&classes);
  {
    rk::Ctx ctx = s.context();
    rk::queueMember(ctx, 0, rk::toVariant(2.5));
    rk::queueMember(ctx, 1, rk::toVariant(std::pair<VxBmObjectId, long long>(VxBmObjectId::fromValue(4), 9)));
  }
  ASSERT_EQ(s.queue.entries().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto& d = s.queue.entries()[i].disposition;
    EXPECT_EQ(d.index, -1);
    EXPECT_EQ(d.owner, nullptr);
    EXPECT_EQ(d.property, nullptr);
    EXPECT_EQ(d.extra, 0u);
    EXPECT_EQ(d.pairElementPresent, 1);
    // The pair element sits unaligned in the packed layout: the check takes
    // a copy, as no reference may bind to it.
    EXPECT_EQ(std::int32_t{d.pairElement}, i);
    EXPECT_EQ(d.flag, 0);
    EXPECT_EQ(d.last, -1);
  }
  EXPECT_EQ(s.queue.entries()[0].value.asDouble(), 2.5);
  EXPECT_EQ(s.queue.entries()[1].value.asArray().length(), 2);
}

// The list member of a queued pair: index 0, pair element 1, each item
// delivered; a count of 0 delivers nothing and the next record follows.
TEST_F(QueuedPair, ListMemberDeliversEachItem) {
  vx::StreamWriter w;
  w.writeCount(2);
  VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(7)));
  VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(8)));
  w.writeCount(0);
  VxInt32Reader::write(w, 42);
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(w.bytes());
  {
    rk::Ctx ctx = s.context();
    const rk::Disposition d = rk::pairDisposition(1, 0);
    rk::readDeferred(ctx, &buf, d, rk::Deferred::List);
    rk::readDeferred(ctx, &buf, d, rk::Deferred::List);
  }
  EXPECT_EQ(VxInt32Reader().read(&buf), 42);
  ASSERT_EQ(s.queue.entries().size(), 2u);
  EXPECT_EQ(s.queue.entries()[0].disposition.index, 0);
  EXPECT_EQ(std::int32_t{s.queue.entries()[0].disposition.pairElement}, 1);
  EXPECT_EQ(s.queue.entries()[1].value.asInt(), 8);
}

}  // namespace

namespace {

// What a reader's context copy holds the last references to, each telling
// when it goes.
class Ownership : public fx::LiveCheck {
 protected:
  class Target : public VxBmObject {
   public:
    explicit Target(std::vector<std::string>& log) : VxBmObject(fx::Other::desc()), m_log(log) {}
    ~Target() override { m_log.push_back("target"); }

   private:
    std::vector<std::string>& m_log;
  };
  class Hook : public VxBmReaderHook {
   public:
    Hook(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~Hook() override { m_log.push_back(m_name); }
    void onObjectCreated(const VxSmartPtr<VxBmObject>&) override {}
    void onElementRead(const VxSmartPtr<VxBmObject>&) override {}

   private:
    std::vector<std::string>& m_log;
    std::string m_name;
  };

  std::vector<std::string> log;
  VxBm::Format::ClassesContainer classes;
  VxBmDynamicQueue queue;
};

// The copy releases the target first, then the hook array (its items last
// to first), then the unused storages.
TEST_F(Ownership, AContextCopyGoesTargetThenHooksThenStorages) {
  std::optional<rk::Ctx> original;
  {
    VxBmHookList hooks;
    hooks.append(vx::make<Hook>(log, "first hook"));
    hooks.append(vx::make<Hook>(log, "second hook"));
    std::shared_ptr<VxBmUnusedStoragesContainer> storages(new VxBmUnusedStoragesContainer(),
                                                          [this](VxBmUnusedStoragesContainer* p) {
                                                            log.push_back("storages");
                                                            delete p;
                                                          });
    original.emplace(std::move(storages), std::move(hooks), &classes, &queue, vx::make<Target>(log));
  }
  std::optional<BaseReader> reader(std::in_place, *original);
  original.reset();
  EXPECT_TRUE(log.empty()) << "the reader's copy holds everything";
  reader.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"target", "second hook", "first hook", "storages"}));
}

// An object that is not a model object reaches neither a hook nor a base
// part: the frame fails naming its class.
TEST_F(Ownership, AnObjectThatIsNotAModelObjectIsRefused) {
  vx::ReadingSession s(&classes, 1);
  auto plain = vx::make<VxRxObject>();
  try {
    rk::notifyHooks(s.context(), plain.get(), rk::HookCall::Created);
    FAIL() << "no exception";
  } catch (const VxError_NotThatKindOfClass& e) {
    EXPECT_STREQ(e.what(), "object of class VxRxObject is not a VxBmObject");
  }
  EXPECT_TRUE(s.hooks[0]->calls().empty());
  EXPECT_THROW(rk::asModelObject(plain.get()), VxError_NotThatKindOfClass);
  s.hooks.clear();
}

}  // namespace

namespace {

using Calls = std::vector<std::string>;

class CallOrder : public fx::LiveCheck {
 protected:
  VxBm::Format::ClassesContainer classes;
};

// A model record with an unused-storage key the host does not know, of
// format `Version`: the read stops at the storage step.
template <int Version>
class UnknownStorageReader : public VxBmContextualReader<VxSmartPtr<Base>, rk::Ctx> {
 public:
  using VxBmContextualReader::VxBmContextualReader;
  VxSmartPtr<Base> read(VxStreamBuf* b) const override {
    static constexpr rk::ModelTraits traits{nullptr, false, 999999, Version};
    return rk::readModel<Base, fx::BaseImpl>(m_context, b, traits, [](auto&) {});
  }
};

// The implementation object is fetched before the unused storage is looked
// up. Format 2011 views the object as a VxBmObject before it looks up the
// storage class; format 2018 looks the class up first.
TEST_F(CallOrder, ImplementationObjectComesBeforeTheStorageLookup) {
  const Calls only = {"getInternalImpl", "queryX VxBmObject", "unusedStorages"};
  {
    vx::ReadingSession s(&classes, 0);
    VxStreamBuf buf(nullptr, 0);
    vx::order::Recording rec;
    EXPECT_THROW(UnknownStorageReader<2018>(s.context()).read(&buf), std::out_of_range);
    EXPECT_EQ(rec.calls(only), (Calls{"getInternalImpl FxBase", "unusedStorages 2018"}));
  }
  {
    vx::ReadingSession s(&classes, 0);
    VxStreamBuf buf(nullptr, 0);
    vx::order::Recording rec;
    EXPECT_THROW(UnknownStorageReader<2011>(s.context()).read(&buf), std::out_of_range);
    EXPECT_EQ(rec.calls(only), (Calls{"getInternalImpl FxBase", "queryX VxBmObject", "unusedStorages 2011"}));
  }
}

// The derived reader fetches its implementation object before the base
// part reads anything: the base part's own fetch and its deferred member
// follow.
TEST_F(CallOrder, ImplementationObjectComesBeforeTheBasePart) {
  vx::ReadingSession s(&classes, 0);
  vx::StreamWriter w;
  BaseReader::write(w, 1, 2);  // the base part
  VxInt32Reader::write(w, 3);
  BaseReader::write(w, 4, 5);  // the nested record
  VxStreamBuf buf(w.bytes());
  {
    vx::order::Recording rec;
    VxSmartPtr<Derived> obj = DerivedReader(s.context()).read(&buf);
    const Calls calls = rec.calls({"getInternalImpl", "addData"});
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
              (Calls{"getInternalImpl FxDerived", "getInternalImpl FxDerived", "addData"}));
  }
  s.queue.clear();
}

// A deferred list's disposition is resolved while its collection reader
// still holds its context: both collection contexts go after the resolve.
TEST_F(CallOrder, DeferredListIsResolvedBeforeItsReaderGoes) {
  class ListReader : public VxBmContextualReader<VxSmartPtr<Base>, rk::Ctx> {
   public:
    using VxBmContextualReader::VxBmContextualReader;
    VxSmartPtr<Base> read(VxStreamBuf* b) const override {
      static constexpr rk::ModelTraits traits{nullptr, false, -1, 2011};
      return rk::readModel<Base, fx::BaseImpl>(m_context, b, traits, [](auto& f) {
        static const VxString name("Member");
        rk::deferred(f, Base::desc(), name, rk::Deferred::List, true);
      });
    }
  };
  vx::ReadingSession s(&classes, 0);
  vx::StreamWriter w;
  w.writeCount(2);
  VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(7)));
  VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(8)));
  VxStreamBuf buf(w.bytes());
  {
    vx::order::Recording rec;
    VxSmartPtr<Base> obj = ListReader(s.context()).read(&buf);
    EXPECT_EQ(buf.offset(), w.size());
    EXPECT_EQ(rec.calls({"addData", "resolveDispositions", "release collection context"}),
              (Calls{"addData", "addData", "resolveDispositions", "release collection context",
                     "release collection context"}));
  }
  s.queue.clear();
}

// The objects of a collection whose class the record names: the class is
// found once for the whole collection, and each item is read by the host
// (which finds each item's own class).
TEST_F(CallOrder, APolymorphicCollectionFindsItsClassOnce) {
  VxBm::Format::ClassesContainer named({{7, "FxBase"}, {8, "FxDerived"}});
  named.addReadersFactory(8, [](const rk::Ctx& c, VxStreamBuf* b) {
    return VxTfVariant(VxRxObjectPtr(DerivedReader(c).read(b)));
  });
  vx::ReadingSession s(&named, 0);
  vx::StreamWriter w;
  w.writeCount(3);
  for (int k = 0; k < 3; ++k) {
    ObjectPtrInitReader::writeHeader(w, 8);
    BaseReader::write(w, k, 2);
    VxInt32Reader::write(w, 3);
    BaseReader::write(w, 4, 5);
  }
  VxStreamBuf buf(w.bytes());
  {
    vx::order::Recording rec;
    const auto objects = rk::Array<rk::Poly<7>>::read(s.context(), &buf);
    EXPECT_EQ(buf.offset(), w.size());
    EXPECT_EQ(objects.length(), 3);
    EXPECT_EQ(rec.calls({"find"}), (Calls{"find 7", "find 8", "find 8", "find 8"}));
  }
  s.queue.clear();
}

// Each hook holds a reference of the reader's while it is told: the session
// holds two (its list and the context's), the reader one more.
TEST_F(CallOrder, HooksAreHeldWhileTheyAreTold) {
  vx::ReadingSession s(&classes, 2);
  vx::StreamWriter w;
  BaseReader::write(w, 7, 8);
  VxStreamBuf buf(w.bytes());
  {
    const rk::Ctx ctx = s.context();
    const int held = s.hooks[0]->refCount();
    VxSmartPtr<Base> obj = BaseReader(ctx).read(&buf);
    for (const auto& hook : s.hooks) {
      ASSERT_EQ(hook->calls().size(), 2u);
      for (const auto& call : hook->calls()) EXPECT_EQ(call.references, held + 1);
    }
  }
  s.queue.clear();
  s.hooks.clear();
}

}  // namespace
