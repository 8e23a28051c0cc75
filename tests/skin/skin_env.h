// The machine and resource library the skin tests run on.
#pragma once

#include <filesystem>
#include <string>

#include "win32ui/afxui.h"

namespace skintest {
// The machine root of the test run (a temporary folder).
const std::filesystem::path& Root();
// Where a picture for the docs (docs/skin) is written: the folder
// SKIN_PNG_DIR of the environment names, else the tree's own, made first.
std::string PngPath(const char* name);
// Pumps the calling thread's messages until `done` or the time-out.
template <class F>
bool PumpUntil(F done, int timeoutMs = 30000);
// Runs every message already waiting on the calling thread.
void PumpPending();
// Ends a death test's child, which (run in the "threadsafe" style) set
// its own machine root up and never tears it down: that root removed,
// then the process ended at once with `code`.
[[noreturn]] void EndChild(int code);
// Removes that root in a death test's child about to end in a way that
// runs nothing after (a fault of its own), so that it leaves nothing in
// the temporary folder.
void RemoveChildsRoot();
// Runs `child`, which bounds its address space and ends the process (0
// where its calls ended as they should), in a death test's process of its
// own ("threadsafe" style), which the bound stays on; skipped in the
// sanitizer trees, whose runtime reserves terabytes of address space.
void ExpectUnderABound(void (*child)());
// The address space this process holds (VmSize), in KiB; 0 where it cannot
// be read.
long HeldKib();
// In such a child: bounds the address space (RLIMIT_AS) to what it holds
// and `roomKib` more (the child ended with 11 where it cannot), or lifts
// the bound again (12 where it cannot).
void LeaveRoom(long roomKib);
void Unbound();
// Sets the screen DPI for one test and puts it back.
struct DpiScope {
  explicit DpiScope(int dpi);
  ~DpiScope();
};
}  // namespace skintest

#include <chrono>
#include <thread>
template <class F>
bool skintest::PumpUntil(F done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    PumpPending();
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
