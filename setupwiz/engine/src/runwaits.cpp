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
// The threads of the run at work, not waiting on their user or on a
// program: its first thread, which lends its count to the install job's
// thread while the progress page waits on that job.
int g_working = 1;
std::vector<CString> g_unsaid;  // the refusals of the looks not said yet, each once
std::unordered_set<std::u16string> g_inUnsaid;

// The looks themselves, one at a time, whatever thread takes one, and the
// thread taking one: a wait that comes up inside a look (a box of its
// own) takes none.
std::mutex g_lookMutex;
std::thread::id g_lookingThread;  // guarded by g_stateMutex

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

// Takes the look owed, if one is; once it is taken the run waits again
// (a wait or a program begins) where `waitsAfter` is set. An exception of
// the look leaves none owed and goes on to the caller.
// Asked from outside the run's threads (`onlyWhileAllWait`), it is taken
// only while none of them is at work: each waits for this look to end
// before it goes back to work.
void TakeTheLookOwedThen(bool waitsAfter, bool onlyWhileAllWait = false) {
  {
    std::lock_guard state(g_stateMutex);
    if (g_lookingThread == std::this_thread::get_id()) return;
  }
  std::lock_guard one(g_lookMutex);
  RecordsLook look;
  {
    std::lock_guard state(g_stateMutex);
    look = g_look;
    if (!look) return;
    if (onlyWhileAllWait && g_working > 0) return;
    if (!g_waitedSinceTheLook && !g_leftRunning) {
      g_waitedSinceTheLook = waitsAfter;
      return;
    }
    g_waitedSinceTheLook = false;
  }
  Take(look);
  std::lock_guard state(g_stateMutex);
  if (g_look) g_waitedSinceTheLook = waitsAfter;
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

void TheRunWaits() { TakeTheLookOwedThen(true); }

void TheRunStartsAProgram() { TakeTheLookOwedThen(true); }

void AProgramOfTheRunEnded() {
  // Owed whatever another thread's wait took while the program ran.
  {
    std::lock_guard state(g_stateMutex);
    if (g_look) g_waitedSinceTheLook = true;
  }
  TakeTheLookOwedThen(false);
}

void TakeTheLookOwed() { TakeTheLookOwedThen(false); }

void ProcessesTheRunsProgramsLeftRun(bool running) {
  std::lock_guard state(g_stateMutex);
  g_leftRunning = running;
}

void AProcessAProgramLeftEnded() {
  {
    std::lock_guard state(g_stateMutex);
    if (!g_look) return;
    g_waitedSinceTheLook = true;
    // A thread that works on the run may be writing what the look reads:
    // the look is left to that thread.
    if (g_working > 0) return;
  }
  TakeTheLookOwedThen(false, true);
}

TheRunWaitsOnItsUser::TheRunWaitsOnItsUser(bool look) {
  if (look) TheRunWaits();
  std::lock_guard state(g_stateMutex);
  --g_working;
}

TheRunWaitsOnItsUser::~TheRunWaitsOnItsUser() {
  {
    // A box of a look's own: the look is this thread's.
    std::lock_guard state(g_stateMutex);
    if (g_lookingThread == std::this_thread::get_id()) {
      ++g_working;
      return;
    }
  }
  // Back at work only once a look another thread takes while the run
  // waited has ended.
  std::lock_guard one(g_lookMutex);
  std::lock_guard state(g_stateMutex);
  ++g_working;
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
  std::lock_guard state(g_stateMutex);
  g_look = nullptr;
  g_waitedSinceTheLook = false;
  g_leftRunning = false;
  g_working = 1;
  g_unsaid.clear();
  g_inUnsaid.clear();
}
