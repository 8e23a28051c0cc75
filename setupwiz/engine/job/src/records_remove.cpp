// The removal of a record the look refuses, and of what it refuses below
// the product's Start-menu folders: taken out of every account's view by
// one rename each (win32::OutOfView), then removed with bounded work.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/regkey.h"
#include "job/runoutofview.h"
#include "records.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/heldfolder.h"
#include "win32core/registry.h"

namespace records {

namespace {

// How many entries of a folder that could not be taken are moved into a
// folder of Setup's own between two looks at a stop asked of the run.
constexpr std::size_t kMovesBetweenStops = 64;

// The drive letter of the Windows path `path` ("C:\..."), 0 where none.
char16_t DriveOf(const CString& path) { return path.GetLength() >= 2 && path[1] == u':' ? path[0] : u'\0'; }

bool Removed(const ProductRecord& record) {
  switch (record.kind) {
    case RecordKind::kEntry:
      return RegDeleteTreeW(HKEY_LOCAL_MACHINE, record.key) == ERROR_SUCCESS;
    case RecordKind::kSetupKey: {
      OwnedRegKey setup;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SetupKeyPath(), 0, KEY_READ | KEY_WRITE, setup.put()) != ERROR_SUCCESS ||
          RegDeleteValueW(setup.get(), u"path") != ERROR_SUCCESS)
        return false;
      // Nor does the key as the run found it, put back once a flow ends
      // before its job, name it again.
      ForgetSetupKeyPathFound();
      return true;
    }
    case RecordKind::kClassKeys:
      // A refused registration goes whoever's it is: a shell would load
      // what it names into every account's process.
      return RemoveRegistrationKeys(WhichClassKeys::kEvery).failed.empty();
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

// What is in the folder `entry`, open as `fd` and closed again, that
// cannot be taken out of view whole (its drive's root on another file
// system): moved, each entry by one rename, into a folder of Setup's own
// made in it (so on its file system: 0700, its record written first, so
// that the clean-up after this run finishes what stays), and removed
// there within the bound, each folder lifted inside that folder, never
// into the listed one, and closed to every other account before it is
// moved or lifted (win32::CloseToOthers). `stopped` ends the moves and the
// removal; what stays in the folder of its own is out of every other
// account's reach, what could not be moved is said (`result`).
void RemoveInAFolderOfItsOwn(const MenuEntry& entry, int fd, const std::function<bool()>& stopped,
                             TakeResult& result) {
  win32::HeldFolder own;
  std::u16string why;
  // Made by the folder's name, which only Setup's own account can change
  // (the folder and every level above it are closed): every move below
  // goes through the folder's own descriptor, so that nothing is taken
  // from anywhere else. Where it cannot be made, why is said as the rule
  // or the host says it.
  result.lifted = win32::MakeFolderOfTaken(entry.path.str(), own, &why) == 0;
  if (!result.lifted) {
    result.why = CString(why);
    return;
  }
  std::u16string drawn = own.Path();
  if (!drawn.empty() && drawn.back() == u'\\') drawn.pop_back();
  const std::string self = win32::Utf16ToUtf8(drawn.substr(drawn.rfind(u'\\') + 1));
  win32::RemovalBound bound;
  bound.stopped = stopped;
  bool cut = false;
  const std::optional<std::vector<std::string>> names = win32::EntryNamesIn(fd, bound.entries, cut);
  result.unmoved = !names || cut;
  unsigned long next = 0;
  if (names) {
    bound.entries -= names->size();
    for (std::size_t i = 0; i < names->size(); ++i) {
      const std::string& name = (*names)[i];
      if (name == self) continue;
      if (i % kMovesBetweenStops == 0 && stopped && stopped()) {
        result.unmoved = true;
        break;
      }
      // A folder is closed to every other account before it is moved, so
      // that one that had entered it adds nothing to it below the listed
      // folder (an entry that is no folder is left as it is).
      win32::CloseToOthers(fd, name);
      bool moved = false;
      for (int tries = 0; tries < 64 && !moved; ++tries) {
        moved = ::renameat2(fd, name.c_str(), own.FolderDescriptor(), std::to_string(next++).c_str(),
                            RENAME_NOREPLACE) == 0;
        if (!moved && errno != EEXIST) break;
      }
      // Gone by now is no entry that stays.
      if (!moved && errno != ENOENT) result.unmoved = true;
    }
  }
  if (win32::RemoveAllIn(own.FolderDescriptor(), bound)) {
    own.Remove();
    if (!result.unmoved) ::unlinkat(entry.in, entry.name.c_str(), AT_REMOVEDIR);
    return;
  }
  // What stays there, with its record, is the clean-up's once this run
  // has ended.
  std::u16string path = own.Path();
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  result.stays = CString(path);
  result.why = stopped && stopped()   ? CString(u"the run was stopped")
               : bound.entries == 0 ? CString(u"it holds more than Setup removes in one run")
                                    : CString(u"an entry of it could not be removed");
}

}  // namespace

void RemoveRecord(const ProductRecord& record, RemovedRecords& out) {
  const CString said = RecordSaid(record);
  // The key is written only under the run's hold: where another run under
  // way holds it, its path is that run's (its packages install by it), and
  // the run's own looks judge it.
  if (record.kind == RecordKind::kSetupKey)
    if (const Refusal<> held = HoldSetupKey(); held.Refused()) {
      out.left.push_back(said + u", which is not removed: " + held.Why());
      return;
    }
  if (!Removed(record)) out.left.push_back(record.left.IsEmpty() ? said + u", which could not be removed" : record.left);
  else if (record.shortcut.IsEmpty()) out.said.push_back(said);
  else (record.othersFile ? out.others : out.shortcuts).push_back(record.shortcut);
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
  // Closed again, but not taken (its drive's root on another file system):
  // what is in it goes unread and within the bound, through a folder of
  // Setup's own made in it, so that nothing another account put there
  // stays where it may write, nor is lifted into the listed folder.
  result.how = Taken::kClosed;
  RemoveInAFolderOfItsOwn(entry, fd, stopped, result);
  return result;
}

bool RemoveWhatWasTaken(win32::OutOfView& outOfView, std::size_t& left, std::vector<CString>& said,
                        const std::function<bool()>& stopped) {
  win32::RemovalBound bound;
  bound.entries = left;
  bound.stopped = stopped;
  const bool all = outOfView.RemoveTaken(bound);
  left = bound.entries;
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
