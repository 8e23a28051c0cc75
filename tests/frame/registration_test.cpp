// What the module puts into a container and takes out again, call by call.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registration.h"
#include "vx/module.h"

namespace frametest {
namespace {

const VersionData& v = kVersion;

TEST(FrameTables, HoldTheCountsOfTheRegistration) {
  const Tables& t = tables();
  EXPECT_EQ(t.groups.size(), v.groups);
  EXPECT_EQ(t.factoryRows.size(), v.factoryRows);
  std::size_t hooks = 0, byCount[4] = {};
  for (const Group& g : t.groups) {
    hooks += g.hooks.size();
    ++byCount[g.hooks.size()];
  }
  EXPECT_EQ(hooks, v.hooks);
  EXPECT_EQ(byCount[1], v.groupsOfOneHook);
  EXPECT_EQ(byCount[2], v.groupsOfTwoHooks);
  EXPECT_EQ(byCount[3], v.groupsOfThreeHooks);
  EXPECT_EQ(t.factoryRows.front(), v.firstFactory);
  EXPECT_EQ(t.factoryRows.back(), v.lastFactory);
  EXPECT_EQ(t.callbacks.size(), v.callbacks);
}

TEST_F(Registration, InitAppLoadsTheClassModuleThenTheSharedReaders) {
  EXPECT_EQ(vx::journalLines(),
            (Lines{line("loadDependency", v.classesModule), "loadDependency KX_FormatCommonReaders"}));
  EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), 1);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 1);
}

TEST_F(Registration, ContainerAddsTheFastReaderTheHooksThenTheFactoriesInTableOrder) {
  auto c = io()->container();
  const Lines adds = journalSince(loadLines);
  EXPECT_EQ(adds.size(), v.adds);
  EXPECT_EQ(adds, expectedAdds());

  // Landmarks: hooks are numbered from the first hook, factories follow the last.
  ASSERT_EQ(adds.size(), 1 + v.hooks + v.factoryRows);
  EXPECT_EQ(adds.front(), "addFastReader");
  const Lines hooks = hooksOf(adds);
  EXPECT_EQ(hooks.front(), line("addComposeForLoad", v.firstHook));
  EXPECT_EQ(hooks[1], line("addComposeForLoad", v.secondHook));
  EXPECT_EQ(hooks[2], line("addComposeForLoad", v.secondHook));
  EXPECT_EQ(hooks.back(), line("addComposeForLoad", v.lastHook));
  EXPECT_EQ(adds[1 + v.hooks], line("addReadersFactory", v.firstFactory));
  for (auto [row, next] : v.nextFactories)
    EXPECT_EQ(position(adds, line("addReadersFactory", next)), position(adds, line("addReadersFactory", row)) + 1)
        << row;
  EXPECT_EQ(adds.back(), line("addReadersFactory", v.lastFactory));
}

TEST_F(Registration, TheContainerAnswersExactlyTheTableIndices) {
  auto c = io()->container();
  EXPECT_NE(c->fastReader(), nullptr);
  EXPECT_EQ(c->readersFactoryCount(), v.factoryRows);
  EXPECT_EQ(c->composeForLoadCount(), v.hooks);
  for (unsigned index : tables().factoryRows) EXPECT_NE(c->readersFactory(index), nullptr) << index;
  for (unsigned index : v.withoutFactory) EXPECT_EQ(c->readersFactory(index), nullptr) << index;
  for (unsigned index : v.hooksWithoutFactory) {
    EXPECT_EQ(c->readersFactory(index), nullptr) << index;
    EXPECT_EQ(c->composeForLoad(index).size(), 1u) << index;
  }
  for (auto [index, hooks] : v.hookCounts) EXPECT_EQ(c->composeForLoad(index).size(), hooks) << index;
}

TEST_F(Registration, SharedReadersRegisterAfterTheModuleAndOnlyThroughContainer) {
  const int shared = vx::sharedReadersInitCalls();
  auto c = io()->container();
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared + 1);

  vx::clearJournal();
  io()->initContainer(c);
  EXPECT_EQ(vx::journalLines(), expectedAdds());
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared + 1);
  EXPECT_EQ(registeredContainers().size(), 2u);
}

TEST_F(Registration, ContainerHandsOverTheClassModulesReference) {
  auto held = VxBm::Format::MODFRAME_VERSION_NAMESPACE::Internals::HostAppServices::container();
  const int before = held->refCount();
  auto c = io()->container();
  EXPECT_EQ(c.get(), held.get());
  EXPECT_EQ(held->refCount(), before + 2);  // the result and the recorded entry
}

TEST_F(Registration, UninitAppRemovesEverythingThenUnloadsInLoadOrder) {
  auto c = io()->container();
  vx::clearJournal();
  stop();
  Lines expected = expectedRemovals();
  expected.push_back(line("unloadDependency", v.classesModule));
  expected.push_back("unloadDependency KX_FormatCommonReaders");
  const Lines lines = vx::journalLines();
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(lines.size(), v.removals + 2);

  EXPECT_EQ(lines.front(), "removeFastReader");
  const Lines compose(lines.begin() + 1, lines.begin() + 1 + static_cast<long>(v.groups));
  Lines head, tail;
  for (unsigned index : v.firstRemovedGroups) head.push_back(line("removeComposeForLoad", index));
  for (unsigned index : v.lastRemovedGroups) tail.push_back(line("removeComposeForLoad", index));
  EXPECT_EQ(Lines(compose.begin(), compose.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(Lines(compose.end() - static_cast<long>(tail.size()), compose.end()), tail);
  for (unsigned index : v.groupsOfHooks)
    EXPECT_EQ(std::count(compose.begin(), compose.end(), line("removeComposeForLoad", index)), 1) << index;

  for (auto [index, at] : v.factoryRemovedAt)
    EXPECT_EQ(position(lines, line("removeReadersFactory", index)), at) << index;
  for (unsigned index : v.hooksWithoutFactory) {
    EXPECT_NE(position(lines, line("removeComposeForLoad", index)), -1) << index;
    EXPECT_EQ(position(lines, line("removeReadersFactory", index)), -1) << index;
  }

  EXPECT_EQ(c->fastReader(), nullptr);
  EXPECT_EQ(c->readersFactoryCount(), 0u);
  EXPECT_EQ(c->composeForLoadCount(), 0u);
  EXPECT_TRUE(registeredContainers().empty());
  EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), 0);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 0);
}

TEST_F(Registration, EveryContainerCallRegistersAgainAndIsUnregisteredAgain) {
  auto c = io()->container();
  auto again = io()->container();
  EXPECT_EQ(again.get(), c.get());
  EXPECT_EQ(journalSince(loadLines).size(), 2u * v.adds);
  EXPECT_EQ(registeredContainers().size(), 2u);
  EXPECT_EQ(c->readersFactoryCount(), 2u * v.factoryRows);
  EXPECT_EQ(c->composeForLoad(v.scheduleIndex).size(), 6u);

  again.reset();
  const int before = c->refCount();
  vx::clearJournal();
  HostAppServices::cleanup();
  Lines expected = expectedRemovals();
  const Lines once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(vx::journalLines(), expected);
  EXPECT_EQ(c->readersFactoryCount(), 0u);
  EXPECT_EQ(c->composeForLoadCount(), 0u);
  EXPECT_EQ(c->refCount(), before - 2);
}

struct FailAt {
  long addNumber;            // the add that throws, counted from 1
  std::size_t hooks;         // hooks left in the container
  std::size_t factories;     // factories left in the container
  bool fastReader;
};

class FailingRegistration : public StartedModule, public ::testing::WithParamInterface<FailAt> {};

TEST_P(FailingRegistration, KeepsWhatWasAddedAndTheRecordButNotItsReference) {
  const FailAt at = GetParam();
  auto held = VxBm::Format::MODFRAME_VERSION_NAMESPACE::Internals::HostAppServices::container();
  const int before = held->refCount();
  const int shared = vx::sharedReadersInitCalls();
  ClassesContainer::failAddAfter(at.addNumber);
  EXPECT_THROW(io()->container(), VxError);
  ClassesContainer::failAddAfter(0);

  EXPECT_EQ(held->fastReader() != nullptr, at.fastReader);
  EXPECT_EQ(held->composeForLoadCount(), at.hooks);
  EXPECT_EQ(held->readersFactoryCount(), at.factories);
  if (at.factories > 0) {
    EXPECT_NE(held->readersFactory(tables().factoryRows[at.factories - 1]), nullptr);
  }
  if (at.factories < tables().factoryRows.size()) {
    EXPECT_EQ(held->readersFactory(tables().factoryRows[at.factories]), nullptr);
  }
  EXPECT_EQ(registeredContainers().size(), 1u);
  EXPECT_EQ(held->refCount(), before + 1);  // the record's; container() gave its own up
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared);

  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines(), expectedRemovals());
  EXPECT_EQ(held->fastReader(), nullptr);
  EXPECT_EQ(held->composeForLoadCount(), 0u);
  EXPECT_EQ(held->readersFactoryCount(), 0u);
  EXPECT_EQ(held->refCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Adds, FailingRegistration,
                         ::testing::Values(FailAt{1, 0, 0, false}, FailAt{2, 0, 0, true},
                                           FailAt{500, 498, 0, true},
                                           FailAt{static_cast<long>(1 + v.hooks + 100), v.hooks, 99, true},
                                           FailAt{static_cast<long>(v.adds), v.hooks, v.factoryRows - 1, true}),
                         [](const ::testing::TestParamInfo<FailAt>& info) {
                           return "AtAdd" + std::to_string(info.param.addNumber);
                         });

using Cleanup = StartedModule;

TEST_F(Cleanup, WithNothingRecordedRemovesNothing) {
  HostAppServices::cleanup();
  HostAppServices::cleanup();
  EXPECT_EQ(journalSince(loadLines), Lines{});
}

TEST_F(Cleanup, ASecondCleanupRemovesNothing) {
  auto c = io()->container();
  HostAppServices::cleanup();
  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines(), Lines{});
}

TEST_F(Cleanup, UninitContainerOnAnUnrecordedContainerMakesTheWholeSequence) {
  auto other = vx::make<ClassesContainer>();
  vx::clearJournal();
  HostAppServices::uninitContainer(other);
  EXPECT_EQ(vx::journalLines(), expectedRemovals());
  EXPECT_TRUE(registeredContainers().empty());
  EXPECT_EQ(other->refCount(), 1);
}

TEST_F(Cleanup, UnregistersEveryRecordAndReleasesItsReference) {
  auto a = vx::make<ClassesContainer>();
  auto b = vx::make<ClassesContainer>();
  HostAppServices::initContainer(a);
  HostAppServices::initContainer(b);
  HostAppServices::initContainer(a);
  ASSERT_EQ(registeredContainers().size(), 3u);
  EXPECT_EQ(registeredContainers().front().get(), a.get());
  EXPECT_EQ(a->refCount(), 3);
  EXPECT_EQ(b->refCount(), 2);
  EXPECT_EQ(a->readersFactoryCount(), 2u * v.factoryRows);

  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines().size(), 3u * v.removals);
  EXPECT_EQ(a->readersFactoryCount(), 0u);
  EXPECT_EQ(b->readersFactoryCount(), 0u);
  EXPECT_EQ(a->composeForLoadCount(), 0u);
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
  EXPECT_TRUE(registeredContainers().empty());
}

// A container that tells how many records the list holds when its last
// reference goes.
class WatchedContainer : public ClassesContainer {
 public:
  WatchedContainer(std::vector<std::pair<std::string, std::size_t>>& log, std::string name)
      : m_log(log), m_name(std::move(name)) {}
  ~WatchedContainer() override { m_log.emplace_back(m_name, registeredContainers().size()); }

 private:
  std::vector<std::pair<std::string, std::size_t>>& m_log;
  std::string m_name;
};

TEST_F(Cleanup, ReleasesTheRecordsFirstRecordedFirstAfterUnregisteringThem) {
  std::vector<std::pair<std::string, std::size_t>> released;
  {
    VxSmartPtr<ClassesContainer> a = vx::make<WatchedContainer>(released, "a");
    VxSmartPtr<ClassesContainer> b = vx::make<WatchedContainer>(released, "b");
    HostAppServices::initContainer(a);
    HostAppServices::initContainer(b);
  }  // the records hold the last references
  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines().size(), 2u * v.removals);
  const std::vector<std::pair<std::string, std::size_t>> expected{{"a", v.recordsLeftWhileReleasing[0]},
                                                                  {"b", v.recordsLeftWhileReleasing[1]}};
  EXPECT_EQ(released, expected);
  EXPECT_TRUE(registeredContainers().empty());
}

// A removal that throws leaves cleanup at once: the extra reference taken
// for the call is given back, every record stays with its own reference,
// the containers after the failing one keep their callbacks, and the next
// cleanup starts again from the first record.
class FailingCleanup : public StartedModule, public ::testing::WithParamInterface<long> {};

TEST_P(FailingCleanup, KeepsEveryRecordForTheNextCleanup) {
  const long failing = GetParam();  // counted from 1 over the whole cleanup
  auto a = vx::make<ClassesContainer>();
  auto b = vx::make<ClassesContainer>();
  HostAppServices::initContainer(a);
  HostAppServices::initContainer(b);
  vx::clearJournal();
  ClassesContainer::failRemoveAfter(failing);
  EXPECT_THROW(HostAppServices::cleanup(), VxError);
  ClassesContainer::failRemoveAfter(0);

  Lines both = expectedRemovals();
  const Lines once = both;
  both.insert(both.end(), once.begin(), once.end());
  EXPECT_EQ(vx::journalLines(), Lines(both.begin(), both.begin() + (failing - 1)));
  ASSERT_EQ(registeredContainers().size(), 2u);
  EXPECT_EQ(registeredContainers().front().get(), a.get());
  EXPECT_EQ(a->refCount(), 2);
  EXPECT_EQ(b->refCount(), 2);
  if (failing <= static_cast<long>(v.removals)) {
    EXPECT_NE(b->fastReader(), nullptr);
    EXPECT_EQ(b->readersFactoryCount(), v.factoryRows);
  }

  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines(), both);
  EXPECT_TRUE(registeredContainers().empty());
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
  EXPECT_EQ(b->readersFactoryCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Removals, FailingCleanup,
                         ::testing::Values(1L, 2L, static_cast<long>(v.removals),
                                           static_cast<long>(v.removals + 2 + v.groups)),
                         [](const ::testing::TestParamInfo<long>& info) {
                           return "AtRemoval" + std::to_string(info.param);
                         });

// uninitApp runs cleanup first: when it throws, neither the base uninitApp
// nor any unload runs.
TEST_F(Cleanup, AFailingCleanupStopsUninitAppBeforeTheBaseAndTheUnloads) {
  auto c = io()->container();
  const int baseUninit = vx::baseUninitAppCalls();
  vx::clearJournal();
  ClassesContainer::failRemoveAfter(3);
  EXPECT_THROW(module->uninitApp(), VxError);
  ClassesContainer::failRemoveAfter(0);
  const Lines removals = expectedRemovals();
  EXPECT_EQ(vx::journalLines(), Lines(removals.begin(), removals.begin() + 2));
  EXPECT_EQ(vx::baseUninitAppCalls(), baseUninit);
  EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), 1);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 1);
  EXPECT_EQ(registeredContainers().size(), 1u);
}

}  // namespace
}  // namespace frametest
