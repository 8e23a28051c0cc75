#include "engine/runwaits.h"

#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// What the run's waits share, guarded by g_stateMutex.
std::mutex g_stateMutex;
RecordsLook g_look = nullptr;  // none before the run names its records, nor after its last look
// Since its last look the run has named its records, or begun to wait on
// someone or something (a box, a page, the folder browser, a program):
// what another process did meanwhile is unjudged, and a look is owed.
bool g_waitedSinceTheLook = false;
bool g_leftRunning = false;  // a process a program of the run left runs: every wait looks
std::vector<CString> g_unsaid;  // the refusals of the looks not said yet, each once
std::unordered_set<std::u16string> g_inUnsaid;

// The looks themselves, one at a time, whatever thread takes one, and the
// thread taking one: a wait that comes up inside a look (a box of its
// own) takes none.
std::mutex g_lookMutex;
std::thread::id g_lookingThread;  // guarded by g_stateMutex

bool ThisThreadLooks() {
  std::lock_guard state(g_stateMutex);
  return g_lookingThread == std::this_thread::get_id();
}

// Keeps a look's refusal to be said, where it was not kept already.
void KeepUnsaid(const Refusal<>& refused) {
  if (!refused.Refused() || refused.Why().IsEmpty()) return;
  if (g_inUnsaid.insert(refused.Why().str()).second) g_unsaid.push_back(refused.Why());
}

// Takes `look`, its refusal kept; the caller holds g_lookMutex.
void Take(RecordsLook look) {
  {
    std::lock_guard state(g_stateMutex);
    g_lookingThread = std::this_thread::get_id();
  }
  struct Looked {
    ~Looked() {
      std::lock_guard state(g_stateMutex);
      g_lookingThread = {};
    }
  } looked;
  const Refusal<> refused = look();
  std::lock_guard state(g_stateMutex);
  KeepUnsaid(refused);
}

// What comes once the look owed is taken: the run waits (a box, a page or
// a program begins, and a look is owed from then on), or goes on.
enum class Then { kTheRunWaits, kTheRunGoesOn };
// Who takes it: a thread of the run, or another, which takes it only while
// none of the run's threads is at work.
enum class Taker { kTheRun, kAnotherThread };

// Takes the look owed, if one is. An exception of the look leaves none
// owed and goes on to the caller.
void TakeOwed(Then then, Taker taker) {
  if (ThisThreadLooks()) return;
  std::lock_guard one(g_lookMutex);
  if (taker == Taker::kAnotherThread && !AllOfTheRunsThreadsWait()) return;
  const bool waits = then == Then::kTheRunWaits;
  RecordsLook look;
  {
    std::lock_guard state(g_stateMutex);
    look = g_look;
    if (!look) return;
    if (!g_waitedSinceTheLook && !g_leftRunning) {
      g_waitedSinceTheLook = waits;
      return;
    }
    g_waitedSinceTheLook = false;
  }
  Take(look);
  std::lock_guard state(g_stateMutex);
  if (g_look) g_waitedSinceTheLook = waits;
}

}  // namespace

void JudgeRecordsBeforeEachWait(RecordsLook look) {
  std::lock_guard state(g_stateMutex);
  g_look = look;
  g_waitedSinceTheLook = look != nullptr;
}

void EndJudgingRecordsBeforeWaits() {
  std::lock_guard state(g_stateMutex);
  g_look = nullptr;
  g_waitedSinceTheLook = false;
}

void TheRunWaits() { TakeOwed(Then::kTheRunWaits, Taker::kTheRun); }

void TheRunStartsAProgram() { TakeOwed(Then::kTheRunWaits, Taker::kTheRun); }

void AProgramOfTheRunEnded() {
  // Owed whatever another thread's wait took while the program ran.
  {
    std::lock_guard state(g_stateMutex);
    if (g_look) g_waitedSinceTheLook = true;
  }
  TakeOwed(Then::kTheRunGoesOn, Taker::kTheRun);
}

void TakeTheLookOwed() { TakeOwed(Then::kTheRunGoesOn, Taker::kTheRun); }

void ProcessesTheRunsProgramsLeftRun(bool running) {
  std::lock_guard state(g_stateMutex);
  g_leftRunning = running;
}

void AProcessAProgramLeftEnded() {
  {
    std::lock_guard state(g_stateMutex);
    if (!g_look) return;
    g_waitedSinceTheLook = true;
  }
  // Where a thread of the run is at work, the look stays owed: that thread
  // takes it at its next program or wait.
  TakeOwed(Then::kTheRunGoesOn, Taker::kAnotherThread);
}

void ApartFromTheLooks(void (*step)()) {
  if (ThisThreadLooks()) return step();
  std::lock_guard one(g_lookMutex);
  step();
}

CString JudgeRecordsAtTheEnd(RecordsLook look) {
  EndJudgingRecordsBeforeWaits();
  if (look) {
    std::lock_guard one(g_lookMutex);
    Take(look);
  }
  return WhatTheLooksRefused();
}

CString WhatTheLooksRefused() {
  std::lock_guard state(g_stateMutex);
  CString said;
  for (const CString& refused : g_unsaid) said += (said.IsEmpty() ? CString() : CString(u"; ")) + refused;
  g_unsaid.clear();
  g_inUnsaid.clear();
  return said;
}

void runwaits_test::Reset() {
  {
    std::lock_guard state(g_stateMutex);
    g_look = nullptr;
    g_waitedSinceTheLook = false;
    g_leftRunning = false;
    g_unsaid.clear();
    g_inUnsaid.clear();
  }
  runthreads_test::Reset();
}
