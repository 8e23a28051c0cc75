// What the module puts into a container and takes out again, call by call.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "tables.h"
#include "vx/module.h"

namespace frame11 {
namespace {

using Lines = std::vector<std::string>;

// Gives the index of the first match, or -1. In checks of the form position(b) == position(a) + 1,
// two absent lines compare -1 with 0, so they fail instead of agreeing by accident.
long position(const Lines& lines, const std::string& what) {
  auto it = std::find(lines.begin(), lines.end(), what);
  return it == lines.end() ? -1 : it - lines.begin();
}

// The counts tie together: 572 + 69 + 5 = 646 groups, so no group is without hooks, and 572 + 2 *
// 69 + 3 * 5 = 725 hooks. The sizes expected in the later tests are built from these numbers.
TEST(FrameTables, HoldTheCountsOfTheRegistration) {
  const Tables& t = tables();
  EXPECT_EQ(t.groups.size(), 646u);
  EXPECT_EQ(t.factoryRows.size(), 1948u);
  std::size_t hooks = 0, byCount[4] = {};
  for (const Group& g : t.groups) {
    hooks += g.hooks.size();
    ++byCount[g.hooks.size()];
  }
  EXPECT_EQ(hooks, 725u);
  EXPECT_EQ(byCount[1], 572u);
  EXPECT_EQ(byCount[2], 69u);
  EXPECT_EQ(byCount[3], 5u);
  EXPECT_EQ(t.factoryRows.front(), 16u);
  EXPECT_EQ(t.factoryRows.back(), 2864u);
  EXPECT_EQ(t.callbacks.size(), 42u);
}

using Registration = StartedModule;

// The fixture has started the module but no container has been asked for yet, so the journal holds
// just the two loads.
TEST_F(Registration, InitAppLoadsTheClassModuleThenTheSharedReaders) {
  EXPECT_EQ(vx::journalLines(), (Lines{"loadDependency KX_Format2011Classes", "loadDependency KX_FormatCommonReaders"}));
  EXPECT_EQ(vx::dependencyLoadCount("KX_Format2011Classes"), 1);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 1);
}

TEST_F(Registration, ContainerAddsTheFastReaderTheHooksThenTheFactoriesInTableOrder) {
  auto c = io()->container();
  const Lines adds = journalSince(loadLines);
  // 1 fast reader + 725 hooks + 1948 factories = 2674 adds.
  EXPECT_EQ(adds.size(), 2674u);
  EXPECT_EQ(adds, expectedAdds());

  // Landmarks: hooks are numbered from the first hook, factories follow the last.
  EXPECT_EQ(adds.front(), "addFastReader");
  // The hooks take adds[1] to adds[725]; the end offset 726 is also the index of the first
  // factory.
  const Lines hooks(adds.begin() + 1, adds.begin() + 726);
  EXPECT_EQ(hooks.front(), "addComposeForLoad 102");
  // Class index 105 has two hooks. Each is an add of its own, and the two stand side by side.
  EXPECT_EQ(hooks[1], "addComposeForLoad 105");
  EXPECT_EQ(hooks[2], "addComposeForLoad 105");
  EXPECT_EQ(hooks.back(), "addComposeForLoad 2824");
  // The document (27) stands where its name ADocument sorts.
  EXPECT_EQ(position(hooks, "addComposeForLoad 27"), position(hooks, "addComposeForLoad 124") + 1);
  EXPECT_EQ(position(hooks, "addComposeForLoad 136"), position(hooks, "addComposeForLoad 27") + 1);
  const long schedule = position(hooks, "addComposeForLoad 741");
  // The three hooks of 741 are adjacent too: they fill schedule to schedule + 2, and 742 comes
  // directly after them.
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "addComposeForLoad 741"), 3);
  EXPECT_EQ(hooks[schedule + 2], "addComposeForLoad 741");
  EXPECT_EQ(hooks[schedule + 3], "addComposeForLoad 742");
  EXPECT_EQ(adds[726], "addReadersFactory 16");
  EXPECT_EQ(position(adds, "addReadersFactory 1569"), position(adds, "addReadersFactory 1568") + 1);
  // Among the factories 27 follows 26 by number, unlike its hook, which stands between those of
  // 124 and 136.
  EXPECT_EQ(position(adds, "addReadersFactory 27"), position(adds, "addReadersFactory 26") + 1);
  EXPECT_EQ(adds.back(), "addReadersFactory 2864");
}

TEST_F(Registration, TheContainerAnswersExactlyTheTableIndices) {
  auto c = io()->container();
  EXPECT_NE(c->fastReader(), nullptr);
  EXPECT_EQ(c->readersFactoryCount(), 1948u);
  EXPECT_EQ(c->composeForLoadCount(), 725u);
  for (unsigned index : tables().factoryRows) EXPECT_NE(c->readersFactory(index), nullptr) << index;
  // 15 lies just below the first row, 2863 and 2865 on either side of the last. 176 and 2205 have
  // no factory either, although the removal sequence names both.
  for (unsigned index : {0u, 15u, 24u, 28u, 176u, 445u, 2205u, 2863u, 2865u})
    EXPECT_EQ(c->readersFactory(index), nullptr) << index;
  // Hooks without a readers factory of this module.
  for (unsigned index : {220u, 223u, 518u, 610u, 769u, 896u, 904u, 906u, 1074u, 1367u, 1426u, 1540u, 1676u, 2742u, 2761u}) {
    EXPECT_EQ(c->readersFactory(index), nullptr) << index;
    EXPECT_EQ(c->composeForLoad(index).size(), 1u) << index;
  }
  // Pairs of class index and hook count. 16 has a factory but no hook and 27 has both, so neither
  // table can be derived from the other.
  for (auto [index, hooks] : {std::pair{741u, 3u}, {715u, 3u}, {2510u, 3u}, {1110u, 2u}, {1111u, 2u}, {27u, 1u},
                              {102u, 1u}, {16u, 0u}})
    EXPECT_EQ(c->composeForLoad(index).size(), hooks) << index;
}

TEST_F(Registration, SharedReadersRegisterAfterTheModuleAndOnlyThroughContainer) {
  // The counter can already stand above zero from earlier tests in the same process, so only its
  // growth is compared.
  const int shared = vx::sharedReadersInitCalls();
  auto c = io()->container();
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared + 1);

  vx::clearJournal();
  // A direct initContainer repeats all the module's own adds and records the container a second
  // time, but leaves out the shared readers, which container() brings in.
  io()->initContainer(c);
  EXPECT_EQ(vx::journalLines(), expectedAdds());
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared + 1);
  EXPECT_EQ(registeredContainers().size(), 2u);
}

TEST_F(Registration, ContainerHandsOverTheClassModulesReference) {
  auto held = VxBm::Format::version2011::Internals::HostAppServices::container();
  // This count already includes held, so the growth checked below comes from the container() call
  // alone.
  const int before = held->refCount();
  auto c = io()->container();
  EXPECT_EQ(c.get(), held.get());
  EXPECT_EQ(held->refCount(), before + 2);  // the result and the recorded entry
}

TEST_F(Registration, UninitAppRemovesEverythingThenUnloadsInLoadOrder) {
  // Holding c keeps the container alive past stop(), so that its emptied state can still be
  // checked at the end.
  auto c = io()->container();
  vx::clearJournal();
  stop();
  Lines expected = expectedRemovals();
  // The removals must come before the unloads, and the unloads follow the load order, not its
  // reverse.
  expected.push_back("unloadDependency KX_Format2011Classes");
  expected.push_back("unloadDependency KX_FormatCommonReaders");
  const Lines lines = vx::journalLines();
  EXPECT_EQ(lines, expected);
  // 1 fast reader + 646 groups + 1950 factory removals = 2597, plus the two unloads. It is an
  // ASSERT because the iterators and fixed indices below need the full length.
  ASSERT_EQ(lines.size(), 2597u + 2);

  EXPECT_EQ(lines.front(), "removeFastReader");
  // Hooks are removed with one call per group, however many the group has, hence 646 lines for 725
  // hooks.
  const Lines compose(lines.begin() + 1, lines.begin() + 647);
  const Lines head{"removeComposeForLoad 102", "removeComposeForLoad 105", "removeComposeForLoad 108",
                   "removeComposeForLoad 112", "removeComposeForLoad 113", "removeComposeForLoad 123",
                   "removeComposeForLoad 124", "removeComposeForLoad 27",  "removeComposeForLoad 136",
                   "removeComposeForLoad 143"};
  EXPECT_EQ(Lines(compose.begin(), compose.begin() + 10), head);
  const Lines tail{"removeComposeForLoad 2816", "removeComposeForLoad 2817", "removeComposeForLoad 2818",
                   "removeComposeForLoad 2822", "removeComposeForLoad 2824"};
  EXPECT_EQ(Lines(compose.end() - 5, compose.end()), tail);
  for (unsigned index : {741u, 715u, 1110u, 2510u})
    EXPECT_EQ(std::count(compose.begin(), compose.end(), line("removeComposeForLoad", index)), 1) << index;

  EXPECT_EQ(lines[647], "removeReadersFactory 16");
  // The factory part has 1950 removals for 1948 adds: 176 and 2205 are removed without having been
  // added.
  EXPECT_EQ(position(lines, "removeReadersFactory 176"), 733);
  EXPECT_EQ(position(lines, "removeReadersFactory 2205"), 2141);
  EXPECT_EQ(lines[2596], "removeReadersFactory 2864");
  // These indices have a hook but no factory, and the factory part passes over them.
  for (unsigned index : {220u, 1367u, 2761u}) {
    EXPECT_NE(position(lines, line("removeComposeForLoad", index)), -1) << index;
    EXPECT_EQ(position(lines, line("removeReadersFactory", index)), -1) << index;
  }

  EXPECT_EQ(c->fastReader(), nullptr);
  EXPECT_EQ(c->readersFactoryCount(), 0u);
  EXPECT_EQ(c->composeForLoadCount(), 0u);
  EXPECT_TRUE(registeredContainers().empty());
  EXPECT_EQ(vx::dependencyLoadCount("KX_Format2011Classes"), 0);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 0);
}

// Nothing checks whether the container is already registered: a second container() call doubles
// every entry and adds a second record.
TEST_F(Registration, EveryContainerCallRegistersAgainAndIsUnregisteredAgain) {
  auto c = io()->container();
  auto again = io()->container();
  EXPECT_EQ(again.get(), c.get());
  EXPECT_EQ(journalSince(loadLines).size(), 2u * 2674);
  EXPECT_EQ(registeredContainers().size(), 2u);
  // The count is of registrations, not of distinct class indices.
  EXPECT_EQ(c->readersFactoryCount(), 2u * 1948);
  EXPECT_EQ(c->composeForLoad(741).size(), 6u);

  // Dropped before the count is read, so that the difference at the end covers the two records
  // only.
  again.reset();
  const int before = c->refCount();
  vx::clearJournal();
  HostAppServices::cleanup();
  Lines expected = expectedRemovals();
  const Lines once = expected;
  // Cleanup runs the full removal sequence once per record, one after the other, even when both
  // records name the same container.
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
  // False only when the very first add throws, since the fast reader is added first.
  bool fastReader;
};

class FailingRegistration : public StartedModule, public ::testing::WithParamInterface<FailAt> {};

// The container is recorded before its first add, so even a failure at add 1 leaves one record.
// That record is what lets cleanup() undo a partial registration.
TEST_P(FailingRegistration, KeepsWhatWasAddedAndTheRecordButNotItsReference) {
  const FailAt at = GetParam();
  auto held = VxBm::Format::version2011::Internals::HostAppServices::container();
  const int before = held->refCount();
  const int shared = vx::sharedReadersInitCalls();
  ClassesContainer::failAddAfter(at.addNumber);
  EXPECT_THROW(io()->container(), VxError);
  // The setting is static, so it is put back before anything else can add to a container.
  ClassesContainer::failAddAfter(0);

  EXPECT_EQ(held->fastReader() != nullptr, at.fastReader);
  EXPECT_EQ(held->composeForLoadCount(), at.hooks);
  EXPECT_EQ(held->readersFactoryCount(), at.factories);
  if (at.factories > 0) {
    // Checks both sides of the break: with 99 factories added, row 98 must answer and row 99 must
    // not.
    EXPECT_NE(held->readersFactory(tables().factoryRows[at.factories - 1]), nullptr);
  }
  if (at.factories < tables().factoryRows.size()) {
    EXPECT_EQ(held->readersFactory(tables().factoryRows[at.factories]), nullptr);
  }
  EXPECT_EQ(registeredContainers().size(), 1u);
  EXPECT_EQ(held->refCount(), before + 1);  // the record's; container() gave its own up
  // The shared readers come after the module's own adds, so a throw among those keeps them from
  // being reached.
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared);

  vx::clearJournal();
  HostAppServices::cleanup();
  // The removals do not depend on how far the adds got: the whole sequence runs, including entries
  // that were not added.
  EXPECT_EQ(vx::journalLines(), expectedRemovals());
  EXPECT_EQ(held->fastReader(), nullptr);
  EXPECT_EQ(held->composeForLoadCount(), 0u);
  EXPECT_EQ(held->readersFactoryCount(), 0u);
  EXPECT_EQ(held->refCount(), before);
}

// Add 1 is the fast reader, so a throw at add 500 leaves 498 hooks (adds 2 to 499). Add 826 is the
// 100th factory and leaves 99; add 2674 is the last factory and leaves 1947.
INSTANTIATE_TEST_SUITE_P(Adds, FailingRegistration,
                         ::testing::Values(FailAt{1, 0, 0, false}, FailAt{2, 0, 0, true},
                                           FailAt{500, 498, 0, true}, FailAt{1 + 725 + 100, 725, 99, true},
                                           FailAt{2674, 725, 1947, true}));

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

// uninitContainer needs no record and works on an empty container. It makes no record itself and
// keeps no reference, so the count stays at 1.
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
  // One reference of the test's own plus one per record: a is recorded twice, b once.
  EXPECT_EQ(a->refCount(), 3);
  EXPECT_EQ(b->refCount(), 2);
  EXPECT_EQ(a->readersFactoryCount(), 2u * 1948);

  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines().size(), 3u * 2597);
  EXPECT_EQ(a->readersFactoryCount(), 0u);
  EXPECT_EQ(b->readersFactoryCount(), 0u);
  EXPECT_EQ(a->composeForLoadCount(), 0u);
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
  EXPECT_TRUE(registeredContainers().empty());
}

}  // namespace
}  // namespace frame11
