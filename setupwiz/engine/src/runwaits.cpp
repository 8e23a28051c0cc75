#include "engine/runwaits.h"

#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// What the run's waits share, guarded by g_stateMutex.
std::mutex g_stateMutex;
RecordsLook g_look = nullptr;  // none before the run names its records, nor after its last look
bool g_owed = false;           // something may have changed the records since the last look
bool g_leftRunning = false;    // a process a program of the run left runs: every wait looks
// The threads of the run at work, not waiting on a user or a program: its
// first thread, which lends its count to the install job's thread while the
// progress page waits on that job.
int g_working = 1;
std::vector<CString> g_unsaid;  // the refusals of the looks not said yet, each once
std::unordered_set<std::u16string> g_inUnsaid;

// The looks themselves, one at a time, and the thread taking one: a wait
// that comes up inside a look (a box of its own) takes none.
std::mutex g_lookMutex;
std::thread::id g_lookingThread;  // guarded by g_stateMutex

// Keeps a look's refusal to be said, where it was not kept already.
void KeepUnsaid(const CString& refused) {
  if (!refused.IsEmpty() && g_inUnsaid.insert(refused.str()).second) g_unsaid.push_back(refused);
}

// Takes the look owed, if one is: the look is owed again afterwards where
// `owedAfter` is set (a wait or a program begins once it is taken). An
// exception of the look leaves none owed and goes on to the caller.
void TakeTheLookOwed(bool owedAfter, bool onlyWhileAllWait = false) {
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
    // Asked from outside the run's threads: only while none of them works
    // (each waits for this lock to go back to work).
    if (onlyWhileAllWait && g_working > 0) return;
    if (!g_owed && !g_leftRunning) {
      g_owed = owedAfter;
      return;
    }
    g_owed = false;
    g_lookingThread = std::this_thread::get_id();
  }
  struct Looked {
    ~Looked() {
      std::lock_guard state(g_stateMutex);
      g_lookingThread = {};
    }
  } looked;
  const CString refused = look();
  std::lock_guard state(g_stateMutex);
  KeepUnsaid(refused);
  if (g_look) g_owed = owedAfter;
}

}  // namespace

void JudgeRecordsBeforeEachWait(RecordsLook look) {
  std::lock_guard state(g_stateMutex);
  g_look = look;
  g_owed = look != nullptr;
}

void EndJudgingRecordsBeforeWaits() {
  std::lock_guard state(g_stateMutex);
  g_look = nullptr;
  g_owed = false;
}

void TheRunWaits() { TakeTheLookOwed(true); }

void TheRunStartsAProgram() { TakeTheLookOwed(true); }

void AProgramOfTheRunEnded() {
  {
    std::lock_guard state(g_stateMutex);
    if (g_look) g_owed = true;
  }
  TakeTheLookOwed(false);
}


void ProcessesTheRunsProgramsLeftRun(bool running) {
  std::lock_guard state(g_stateMutex);
  g_leftRunning = running;
}

void AProcessAProgramLeftEnded() {
  {
    std::lock_guard state(g_stateMutex);
    if (!g_look) return;
    g_owed = true;
    // A thread that works on the run may be writing what the look reads:
    // the look is left to that thread.
    if (g_working > 0) return;
  }
  TakeTheLookOwed(false, true);
}

TheRunWaitsOnItsUser::TheRunWaitsOnItsUser(bool look) {
  if (look) TakeTheLookOwed(true);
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
    const CString refused = look();
    std::lock_guard state(g_stateMutex);
    KeepUnsaid(refused);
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
  g_owed = false;
  g_leftRunning = false;
  g_working = 1;
  g_unsaid.clear();
  g_inUnsaid.clear();
}
