// The removal of a record the look refuses, and of what it refuses below
// the product's Start-menu folders: taken out of every account's view by
// one rename each (win32::OutOfView), then removed with bounded work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/regkey.h"
#include "records.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/registry.h"

namespace records {

namespace {

// The drive letter of the Windows path `path` ("C:\..."), 0 where none.
char16_t DriveOf(const CString& path) { return path.GetLength() >= 2 && path[1] == u':' ? path[0] : u'\0'; }

bool Removed(const ProductRecord& record) {
  switch (record.kind) {
    case RecordKind::kEntry:
      return RegDeleteTreeW(HKEY_LOCAL_MACHINE, record.key) == ERROR_SUCCESS;
    case RecordKind::kSetupKey: {
      OwnedRegKey setup;
      return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SetupKeyPath(), 0, KEY_READ | KEY_WRITE, setup.put()) ==
                 ERROR_SUCCESS &&
             RegDeleteValueW(setup.get(), u"path") == ERROR_SUCCESS;
    }
    case RecordKind::kClassKeys:
      return RemoveRegistrationKeys();
    case RecordKind::kShortcut:
      // The file read is the one removed: only while it is still the entry
      // at its name (another put there since stays).
      return win32::RemoveEntryAt(record.folder, record.entry, record.st);
  }
  return false;
}

TakeResult Take(win32::OutOfView& outOfView, const MenuEntry& entry) {
  TakeResult result;
  result.error = outOfView.Take(DriveOf(entry.path), entry.in, entry.name, entry.st, &result.index);
  result.how = result.error == 0        ? Taken::kTaken
               : result.error == ENOENT ? Taken::kGone
               : result.error == ESTALE ? Taken::kNotFound
                                        : Taken::kLeft;
  return result;
}

}  // namespace

void RemoveRecord(const ProductRecord& record, RemovedRecords& out) {
  const CString said = RecordSaid(record);
  if (!Removed(record)) out.left.push_back(record.left.IsEmpty() ? said + u", which could not be removed" : record.left);
  else if (record.shortcut.IsEmpty()) out.said.push_back(said);
  else out.shortcuts.push_back(record.shortcut);
}

void CountShortcuts(RemovedRecords& out) {
  if (out.shortcuts.empty()) return;
  CString count;
  count.Format(out.shortcuts.size() == 1 ? u"%d shortcut" : u"%d shortcuts", static_cast<int>(out.shortcuts.size()));
  out.said.push_back(count);
}

TakeResult TakeStrayOutOfView(win32::OutOfView& outOfView, const MenuEntry& entry) {
  TakeResult result = Take(outOfView, entry);
  // Where nothing can be taken out of view (no folder of Setup's own on
  // the drive), what is no folder goes in place, in one step.
  if (result.how == Taken::kLeft && win32::RemoveEntryAt(entry.in, entry.name, entry.st)) result.how = Taken::kInPlace;
  return result;
}

TakeResult TakeFolderOutOfView(win32::OutOfView& outOfView, const MenuEntry& entry, int fd,
                               const std::function<bool()>& stopped) {
  const bool closed = win32::CloseFolderAgain(fd);
  TakeResult result = Take(outOfView, entry);
  if (result.how != Taken::kLeft || !closed) return result;
  // Closed again, but not taken: what is in it goes in place, unread and
  // within the bound, so that nothing another account put there stays
  // listed; a folder left holding something stays closed.
  win32::RemovalBound bound;
  bound.stopped = stopped;
  if (win32::RemoveAllIn(fd, bound)) ::unlinkat(entry.in, entry.name.c_str(), AT_REMOVEDIR);
  result.how = Taken::kClosed;
  return result;
}

bool RemoveWhatWasTaken(win32::OutOfView& outOfView, std::vector<CString>& said, const std::function<bool()>& stopped) {
  win32::RemovalBound bound;
  bound.stopped = stopped;
  const bool all = outOfView.RemoveTaken(bound);
  // Another entry found at a name as it was taken, whose name was taken
  // again before it could go back: never judged, so never removed.
  for (const win32::OutOfView::NotPutBack& kept : outOfView.TakeNotPutBack())
    said.push_back(u"the entry Setup found at " + CString(win32::ShownName(kept.from)) +
                   u" as it took what it refused there out of view is not the one it judged, and it could not be put "
                   u"back (another entry took its name since): it stays in " + CString(win32::ShownName(kept.at)) +
                   u", which no other account can enter or list, and Setup removes nothing of it: an administrator "
                   u"must put it back");
  if (all) return true;
  const CString why = stopped()                  ? CString(u"the run was stopped")
                      : bound.entries == 0       ? CString(u"it holds more than Setup removes in one run")
                                                 : CString(u"an entry of it could not be removed");
  for (const std::u16string& folder : outOfView.Holding())
    said.push_back(u"what Setup took out of every account's view could not all be removed (" + why + u"): it stays in " +
                   CString(win32::ShownName(folder)) +
                   u", which no other account can enter or list, for a later run to remove");
  return false;
}

}  // namespace records
