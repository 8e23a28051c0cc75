// The run's waits and the looks they take while a process a program of the
// run left runs on: every wait looks at its start, and the end of such a
// process is judged at once where no thread of the run is at work, else by
// the thread at work at its next wait.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/runwaits.h"

namespace {

std::atomic<int> g_looks{0};
Refusal<> CountedLook() {
  ++g_looks;
  return {};
}

class RunWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    runwaits_test::Reset();
    JudgeRecordsBeforeEachWait(&CountedLook);
    NoLookOwed();
  }
  void TearDown() override { runwaits_test::Reset(); }
  // Right after a program's end, whose look leaves none owed.
  static void NoLookOwed() {
    AProgramOfTheRunEnded();
    g_looks = 0;
  }
};

TEST_F(RunWaits, EveryWaitLooksWhileAProcessAProgramLeftRuns) {
  { const TheRunWaitsOnItsUser box; }
  EXPECT_EQ(g_looks, 0) << "a wait looked with no look owed";
  ProcessesTheRunsProgramsLeftRun(true);
  for (int wait = 0; wait < 2; ++wait) {
    NoLookOwed();
    { const TheRunWaitsOnItsUser box; }
    EXPECT_EQ(g_looks, 1) << "a wait did not look while a left process runs";
  }
  ProcessesTheRunsProgramsLeftRun(false);
  NoLookOwed();
  { const TheRunWaitsOnItsUser box; }
  EXPECT_EQ(g_looks, 0);
}

TEST_F(RunWaits, TheEndOfALeftProcessIsJudgedAtOnceOnlyWhileNoThreadOfTheRunWorks) {
  // The run's thread at work: the look is left to it, at its next wait.
  std::thread([] { AProcessAProgramLeftEnded(); }).join();
  EXPECT_EQ(g_looks, 0);
  { const TheRunWaitsOnItsUser box; }
  EXPECT_EQ(g_looks, 1);
  // Waiting on its user, or on a program: taken at once, by the thread
  // that was told.
  NoLookOwed();
  {
    const TheRunWaitsOnItsUser page;
    std::thread([] { AProcessAProgramLeftEnded(); }).join();
    EXPECT_EQ(g_looks, 1);
  }
  NoLookOwed();
  {
    const AProgramOfTheRunRuns program;
    std::thread([] { AProcessAProgramLeftEnded(); }).join();
    EXPECT_EQ(g_looks, 1);
  }
  // None once the run's last look is being taken.
  NoLookOwed();
  EndJudgingRecordsBeforeWaits();
  {
    const TheRunWaitsOnItsUser box;
    std::thread([] { AProcessAProgramLeftEnded(); }).join();
  }
  EXPECT_EQ(g_looks, 0);
}

}  // namespace
