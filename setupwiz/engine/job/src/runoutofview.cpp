#include "job/runoutofview.h"

#include <string>

#include "engine/config.h"
#include "engine/installlog.h"

win32::OutOfView& RunsOutOfView() {
  static win32::OutOfView run;
  return run;
}

namespace {
// Makes the run's folder of taken entries at the root of the drive of the
// Windows folder `folder`; a share's folder has no drive's root to take
// into, and is passed over.
Refusal<> PrepareDriveOf(const CString& folder) {
  if (folder.GetLength() < 2 || folder[1] != u':') return {};
  const char16_t drive = folder[0] >= u'a' && folder[0] <= u'z' ? static_cast<char16_t>(folder[0] - 32) : folder[0];
  std::u16string why;
  if (RunsOutOfView().Prepare(drive, &why) == 0) return {};
  return Refuse(u"no folder of Setup's own could be made at " + CString(std::u16string{drive, u':', u'\\'}) +
                u" to take what its look refuses on that drive out of every account's view (" + CString(why) +
                u"): Setup starts no program without one");
}
}  // namespace

Refusal<> PrepareToTakeOutOfView() {
  WCHAR programs[MAX_PATH] = {};
  if (!GetCommonProgramsFolder(programs)) return {};
  return PrepareDriveOf(CString(programs));
}

Refusal<> PrepareToTakeOutOfView(const CString& level) { return PrepareDriveOf(level); }

void EndTakingOutOfView() noexcept {
  try {
    RunsOutOfView().Close();
  } catch (...) {
    // What is left keeps its record: the clean-up after the run removes it.
  }
}
