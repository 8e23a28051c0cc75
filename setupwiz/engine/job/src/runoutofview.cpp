#include "job/runoutofview.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/installlog.h"
#include "win32core/codepage.h"

win32::OutOfView& RunsOutOfView() {
  static win32::OutOfView run;
  return run;
}

Refusal<> PrepareToTakeOutOfView() {
  WCHAR programs[MAX_PATH] = {}, common[MAX_PATH] = {};
  std::vector<CString> folders;
  if (GetCommonProgramsFolder(programs)) folders.emplace_back(programs);
  if (GetCommonFilesFolder(common)) folders.emplace_back(common);
  folders.push_back(g_strInstallDir);
  for (const CString& folder : folders) {
    // A share's folder has no drive's root to take into.
    if (folder.GetLength() < 2 || folder[1] != u':') continue;
    const char16_t drive = folder[0] >= u'a' && folder[0] <= u'z' ? static_cast<char16_t>(folder[0] - 32) : folder[0];
    if (const int error = RunsOutOfView().Prepare(drive); error != 0)
      return Refuse(u"no folder of Setup's own could be made at " + CString(std::u16string{drive, u':', u'\\'}) +
                    u" to take what its look refuses on that drive out of every account's view (" +
                    CString(win32::Utf8ToUtf16(std::strerror(error))) + u"): Setup starts no program without one");
  }
  return {};
}

void EndTakingOutOfView() noexcept {
  try {
    RunsOutOfView().Close();
  } catch (...) {
    // What is left keeps its record: the clean-up after the run removes it.
  }
}
