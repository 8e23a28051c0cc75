// The run's waits and the looks they take while a process a program of the
// run left runs on: every wait looks at its start, and the end of such a
// process is judged at once where no thread of the run is at work, else by
// the thread at work at its next wait.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/runwaits.h"
#include "support/within_a_minute.h"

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

// The run's last look is one look among the others: it waits for one
// another thread takes as a left process ends, and never runs beside it.
std::atomic<bool> g_inTheLeftLook{false};
std::atomic<bool> g_lastLookStarted{false};
std::atomic<bool> g_overlapped{false};
Refusal<> LeftLook() {
  g_inTheLeftLook = true;
  // Until the last look begins, where it could (a second at the most: the
  // last look waits for this one, and then this one never sees it begin).
  for (int i = 0; i < 100 && !g_lastLookStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  g_inTheLeftLook = false;
  return {};
}
Refusal<> LastLook() {
  g_lastLookStarted = true;
  g_overlapped = g_overlapped || g_inTheLeftLook;
  return {};
}

TEST_F(RunWaits, TheLastLookWaitsForALookUnderWay) {
  const TheRunWaitsOnItsUser page;
  JudgeRecordsBeforeEachWait(&LeftLook);
  std::thread left([] { AProcessAProgramLeftEnded(); });
  const bool looking = vxtest::WithinAMinute([] { return g_inTheLeftLook.load(); });
  EXPECT_TRUE(looking) << "no look was taken as the process ended";
  if (looking) (void)JudgeRecordsAtTheEnd(&LastLook);
  left.join();
  EXPECT_TRUE(g_lastLookStarted);
  EXPECT_FALSE(g_overlapped) << "the last look ran beside another";
}

}  // namespace
