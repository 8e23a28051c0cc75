// What this program's own openat does besides the library's (open_seams.cpp):
// while `g_countOpens` is set, each open is counted in `g_opens`; while
// `g_shutFolders` is set, an open of a folder named "Shut ..." as a folder
// fails as where the disc cannot read it (EIO: a folder the look's listing
// cannot open; no want of the run's own, which would judge nothing).
#pragma once

#include <atomic>

extern std::atomic<bool> g_countOpens;
extern std::atomic<int> g_opens;
extern std::atomic<bool> g_shutFolders;
