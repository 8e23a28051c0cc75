// Whether the installation folder's volume has room for the product: the
// page that asks stays, for its user to choose another folder.
#include "runners/probes.h"

#include "engine/restext.h"
#include "engine/tipbox.h"
#include "win32core/file.h"

int CheckDiskSpace(const CString& strFolder, HWND hNotify) {
  ULARGE_INTEGER avail{};
  if (!GetDiskFreeSpaceExW(strFolder, &avail, nullptr, nullptr)) {
    ShowMendableBox(kTipOkOnly,
                   CResText(2002,
                            u"Get disk space failed.\nYou do not have sufficient security privileges to install "
                            u"software on this computer.Please contact your system administrator or log off and "
                            u"log-in again as an administrator.")
                       .GetText(),
                   hNotify);
    return 0;
  }
  if (avail.QuadPart >= kRequiredFreeBytes) return 1;
  ShowMendableBox(kTipOkOnly, CResText(2001, u"There is not enough disk space.").GetText(), hNotify);
  return 2;
}
