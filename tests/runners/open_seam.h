// What this program's own openat does besides the library's (open_seam.cpp):
// once armed, the opens of the arming thread are counted, and the one of
// the count given fails as where no descriptor is left (EMFILE).
#pragma once

// Arms the seam: the `nth` open of this thread from now (0: the next)
// fails with EMFILE.
void FailNthOpen(int nth);
// Disarms it: whether the open armed for failed.
bool OpenFailed();
