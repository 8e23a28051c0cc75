// The installed copy of the product: its Add/Remove entry and the package
// choices it kept.
#include "runners/probes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/regkey.h"
#include "locking/guarded.h"
#include "win32core/closedfolder.h"
#include "win32core/machine.h"
#include "win32core/registry.h"

BOOL IsPackageFileName(const CString& strItem) {
  return strItem.FindOneOf(u"\\/:") < 0 && strItem.Find(u"..") < 0 ? TRUE : FALSE;
}

BOOL IsPackageListSafe(const CString& strPackages) {
  CString rest = strPackages;
  while (!rest.IsEmpty()) {
    const int semi = rest.Find(u';');
    if (!IsPackageFileName(semi >= 1 ? rest.Left(semi) : rest)) return FALSE;
    if (semi < 1) break;
    rest = rest.Mid(semi + 1);
  }
  return TRUE;
}

void ProbeInstalledProduct(const CString& strUninstallKey) {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strUninstallKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    g_bInstalled = 0;
    g_nSetupMode = kSetupFresh;
    return;
  }
  CString platform;
  if (!QueryString(key.get(), u"Platform", 260 * 2, platform)) {
    g_bInstalled = 0;
    g_nSetupMode = kSetupFresh;
    return;
  }
  g_bInstalled64 = platform == CString(u"x86") ? 0 : 1;
  g_bInstalled = 1;
  CString location;
  if (!QueryString(key.get(), u"InstallLocation", 1024 * 2, location)) {
    g_bInstalled = 0;
    g_nSetupMode = kSetupFresh;
  } else {
    // The copy the install job left there holds the user's last choices.
    // It is read only from a folder no level of which the user's account
    // can change, now or later, and in the spelling of the levels found:
    // a folder of the user's spelled exactly as the entry names the product
    // would otherwise be read instead of the administrator's. A folder that
    // fails is read nothing from; its maintenance is refused at its hold.
    // A folder this run holds already (the one the product's own Setup.exe
    // runs from) is not looked at again while its name still leads to it
    // exactly (DescriptorOfFolderHeldThisRun).
    int held = DescriptorOfFolderHeldThisRun(location);
    if (held < 0) {
      const win32::ClosedFolder folder = win32::OpenClosedFolder(location.str(), false);
      if (folder.fd >= 0) {
        location = CString(folder.spelled);
        KeepHeldFolder(folder.fd, location);
        held = folder.fd;
      }
    }
    g_strInstallDir = location;
    if (held >= 0) ReadPackageSectionsIn(held);
    bool safe = true;
    for (int i = 0; i < g_nPackageCount && g_pPackages; ++i)
      if (!IsPackageListSafe(g_pPackages[i].package)) safe = false;
    if (!safe) {
      // A package list that reaches outside the medium's folders is not
      // used: the product counts as not installed, and the packages are
      // those of the medium's own Setup.ini again.
      g_bInstalled = 0;
      g_nSetupMode = kSetupFresh;
      ReadMediumPackageSections();
    }
  }
}

namespace {
locking::Guarded<std::vector<std::pair<int, CString>>> g_heldFolders;
}  // namespace

bool HeldAtItsName(const CString& spelled, int fd) {
  // Walked from the drive's folder one level at a time, each level the
  // entry of exactly that name and never a link, no level "." or "..": a
  // name that reaches the folder only without regard to case, through a
  // link or by a level's text, could lead elsewhere by the next use.
  if (fd < 0) return false;
  win32::WalkRules rules;
  rules.dotsRefused = true;
  const win32::Walked walked = win32::WalkWindowsName(spelled.str(), rules);
  const bool same = walked.error == 0 && walked.fd >= 0 && win32::SameFile(walked.fd, fd);
  if (walked.fd >= 0) ::close(walked.fd);
  // Why the walk did not reach it, for the caller that tells a want of the
  // run's own from a name that leads elsewhere (0: it reached another).
  errno = same ? 0 : walked.error;
  return same;
}

void KeepHeldFolder(int fd, const CString& spelled) { g_heldFolders.lock()->emplace_back(fd, spelled); }

int DescriptorOfFolderHeldThisRun(const CString& spelled) {
  const auto held = g_heldFolders.lock();
  const auto it = std::find_if(held->begin(), held->end(), [&](const auto& folder) {
    return folder.second == spelled && HeldAtItsName(spelled, folder.first);
  });
  return it == held->end() ? -1 : it->first;
}

bool IsFolderHeldThisRun(const CString& spelled) { return DescriptorOfFolderHeldThisRun(spelled) >= 0; }

void ProbeSameEdition() { ProbeInstalledProduct(EditionUninstallKey(g_nBeta == 1)); }
void ProbeOtherEdition() { ProbeInstalledProduct(EditionUninstallKey(g_nBeta == 0)); }
