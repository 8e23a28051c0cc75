// What the module puts into a container and takes out again, call by call.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "tables.h"
#include "vx/module.h"

namespace frame18 {
namespace {

using Lines = std::vector<std::string>;

// Only the first match counts, so for a class index with several hooks this is the place of its
// first one; -1 means no such line.
long position(const Lines& lines, const std::string& what) {
  auto it = std::find(lines.begin(), lines.end(), what);
  return it == lines.end() ? -1 : it - lines.begin();
}

// 728 + 91 + 6 = 825 groups, each with one to three hooks, and 728 + 2 * 91 + 3 * 6 = 928 hooks.
TEST(FrameTables, HoldTheCountsOfTheRegistration) {
  const Tables& t = tables();
  EXPECT_EQ(t.groups.size(), 825u);
  EXPECT_EQ(t.factoryRows.size(), 2702u);
  std::size_t hooks = 0, byCount[4] = {};
  for (const Group& g : t.groups) {
    hooks += g.hooks.size();
    ++byCount[g.hooks.size()];
  }
  EXPECT_EQ(hooks, 928u);
  EXPECT_EQ(byCount[1], 728u);
  EXPECT_EQ(byCount[2], 91u);
  EXPECT_EQ(byCount[3], 6u);
  EXPECT_EQ(t.factoryRows.front(), 17u);
  EXPECT_EQ(t.factoryRows.back(), 4035u);
  EXPECT_EQ(t.callbacks.size(), 38u);
}

using Registration = StartedModule;

// Starting the module only loads its two dependencies; the adds wait until a container is asked
// for.
TEST_F(Registration, InitAppLoadsTheClassModuleThenTheSharedReaders) {
  EXPECT_EQ(vx::journalLines(), (Lines{"loadDependency KX_Format2018Classes", "loadDependency KX_FormatCommonReaders"}));
  EXPECT_EQ(vx::dependencyLoadCount("KX_Format2018Classes"), 1);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 1);
}

TEST_F(Registration, ContainerAddsTheFastReaderTheHooksThenTheFactoriesInTableOrder) {
  auto c = io()->container();
  const Lines adds = journalSince(loadLines);
  // 1 fast reader + 928 hooks + 2702 factories = 3631 adds.
  EXPECT_EQ(adds.size(), 3631u);
  EXPECT_EQ(adds, expectedAdds());

  // Landmarks: hooks are numbered from the first hook, factories follow the last.
  const Lines hooks(adds.begin() + 1, adds.begin() + 929);
  EXPECT_EQ(hooks.front(), "addComposeForLoad 91");
  EXPECT_EQ(hooks[1], "addComposeForLoad 94");
  EXPECT_EQ(hooks[2], "addComposeForLoad 94");
  // n counts hooks from 1, so hook 217 is hooks[216]. The three hooks of 961 take three
  // neighbouring places.
  for (int n : {217, 218, 219}) EXPECT_EQ(hooks[n - 1], "addComposeForLoad 961") << n;
  EXPECT_EQ(hooks.back(), "addComposeForLoad 3935");
  // The hooks do not run in numeric order: 1793 comes before 1788, and 1005 stands between 944 and
  // 945. Sorting them by class index would break this sequence.
  EXPECT_LT(position(hooks, "addComposeForLoad 1793"), position(hooks, "addComposeForLoad 1788"));
  EXPECT_LT(position(hooks, "addComposeForLoad 944"), position(hooks, "addComposeForLoad 1005"));
  EXPECT_LT(position(hooks, "addComposeForLoad 1005"), position(hooks, "addComposeForLoad 945"));
  EXPECT_EQ(adds[929], "addReadersFactory 17");
  EXPECT_EQ(position(adds, "addReadersFactory 1000"), position(adds, "addReadersFactory 999") + 1);
  // 2000 has no factory, so 2001 comes directly after 1999.
  EXPECT_EQ(position(adds, "addReadersFactory 2001"), position(adds, "addReadersFactory 1999") + 1);
  EXPECT_EQ(position(adds, "addReadersFactory 3000"), position(adds, "addReadersFactory 2999") + 1);
  EXPECT_EQ(adds.back(), "addReadersFactory 4035");
}

TEST_F(Registration, TheContainerAnswersExactlyTheTableIndices) {
  auto c = io()->container();
  EXPECT_NE(c->fastReader(), nullptr);
  EXPECT_EQ(c->readersFactoryCount(), 2702u);
  EXPECT_EQ(c->composeForLoadCount(), 928u);
  for (unsigned index : tables().factoryRows) EXPECT_NE(c->readersFactory(index), nullptr) << index;
  // 16 lies just below the first row, 4034 and 4036 on either side of the last. 723 has no factory
  // although the removal sequence names it.
  for (unsigned index : {0u, 16u, 25u, 29u, 30u, 31u, 306u, 718u, 721u, 722u, 723u, 724u, 1007u, 2000u, 2152u,
                         3063u, 3837u, 4034u, 4036u})
    EXPECT_EQ(c->readersFactory(index), nullptr) << index;
  EXPECT_EQ(c->composeForLoad(145).size(), 3u);
  // 306 has a hook but no factory; 17 below is the reverse case.
  EXPECT_EQ(c->composeForLoad(306).size(), 1u);
  EXPECT_EQ(c->composeForLoad(1898).size(), 1u);
  EXPECT_EQ(c->composeForLoad(17).size(), 0u);
}

// A factory can be registered although no reader stands behind it. Calling it must throw a VxError
// that names the class index, for example "format-2018 class index 670: no reader yet".
TEST_F(Registration, AFactoryWithoutItsReaderNamesItsClassIndex) {
  auto c = io()->container();
  vx::ReadingSession session(c.get());
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // Rows whose host reader the stand-in does not provide.
  for (unsigned index : {670u, 1232u}) {
    // A fresh stream for each index, so that the offset check below starts from 0 each time.
    VxStreamBuf stream(bytes);
    try {
      (*c->readersFactory(index))(session.context(), &stream);
      // ADD_FAILURE does not leave the test body as FAIL would, so the second index is still
      // tried.
      ADD_FAILURE() << index << " read a record";
    } catch (const VxError& e) {
      EXPECT_EQ(std::string(e.what()), "format-2018 class index " + std::to_string(index) + ": no reader yet");
    }
    // The error has to come before any byte is consumed, although three were there to read.
    EXPECT_EQ(stream.offset(), 0u);
  }
}

TEST_F(Registration, SharedReadersRegisterAfterTheModuleAndOnlyThroughContainer) {
  // Taken as a baseline, because the counter may have been raised by tests that ran earlier in
  // this process.
  const int shared = vx::sharedReadersInitCalls();
  auto c = io()->container();
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared + 1);

  vx::clearJournal();
  // Goes past container(), so the module's adds and the record are made again while the shared
  // readers are left alone.
  io()->initContainer(c);
  EXPECT_EQ(vx::journalLines(), expectedAdds());
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared + 1);
  EXPECT_EQ(registeredContainers().size(), 2u);
}

TEST_F(Registration, ContainerHandsOverTheClassModulesReference) {
  auto held = VxBm::Format::version2018::Internals::HostAppServices::container();
  // held is already part of this count, which leaves only what container() itself adds.
  const int before = held->refCount();
  auto c = io()->container();
  EXPECT_EQ(c.get(), held.get());
  EXPECT_EQ(held->refCount(), before + 2);  // the result and the recorded entry
}

TEST_F(Registration, UninitAppRemovesEverythingThenUnloadsInLoadOrder) {
  // c outlives stop(), which makes it possible to see that the container was emptied and not just
  // released.
  auto c = io()->container();
  vx::clearJournal();
  stop();
  Lines expected = expectedRemovals();
  // The dependencies are unloaded only after the last removal, first loaded first.
  expected.push_back("unloadDependency KX_Format2018Classes");
  expected.push_back("unloadDependency KX_FormatCommonReaders");
  const Lines lines = vx::journalLines();
  EXPECT_EQ(lines, expected);
  // 1 fast reader + 825 groups + 2703 factory removals = 3529, plus the two unloads. The slices
  // below would run past the end of a shorter list, so a wrong size ends the test here.
  ASSERT_EQ(lines.size(), 3529u + 2);

  const Lines compose(lines.begin() + 1, lines.begin() + 826);
  const Lines head{"removeComposeForLoad 91",  "removeComposeForLoad 94",  "removeComposeForLoad 97",
                   "removeComposeForLoad 101", "removeComposeForLoad 117", "removeComposeForLoad 118",
                   "removeComposeForLoad 145", "removeComposeForLoad 155", "removeComposeForLoad 165",
                   "removeComposeForLoad 167"};
  EXPECT_EQ(Lines(compose.begin(), compose.begin() + 10), head);
  const Lines tail{"removeComposeForLoad 3922", "removeComposeForLoad 3923", "removeComposeForLoad 3924",
                   "removeComposeForLoad 3933", "removeComposeForLoad 3935"};
  EXPECT_EQ(Lines(compose.end() - 5, compose.end()), tail);
  // 145 was added three times, once per hook, but a single call removes its whole group.
  EXPECT_EQ(std::count(compose.begin(), compose.end(), "removeComposeForLoad 145"), 1);

  // The factory removals start at index 826 with 17, and 826 + 474 = 1300. 723 is the one removal
  // without an add, which makes 2703 removals for 2702 factories.
  EXPECT_EQ(position(lines, "removeReadersFactory 723"), 1300);  // 1301st removal
  EXPECT_EQ(position(lines, "removeReadersFactory 723") - position(lines, "removeReadersFactory 17"), 474);
  // Class indices with a hook only: they appear in the hook part of the removals and not in the
  // factory part.
  for (unsigned index : {306u, 1007u, 2152u, 3063u, 3837u}) {
    EXPECT_NE(position(lines, line("removeComposeForLoad", index)), -1) << index;
    EXPECT_EQ(position(lines, line("removeReadersFactory", index)), -1) << index;
  }

  EXPECT_EQ(c->fastReader(), nullptr);
  EXPECT_EQ(c->readersFactoryCount(), 0u);
  EXPECT_EQ(c->composeForLoadCount(), 0u);
  EXPECT_TRUE(registeredContainers().empty());
  EXPECT_EQ(vx::dependencyLoadCount("KX_Format2018Classes"), 0);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 0);
}

// Registration is not idempotent: two container() calls give the same container two sets of
// entries and two records.
TEST_F(Registration, EveryContainerCallRegistersAgainAndIsUnregisteredAgain) {
  auto c = io()->container();
  auto again = io()->container();
  EXPECT_EQ(again.get(), c.get());
  EXPECT_EQ(journalSince(loadLines).size(), 2u * 3631);
  EXPECT_EQ(registeredContainers().size(), 2u);
  EXPECT_EQ(c->readersFactoryCount(), 2u * 2702);
  // Three hooks, registered twice.
  EXPECT_EQ(c->composeForLoad(961).size(), 6u);

  // Gives up the second handle first, so that the drop of 2 at the end can come only from the
  // records.
  again.reset();
  const int before = c->refCount();
  vx::clearJournal();
  HostAppServices::cleanup();
  Lines expected = expectedRemovals();
  const Lines once = expected;
  // Two records mean two complete removal sequences in a row, not one merged pass.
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

// Recording comes before adding, so each case leaves exactly one record, even when add 1 throws.
// container() lets its own reference go when the exception passes through it.
TEST_P(FailingRegistration, KeepsWhatWasAddedAndTheRecordButNotItsReference) {
  const FailAt at = GetParam();
  auto held = VxBm::Format::version2018::Internals::HostAppServices::container();
  const int before = held->refCount();
  const int shared = vx::sharedReadersInitCalls();
  ClassesContainer::failAddAfter(at.addNumber);
  EXPECT_THROW(io()->container(), VxError);
  // Switched off at once, because the static setting would otherwise outlast this test.
  ClassesContainer::failAddAfter(0);

  EXPECT_EQ(held->fastReader() != nullptr, at.fastReader);
  EXPECT_EQ(held->composeForLoadCount(), at.hooks);
  EXPECT_EQ(held->readersFactoryCount(), at.factories);
  // With no factory added there is no last row to look up, and index -1 would wrap around.
  if (at.factories > 0) {
    EXPECT_NE(held->readersFactory(tables().factoryRows[at.factories - 1]), nullptr);
  }
  if (at.factories < tables().factoryRows.size()) {
    EXPECT_EQ(held->readersFactory(tables().factoryRows[at.factories]), nullptr);
  }
  EXPECT_EQ(registeredContainers().size(), 1u);
  EXPECT_EQ(held->refCount(), before + 1);  // the record's; container() gave its own up
  // Unchanged, because the shared readers' turn comes only after the module's last add.
  EXPECT_EQ(vx::sharedReadersInitCalls(), shared);

  vx::clearJournal();
  HostAppServices::cleanup();
  // Cleanup does not track how far registration got; it runs the full sequence, and removing an
  // entry that was not added is accepted.
  EXPECT_EQ(vx::journalLines(), expectedRemovals());
  EXPECT_EQ(held->fastReader(), nullptr);
  EXPECT_EQ(held->composeForLoadCount(), 0u);
  EXPECT_EQ(held->readersFactoryCount(), 0u);
  EXPECT_EQ(held->refCount(), before);
}

// A throw at add 500 leaves adds 1 to 499: the fast reader and 498 hooks. Add 1029 is the 100th
// factory, so 99 remain; add 3631 is the last, so 2701 remain.
INSTANTIATE_TEST_SUITE_P(Adds, FailingRegistration,
                         ::testing::Values(FailAt{1, 0, 0, false}, FailAt{2, 0, 0, true},
                                           FailAt{500, 498, 0, true}, FailAt{1 + 928 + 100, 928, 99, true},
                                           FailAt{3631, 928, 2701, true}));

using Cleanup = StartedModule;

// Both calls find an empty record list, so nothing follows the two load lines in the journal.
TEST_F(Cleanup, WithNothingRecordedRemovesNothing) {
  HostAppServices::cleanup();
  HostAppServices::cleanup();
  EXPECT_EQ(journalSince(loadLines), Lines{});
}

// The first cleanup also empties the record list; otherwise the second would repeat the whole
// removal sequence.
TEST_F(Cleanup, ASecondCleanupRemovesNothing) {
  auto c = io()->container();
  HostAppServices::cleanup();
  vx::clearJournal();
  HostAppServices::cleanup();
  EXPECT_EQ(vx::journalLines(), Lines{});
}

// The sequence comes from the tables, not from the container's contents, so an empty container
// gets every removal call as well.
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
  // Repeated containers are kept as separate records in call order: a, b, a. That gives a two
  // references beyond the test's own and b one.
  ASSERT_EQ(registeredContainers().size(), 3u);
  EXPECT_EQ(registeredContainers().front().get(), a.get());
  EXPECT_EQ(a->refCount(), 3);
  EXPECT_EQ(b->refCount(), 2);
  EXPECT_EQ(a->readersFactoryCount(), 2u * 2702);

  vx::clearJournal();
  HostAppServices::cleanup();
  // One sequence of 3529 removals for each of the three records, 10587 lines in all.
  EXPECT_EQ(vx::journalLines().size(), 3u * 3529);
  EXPECT_EQ(a->readersFactoryCount(), 0u);
  EXPECT_EQ(b->readersFactoryCount(), 0u);
  EXPECT_EQ(a->composeForLoadCount(), 0u);
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
  EXPECT_TRUE(registeredContainers().empty());
}

}  // namespace
}  // namespace frame18
