// The records the look refuses removed, and what it refuses below the
// product's Start-menu folder taken out of every account's view by one
// rename each (win32::OutOfView), then removed with bounded work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32ui/stop.h"

namespace records {

namespace {

// The drive letter of the Windows path `path` ("C:\..."), 0 where none.
char16_t DriveOf(const CString& path) { return path.GetLength() >= 2 && path[1] == u':' ? path[0] : u'\0'; }

}  // namespace

void RemoveRecord(const ProductRecord& record, RemovedRecords& out) {
  const CString said = RecordSaid(record);
  if (!record.remove()) out.left.push_back(record.left.IsEmpty() ? said + u", which could not be removed" : record.left);
  else if (record.shortcut.IsEmpty()) out.said.push_back(said);
  else out.shortcuts.push_back(record.shortcut);
}

void CountShortcuts(RemovedRecords& out) {
  if (out.shortcuts.empty()) return;
  CString count;
  count.Format(out.shortcuts.size() == 1 ? u"%d shortcut" : u"%d shortcuts", static_cast<int>(out.shortcuts.size()));
  out.said.push_back(count);
}

bool TakeStrayOutOfView(win32::OutOfView& outOfView, const MenuEntry& entry) {
  const int taken = outOfView.Take(DriveOf(entry.path), *entry.folder, entry.name, entry.st);
  if (taken == 0 || taken == ENOENT) return true;
  if (taken == ESTALE) return false;  // another entry at its name now: not the one judged
  // Where nothing can be taken out of view (no folder of Setup's own can
  // be made on the drive), what is no folder goes in place, in one step.
  return win32::RemoveEntryAt(*entry.folder, entry.name, entry.st);
}

std::vector<CString> TakeOutOfViewAndRemove(win32::OutOfView& outOfView, const MenuFound& menu) {
  std::vector<CString> said, taken;
  for (const MenuFound::Refused& refused : menu.folders) {
    const MenuEntry& entry = refused.entry;
    const CString shown(win32::ShownName(entry.path.str()));
    const CString head = u"the Start-menu folder " + shown + u" refused: " + refused.why +
                         u"; every account's Start menu lists it";
    // Closed again first, so that an account that had entered it adds
    // nothing to it any more, wherever it is by then.
    const int fd = ::openat(*entry.folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool same = win32::IsEntry(fd, entry.st);
    const bool closed = same && win32::CloseFolderAgain(fd);
    if (fd >= 0) ::close(fd);
    if (!same) continue;  // no longer the folder found: the next look judges what is there
    const int error = outOfView.Take(DriveOf(entry.path), *entry.folder, entry.name, entry.st);
    if (error == 0) {
      taken.push_back(head);
    } else if (error == ENOENT || error == ESTALE) {
      // Another entry at its name by the time it was taken (an
      // administrator's): left where it is, the next look's to judge.
      said.push_back(head + u", and it was no longer at its name when Setup took it: what is there now stays for "
                            u"the next look");
    } else if (closed) {
      said.push_back(head + u", so Setup closed it again (mode 0755); it could not be taken out of view (" +
                     CString(win32::Utf8ToUtf16(std::strerror(error))) + u")");
    } else {
      said.push_back(head + u", and Setup could neither take it out of view nor close it again: an administrator "
                            u"must remove it");
    }
  }
  // Everything taken out of view so far goes, within the look's bound; a
  // stop asked of the run ends the removal, the rest out of view.
  win32::RemovalBound bound;
  bound.stopped = [] { return win32ui::StopSignal() != 0; };
  const bool all = outOfView.RemoveTaken(bound);
  for (const CString& head : taken)
    said.push_back(head + (all ? CString(u", so Setup removed it whole, with every entry in it")
                               : CString(u", so Setup took it out of every account's view")));
  if (!all) {
    const CString why = win32ui::StopSignal() != 0 ? CString(u"the run was stopped")
                        : bound.entries == 0       ? CString(u"it holds more than Setup removes in one run")
                                                   : CString(u"an entry of it could not be removed");
    for (const std::u16string& folder : outOfView.Holding())
      said.push_back(u"what Setup took out of every account's view could not all be removed (" + why +
                     u"): it stays in " + CString(win32::ShownName(folder)) +
                     u", which no other account can enter or list, for a later run to remove");
  }
  // Another entry found at a name as it was taken, whose name was taken
  // again before it could go back: never judged, so never removed.
  for (const win32::OutOfView::NotPutBack& kept : outOfView.TakeNotPutBack())
    said.push_back(u"the entry Setup found at " + CString(win32::ShownName(kept.from)) +
                   u" as it took what it refused there out of view is not the one it judged, and it could not be put "
                   u"back (another entry took its name since): it stays in " + CString(win32::ShownName(kept.at)) +
                   u", which no other account can enter or list, and Setup removes nothing of it: an administrator "
                   u"must put it back");
  return said;
}

}  // namespace records
