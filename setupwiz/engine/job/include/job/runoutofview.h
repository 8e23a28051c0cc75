// The run's one folder of taken entries on each drive a take of the run
// may go to: what every look and take of the run refuses in a folder
// every account's shell lists goes out of view into it
// (win32::OutOfView), and it is made before the run's first program, so
// that no program the run starts can keep what is refused in view by
// filling the drive first.
#pragma once

#include "engine/refusal.h"
#include "win32core/outofview.h"

// The run's win32::OutOfView: the looks at the records (LookAtTheRecords,
// RemoveRecordsNaming) and the roll-back's take of an open level use it,
// never one of their own.
win32::OutOfView& RunsOutOfView();

// Makes the run's folder of taken entries at the root of the drive of the
// product's Start-menu folders, where it has none there yet: every look
// takes what it refuses below them out of view there. Every flow calls it
// right before its first program (the install job, the silent
// installation, the uninstall), and starts none where it is refused; the
// refusal names the drive and the host's reason, or the rule that refused
// the drive's root (`no folder of Setup's own could be made at C:\ ...
// (No space left on device) ...`).
Refusal<> PrepareToTakeOutOfView();
// The same on the drive of `level`, a level the install job made of its
// folder, which a fresh installation's roll-back takes out of view where
// a package left it open (TakeOpenLevelOutOfView): the install job calls
// it once its hold has made a level, before its first program. A drive
// whose folder lies outside the machine root has its folder at its root
// all the same.
Refusal<> PrepareToTakeOutOfView(const CString& level);

namespace looks_test {
// Back to a run whose looks have taken, said and removed nothing yet:
// what they said, the removal's share, a stop taken by a look and a look
// an exception left half way are the run's (a test's process holds many
// runs).
void NewRun();
}  // namespace looks_test

// The run's end, after its last look: each of the run's folders of taken
// entries that is empty is removed with its record; one holding something
// keeps its record for the clean-up once the run has ended.
void EndTakingOutOfView() noexcept;
