// The records' look itself: each record judged as soon as it is read
// (records_read.cpp reads, records_judge.cpp holds the rules), removed
// where it is refused (records_remove.cpp), and what the listing refuses
// below the Start menu taken out of view as it is found; then all of it
// said, each refusal once. Its work, its descriptors and what it writes
// grow with what the product made, not with what another account put
// where it looks: a folder that account may change is taken whole and
// unread, its strays are named a few a folder and counted past that, and
// a stop asked during the look ends the taking of strays and the removal
// at once. Beside it, the removal of the records naming a folder, which
// judges nothing and takes nothing: two finds of one reading.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/installlog.h"
#include "job/runoutofview.h"
#include "records.h"
#include "win32core/codepage.h"

namespace records {

namespace {

// The stray entries of one folder the look names; past them it counts.
constexpr std::size_t kStraysNamed = 3;
// The refusals of records and strays the look says, each once; past them
// it counts: records of another account's (its shortcuts on a common
// desktop a package left open) make no more lines in the box and
// install.log. The look's own lines (what it took out of view whole, and
// where what it could not remove stays) are said first, always.
constexpr std::size_t kRefusalsSaid = 64;

CString Count(std::size_t n, const char16_t* one, const char16_t* many) {
  CString text;
  text.Format(n == 1 ? one : many, static_cast<unsigned long long>(n));
  return text;
}

CString Shown(const CString& path) { return CString(win32::ShownName(path.str())); }

// The removal of every record naming a folder: each record by the names
// its values lead to as its user reads them, nothing of the library
// loaded, nothing started. What the listing refuses below the Start menu
// is the run's last look's to take: nothing of it is entered or taken
// here, nor is a shortcut behind it read.
class Naming final : public Finds {
 public:
  explicit Naming(const CString& folder) : folder_(folder) {}

  void Record(std::unique_ptr<ProductRecord> record) override {
    if (std::any_of(record->named.begin(), record->named.end(),
                    [this](const CString& name) { return NamesFolder(name, folder_); }))
      RemoveRecord(*record, removed_);
  }
  void OpenFolder(const MenuEntry&, int, const CString&) override {}
  void Stray(const MenuEntry&) override {}
  void NotLookedAt(const CString&) override {}

  RemovedRecords& Removed() { return removed_; }

 private:
  const CString folder_;
  RemovedRecords removed_;
};

// What the run's looks may still remove of what they took out of view, all
// of them together: as much as one removal acts on
// (win32::kMostEntriesRemoved), so that a run that looks after each of
// its programs removes no more of what another account put there than a
// run with one look, and what a look says stays for a later run does.
// Touched by the looks alone, which the run's waits take one at a time
// (engine/runwaits.h).
std::size_t g_removalsLeft = win32::kMostEntriesRemoved;

// Whether an exception has left a look half way (RecordsLookBroken).
std::atomic<bool> g_lookBroken{false};

// The look's own lines said so far in the run (Look::Own).
std::mutex g_ownLinesMutex;
std::unordered_set<std::u16string> g_ownLines;

// A note of the look's in install.log (WriteLookNoteInHeldFolder), written
// once in the run: a later look that refuses, removes or leaves the same
// says nothing of it there again, so that the log takes no more lines for
// a run that looks after each of its programs than for one look.
// One that cannot be written yet (a look before the run holds the
// installation folder) is written, in its order, by the first later look
// that can write one.
std::mutex g_notesMutex;
std::unordered_set<std::u16string> g_notesWritten;
std::vector<std::u16string> g_notesPending;

bool WritePendingNotes() {
  while (!g_notesPending.empty()) {
    if (!WriteLookNoteInHeldFolder(g_notesPending.front().c_str())) return false;
    g_notesWritten.insert(g_notesPending.front());
    g_notesPending.erase(g_notesPending.begin());
  }
  return true;
}

// Those still pending written, where they can be by now.
void WriteNotesPending() {
  std::lock_guard lock(g_notesMutex);
  WritePendingNotes();
}

BOOL WriteLookNoteOnce(LPCWSTR text) {
  std::lock_guard lock(g_notesMutex);
  if (g_notesWritten.count(text) ||
      std::find(g_notesPending.begin(), g_notesPending.end(), std::u16string_view(text)) != g_notesPending.end())
    return TRUE;
  if (WritePendingNotes() && WriteLookNoteInHeldFolder(text)) {
    g_notesWritten.insert(text);
    return TRUE;
  }
  g_notesPending.emplace_back(text);
  return FALSE;
}

// The look at the records: after each program of the run, before each of
// its waits, at its end.
class Look final : public Finds {
 public:
  // Once a look at a record could not be taken for a want of the run's
  // own, the look judges, removes and takes nothing more: the records stay
  // as they are, for the next run to judge.
  void Record(std::unique_ptr<ProductRecord> record) override {
    if (Wanting()) return;
    const Refusal<> looked = Judged(*record, judged_);
    if (looked.Wanting()) return Wanted(looked.Why());
    if (!looked.Refused()) return;
    Refused(looked.Why());
    RemoveRecord(*record, removed_);
  }

  void OpenFolder(const MenuEntry& entry, int fd, const CString& why) override {
    if (Wanting()) return;
    const CString shown = Shown(entry.path);
    const CString head = u"the Start-menu folder " + shown + u" refused: " + why + u"; every account's Start menu lists it";
    const TakeResult taken = TakeFolderOutOfView(outOfView_, entry, fd, [this] { return Stopped(); });
    const CString reason(win32::Utf8ToUtf16(std::strerror(taken.error)));
    switch (taken.how) {
      case Taken::kTaken:
        // Said once its removal is over: removed, or still out of view.
        taken_.push_back({head, u"the Start-menu folder " + shown, taken.index});
        return;
      case Taken::kGone:
      case Taken::kNotFound:
        // Another entry at its name by the time it was taken (an
        // administrator's): left where it is, the next look's to judge.
        return Own(head + u", and it was no longer at its name when Setup took it: what is there now stays for the "
                          u"next look");
      case Taken::kClosed: {
        CString said = head + u", so Setup closed it again (mode 0755); it could not be taken out of view (" + reason +
                       u")";
        if (!taken.lifted) {
          said += u", nor could a folder of Setup's own be made in it to remove what is in it there (" + taken.why +
                  u"): what is in it stays, listed: an administrator must remove it";
        } else {
          said += u", so Setup moved what was in it, unread, into a folder of its own there";
          if (taken.stays.IsEmpty()) {
            said += u" and removed it";
          } else {
            // Still below the listed folder: no other account can enter
            // it, but Setup's own can, and so its Start menu lists what
            // stays there.
            said += u"; what could not be removed of it (" + taken.why + u") stays in " + Shown(taken.stays) +
                    u", which no other account can enter or list; the administrator's own Start menu lists what "
                    u"is in it until it is removed: an administrator must start nothing listed there and remove "
                    u"it (a later run removes what it can of it)";
          }
          if (taken.unmoved) said += u"; what Setup could not move stays in it, listed: an administrator must remove it";
        }
        const CString what = u"what was in the Start-menu folder " + shown;
        if (!taken.lifted || taken.unmoved) removed_.left.push_back(what + u", which could not be removed");
        else (taken.stays.IsEmpty() ? removed_.said : removed_.taken).push_back(what);
        return Own(said);
      }
      case Taken::kInPlace:
      case Taken::kLeft:
        break;
    }
    Own(head + u", and Setup could neither take it out of view nor close it again: an administrator must remove it");
  }

  void Stray(const MenuEntry& entry) override {
    if (Wanting()) return;
    const TakeResult taken = TakeStrayOutOfView(outOfView_, entry);
    // Counted per folder as spelled: two that differ in case alone are two
    // folders, each listed on its own.
    auto [at, added] = strays_.try_emplace(entry.folder.str());
    Strays& folder = at->second;
    if (added) {
      folder.folder = entry.folder;
      order_.push_back(entry.folder.str());
    }
    if (folder.named.size() < kStraysNamed) {
      const CString shown = Shown(entry.path);
      Refused(u"the entry " + shown + u" of the Start-menu folder refused: it is " + entry.what +
              u", not a shortcut of Setup's; every account's Start menu lists and starts what lies in the product's "
              u"folder there as the product's, so Setup keeps nothing there but its own folders and shortcuts");
      folder.named.push_back({shown, {taken.how, taken.index}});
      return;
    }
    folder.more.push_back({taken.how, taken.index});
  }

  // Said as the look's own line: the look refuses, since what it could
  // not look at may be another account's.
  void NotLookedAt(const CString& said) override { Own(said); }

  // What the look took out of view removed within its bound (a stop asked
  // since the look began ends that, the rest staying out of view), all of
  // it said: the refusal, or none where the look refused nothing.
  Refusal<> End() {
    WriteNotesPending();
    // Cut short by a stop before the removal: what was not looked at or
    // taken by then stays for the next run's look.
    const bool cut = Cut();
    std::vector<CString> stays;
    RemoveWhatWasTaken(outOfView_, g_removalsLeft, stays, [this] { return Stopped(); });
    for (const TakenFolder& folder : taken_) {
      const win32::OutOfView::Removed removed = outOfView_.RemovedOf(folder.index);
      const std::size_t held = removed.entries - 1;  // what lay in it, the folder aside
      Own(folder.head + u", so Setup took it out of every account's view, unread" +
          (!removed.whole ? CString()
           : held == 0    ? CString(u", and removed it whole, with nothing in it")
                          : u", and removed it whole, with " +
                                Count(held, u"the %llu entry it held", u"the %llu entries it held")));
      (removed.whole ? removed_.said : removed_.taken).push_back(folder.said);
    }
    for (const CString& line : stays) Own(line);
    if (cut)
      Own(u"the run was stopped during the records' look: what the look had not read or taken out of every account's "
          u"view by then stays as it is, for the next run's look");
    for (const std::u16string& key : order_) SayStrays(strays_.at(key));
    if (moreRefused_ > 0)
      why_.push_back(u"and " + Count(moreRefused_, u"%llu more refusal", u"%llu more refusals") +
                     u" of records as those above");
    if (own_.empty() && why_.empty() && !Wanting()) return {};
    // What the look could not look at for a want of the run's own comes
    // first: it acted on nothing from there on, and what it had judged
    // before is said after it.
    CString text;
    if (Wanting()) {
      WriteLookNoteOnce(u"Not looked at: " + Want());
      text = Want();
    }
    for (const std::vector<CString>* lines : {&own_, &why_})
      for (const CString& one : *lines) {
        WriteLookNoteOnce(u"Not recorded: " + one);
        text += (text.IsEmpty() ? CString() : CString(u"; ")) + one;
      }
    SetLastError(Wanting() ? ERROR_TOO_MANY_OPEN_FILES : ERROR_ACCESS_DENIED);
    return SayRecordsRemoved(Wanting() ? ::Want(text) : Refuse(text), removed_, &WriteLookNoteOnce);
  }

 private:
  // How the take of a stray went, and its place among the entries taken.
  struct StrayTake {
    Taken how = Taken::kLeft;
    std::size_t index = 0;
  };
  // A stray named: its Windows path, as shown, and its take.
  struct StrayTaken {
    CString shown;
    StrayTake taken;
  };
  // The strays of one folder below the Start menu: those named, and the
  // takes of those counted past them.
  struct Strays {
    CString folder;
    std::vector<StrayTaken> named;
    std::vector<StrayTake> more;
  };
  // A folder taken out of view whole: its refusal, how the box names it,
  // and its place among the entries taken.
  struct TakenFolder {
    CString head, said;
    std::size_t index = 0;
  };
  // Where a stray went, once the removal is over.
  enum class Went { kRemoved, kOutOfView, kLeft };
  Went WentTo(const StrayTake& taken) const {
    switch (taken.how) {
      case Taken::kTaken:
        return outOfView_.RemovedOf(taken.index).whole ? Went::kRemoved : Went::kOutOfView;
      case Taken::kGone:
      case Taken::kInPlace:
        return Went::kRemoved;
      default:
        return Went::kLeft;
    }
  }

  // The strays of `f` said: each named where it went, the rest counted.
  void SayStrays(const Strays& f) {
    const CString shown = Shown(f.folder);
    for (const StrayTaken& one : f.named) {
      switch (WentTo(one.taken)) {
        case Went::kRemoved:
          removed_.said.push_back(u"the entry " + one.shown);
          break;
        case Went::kOutOfView:
          removed_.taken.push_back(u"the entry " + one.shown);
          break;
        case Went::kLeft:
          removed_.left.push_back(u"the entry " + one.shown + u", which could not be removed");
          break;
      }
    }
    if (f.more.empty()) return;
    std::size_t went[3] = {0, 0, 0};
    for (const StrayTake& taken : f.more) ++went[static_cast<int>(WentTo(taken))];
    Refused(u"the Start-menu folder " + shown + u" held " +
            Count(f.more.size(), u"%llu more entry that is", u"%llu more entries that are") +
            u" no folder or shortcut of Setup's, refused as those named: every account's Start menu lists and starts "
            u"what lies there as the product's");
    const auto more = [&shown](std::size_t n) {
      return Count(n, u"%llu more entry of ", u"%llu more entries of ") + shown;
    };
    if (went[0]) removed_.said.push_back(more(went[0]));
    if (went[1]) removed_.taken.push_back(more(went[1]));
    if (went[2]) removed_.left.push_back(more(went[2]) + u", which could not be removed");
  }

  // A line of the look's own (what it took out of view, where what stays
  // lies): said, whatever else was, once in the run: a later look that
  // finds the same (what stays out of view where an earlier one left it)
  // says nothing of it again.
  void Own(const CString& line) {
    if (!said_.insert(line.str()).second) return;
    std::lock_guard lock(g_ownLinesMutex);
    if (g_ownLines.insert(line.str()).second) own_.push_back(line);
  }
  // A refusal of a record or a stray said, once; past kRefusalsSaid
  // counted.
  void Refused(const CString& why) {
    if (!said_.insert(why.str()).second) return;
    if (why_.size() < kRefusalsSaid) why_.push_back(why);
    else ++moreRefused_;
  }

  // The run's one object for what its looks take out of view, whose
  // folders were made before the run's first program.
  win32::OutOfView& outOfView_ = RunsOutOfView();
  std::vector<std::pair<CString, CString>> judged_;
  RemovedRecords removed_;
  std::vector<CString> own_, why_;
  std::unordered_set<std::u16string> said_;
  std::size_t moreRefused_ = 0;  // said past kRefusalsSaid: counted
  std::map<std::u16string, Strays> strays_;
  std::vector<std::u16string> order_;
  std::vector<TakenFolder> taken_;
};

}  // namespace

}  // namespace records

using namespace records;

void looks_test::NewRun() {
  {
    std::lock_guard lock(g_ownLinesMutex);
    g_ownLines.clear();
  }
  {
    std::lock_guard lock(g_notesMutex);
    g_notesWritten.clear();
    g_notesPending.clear();
  }
  g_removalsLeft = win32::kMostEntriesRemoved;
  g_lookBroken = false;
  ForgetStopsDuringLooks();
  ForgetRunsWant();
}

RemovedRecords RemoveRecordsNaming(const CString& strFolder) {
  Naming naming(strFolder);
  FolderNames listings;
  ReadProductRecords(naming, listings, strFolder);
  return naming.Removed();
}

Refusal<> SayRecordsRemoved(const Refusal<>& refused, const RemovedRecords& records, BOOL (*log)(LPCWSTR)) {
  // The box and the log count the shortcuts removed, and another account's
  // files at their names, and name a few records left; the log names a
  // few of each too: what they write grows with what the product made,
  // not with what another account put on a desktop a package left open (a
  // record of it that the removal finds replaced is one left).
  constexpr std::size_t kNamed = 32;
  std::vector<CString> said = records.said;
  const auto named = [&said, log](const std::vector<CString>& paths, const char16_t* one, const char16_t* many,
                             const char16_t* each, const char16_t* more) {
    if (paths.empty()) return;
    said.push_back(Count(paths.size(), one, many));
    for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i)
      log(u"Record removed: " + CString(each) + paths[i]);
    if (paths.size() > kNamed) log(u"Record removed: " + Count(paths.size() - kNamed, more, more));
  };
  for (const CString& what : records.said) log(u"Record removed: " + what);
  named(records.shortcuts, u"%llu shortcut", u"%llu shortcuts", u"the shortcut ", u"%llu more shortcuts");
  named(records.others, u"%llu file of another account's", u"%llu files of another account's",
        u"another account's file ", u"%llu more files of another account's");
  for (const CString& what : records.taken) log(u"Record taken out of view: " + what);
  std::vector<CString> left(records.left.begin(), records.left.begin() + std::min(records.left.size(), kNamed));
  if (records.left.size() > kNamed)
    left.push_back(Count(records.left.size() - kNamed, u"%llu more record, which could not be removed",
                         u"%llu more records, which could not be removed"));
  for (const CString& what : left) log(u"Record left: " + what);
  if (said.empty() && records.taken.empty() && left.empty()) return refused;
  const auto list = [](const std::vector<CString>& parts) {
    CString text;
    for (std::size_t i = 0; i < parts.size(); ++i)
      text += (i == 0 ? CString() : i + 1 == parts.size() ? CString(u" and ") : CString(u", ")) + parts[i];
    return text;
  };
  CString why = refused.Why();
  if (!said.empty()) why += u"; removed, as they named it: " + list(said);
  if (!records.taken.empty())
    why += u"; taken out of every account's view, for a later run to remove: " + list(records.taken);
  if (!left.empty()) why += u"; left, still naming it: " + list(left);
  why += u"; an administrator must close what is named above to other accounts, then install the product again";
  SetLastError(ERROR_ACCESS_DENIED);
  return refused.Saying(why);
}

Refusal<> LookAtTheRecords() {
  if (g_lookBroken) return {};
  try {
    Look look;
    FolderNames listings;
    ReadProductRecords(look, listings);
    return look.End();
  } catch (...) {
    g_lookBroken = true;
    throw;
  }
}

bool RecordsLookBroken() { return g_lookBroken; }
