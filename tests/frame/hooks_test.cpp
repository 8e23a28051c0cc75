// The callbacks the module registers: the compose-for-load hooks and the
// fast reader, called as the host's loader calls them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hooks.h"
#include "vx/loader.h"
#include "vx/ranged.h"

namespace frametest {
namespace {

const VersionData& v = kVersion;

TEST_F(Hooks, EachHookCallsTheFunctionsOfItsClassWithTheObjectAndContext) {
  vx::ReadingSession session(container.get());
  const VxBmExDynamicTypeReadingContext context = session.context();
  for (const Group& g : tables().groups) {
    const auto hooks = container->composeForLoad(g.index);
    ASSERT_EQ(hooks.size(), g.hooks.size()) << g.index;
    for (std::size_t i = 0; i < hooks.size(); ++i) {
      const auto object = objectOf(g.hooks[i]);
      clearComposeCalls();
      (*hooks[i])(object.get(), context);
      std::vector<vx::ComposeCall> expected;
      for (const std::string& f : tables().callbacks.at(g.hooks[i])) expected.push_back({f, object.get(), &context});
      EXPECT_EQ(composeCalls(), expected) << g.index << " hook " << i;
    }
  }
}

TEST_F(Hooks, ScheduleHookRunsBothScheduleFunctionsThenTheViewAndElementHooksFollow) {
  vx::ReadingSession session(container.get());
  const auto context = session.context();
  const auto object = objectOf("VxBmDBViewSchedule");
  for (const auto* hook : container->composeForLoad(v.scheduleIndex)) (*hook)(object.get(), context);
  std::vector<std::string> functions;
  for (const auto& call : composeCalls()) functions.push_back(call.function);
  EXPECT_EQ(functions, (std::vector<std::string>{"DBViewScheduleComposeForLoad20112021",
                                                 "DBViewScheduleComposeForLoad20112022",
                                                 "DBViewComposeForLoad20112023", v.elementFunction}));
}

TEST_F(Hooks, AFailingComposeFunctionStopsTheHook) {
  vx::ReadingSession session(container.get());
  const auto object = objectOf("VxBmDBViewSchedule");
  vx::failComposeAfter(1);
  EXPECT_THROW((*container->composeForLoad(v.scheduleIndex).front())(object.get(), session.context()), VxError);
  EXPECT_TRUE(composeCalls().empty());
}

TEST_F(Hooks, GroupsEndWithTheElementHookExceptWhereTheClassIsNoElement) {
  std::size_t withElement = 0;
  for (const Group& g : tables().groups) {
    const bool isNoElement = std::find(v.noElementGroups.begin(), v.noElementGroups.end(), g.index) !=
                             v.noElementGroups.end();
    EXPECT_EQ(g.hooks.back() == "VxBmElement", !isNoElement) << g.index;
    withElement += !isNoElement;
  }
  EXPECT_EQ(withElement, v.groupsWithElement);
}

// The fast reader: one handle from the stream into the caller's 8 bytes.
class FastReaderTest : public Hooks {
 protected:
  std::vector<std::uint8_t> handleRecord(std::uint64_t value) {
    vx::StreamWriter w;
    Identifier201120230Reader::write(w, VxDbHandle(value));
    return w.bytes();
  }
  const ClassesContainer::FastReader& fast() { return *container->fastReader(); }
};

TEST_F(FastReaderTest, StoresTheHandleAndLeavesTheContextAsItWas) {
  vx::ReadingSession session(container.get());
  auto target = vx::make<Probe>();
  const auto context = session.context(target);
  const int targetRefs = target->refCount();
  const auto bytes = handleRecord(0x8877665544332211ull);
  VxStreamBuf stream(bytes);
  std::uint64_t destination = 0;
  fast()(&destination, context, &stream);
  EXPECT_EQ(destination, 0x8877665544332211ull);
  EXPECT_TRUE(stream.atEnd());
  EXPECT_EQ(target->refCount(), targetRefs);
  EXPECT_EQ(session.storages.use_count(), 2);  // the session's and the context's
}

TEST_F(FastReaderTest, AFailedReadLeavesTheDestinationAndTheContext) {
  vx::ReadingSession session(container.get());
  auto target = vx::make<Probe>();
  const auto context = session.context(target);
  const int targetRefs = target->refCount();
  std::vector<std::uint8_t> bytes = handleRecord(7);
  bytes.resize(bytes.size() - 1);  // the handle is cut short
  const std::vector<std::uint8_t> wrongTag{static_cast<std::uint8_t>(vx::Tag::Int32), 1, 0, 0, 0, 0, 0, 0, 0};
  for (const std::vector<std::uint8_t>* record : {&std::as_const(bytes), &wrongTag}) {
    VxStreamBuf stream(*record);
    std::uint64_t destination = 42;
    EXPECT_THROW(fast()(&destination, context, &stream), VxStreamError);
    EXPECT_EQ(destination, 42u);
    EXPECT_EQ(target->refCount(), targetRefs);
    EXPECT_EQ(session.storages.use_count(), 2);
  }
}

TEST_F(FastReaderTest, AFailedContextCopyReadsNothing) {
  vx::ReadingSession session(container.get());
  auto target = vx::make<Probe>();
  const auto context = session.context(target);
  const int targetRefs = target->refCount();
  const auto bytes = handleRecord(7);
  VxStreamBuf stream(bytes);
  std::uint64_t destination = 42;
  vx::failAddRefAfter(1);
  EXPECT_THROW(fast()(&destination, context, &stream), VxError);
  vx::failAddRefAfter(0);
  EXPECT_EQ(destination, 42u);
  EXPECT_EQ(stream.offset(), 0u);
  EXPECT_EQ(target->refCount(), targetRefs);
  EXPECT_EQ(session.storages.use_count(), 2);
}

}  // namespace
}  // namespace frametest
