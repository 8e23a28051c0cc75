// The records' look itself: each record judged as soon as it is read
// (records_read.cpp reads, records_judge.cpp holds the rules), removed
// where it is refused (records_remove.cpp), and what the listing refuses
// below the Start menu taken out of view as it is found; then all of it
// said, each refusal once. Its work, its descriptors and what it writes
// grow with what the product made, not with what another account put
// where it looks: a folder that account may change is taken whole and
// unread, its strays are named a few a folder and counted past that.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/installlog.h"
#include "job/installpath.h"
#include "job/runoutofview.h"
#include "records.h"
#include "win32core/codepage.h"
#include "win32ui/stop.h"

namespace records {

namespace {

// The stray entries of one folder the look names; past them it counts.
constexpr std::size_t kStraysNamed = 3;
// The refusals the look says, each once; past them it counts: records of
// another account's (its shortcuts on a common desktop a package left
// open) make no more lines in the box and install.log.
constexpr std::size_t kRefusalsSaid = 64;

CString Count(std::size_t n, const char16_t* one, const char16_t* many) {
  CString text;
  text.Format(n == 1 ? one : many, static_cast<unsigned long long>(n));
  return text;
}

class Look final : public Finds {
 public:
  // `naming`: the removal of the records naming that folder, which judges
  // nothing and takes nothing; empty: the look at a run's end.
  explicit Look(const CString& naming) : naming_(naming), stops_(win32ui::StopsAsked()) {}

  void Record(std::unique_ptr<ProductRecord> record) override {
    if (!naming_.IsEmpty()) {
      // Each record by the names its values lead to as its user reads
      // them: nothing of the library is loaded, nothing started.
      if (std::any_of(record->named.begin(), record->named.end(),
                      [this](const CString& name) { return NamesFolder(name, naming_); }))
        RemoveRecord(*record, removed_);
      return;
    }
    const Refusal<> looked = Judged(*record, judged_);
    if (!looked.Refused()) return;
    Say(looked.Why());
    RemoveRecord(*record, removed_);
  }

  bool Takes() const override { return naming_.IsEmpty(); }

  void OpenFolder(const MenuEntry& entry, int fd, const CString& why) override {
    const CString head = u"the Start-menu folder " + CString(win32::ShownName(entry.path.str())) + u" refused: " + why +
                         u"; every account's Start menu lists it";
    const TakeResult taken = TakeFolderOutOfView(outOfView_, entry, fd, [this] { return Stopped(); });
    switch (taken.how) {
      case Taken::kTaken:
        taken_.push_back({head, taken.index});
        removed_.said.push_back(u"the Start-menu folder " + CString(win32::ShownName(entry.path.str())));
        return;
      case Taken::kGone:
      case Taken::kNotFound:
        // Another entry at its name by the time it was taken (an
        // administrator's): left where it is, the next look's to judge.
        return Say(head + u", and it was no longer at its name when Setup took it: what is there now stays for the "
                          u"next look");
      case Taken::kClosed:
        return Say(head + u", so Setup closed it again (mode 0755) and removed what it could of what was in it; it "
                          u"could not be taken out of view (" +
                   CString(win32::Utf8ToUtf16(std::strerror(taken.error))) + u")");
      case Taken::kInPlace:
      case Taken::kLeft:
        break;
    }
    Say(head + u", and Setup could neither take it out of view nor close it again: an administrator must remove it");
  }

  void Stray(const MenuEntry& entry) override {
    const TakeResult taken = TakeStrayOutOfView(outOfView_, entry);
    const bool out = taken.how == Taken::kTaken || taken.how == Taken::kGone || taken.how == Taken::kInPlace;
    CString key = entry.folder;
    key.MakeUpper();
    auto [at, added] = strays_.try_emplace(key.str());
    Strays& folder = at->second;
    if (added) {
      folder.folder = entry.folder;
      order_.push_back(key.str());
    }
    if (folder.named < kStraysNamed) {
      ++folder.named;
      const CString shown(win32::ShownName(entry.path.str()));
      Say(u"the entry " + shown + u" of the Start-menu folder refused: it is " + entry.what +
          u", not a shortcut of Setup's; every account's Start menu lists and starts what lies in the product's folder "
          u"there as the product's, so Setup keeps nothing there but its own folders and shortcuts");
      if (out) removed_.said.push_back(u"the entry " + shown);
      else removed_.left.push_back(u"the entry " + shown + u", which could not be removed");
      return;
    }
    ++(out ? folder.moreOut : folder.moreLeft);
  }

  // A stop asked since the look began ends the removal of what it took
  // out of view, which stays out of view; the reading, judging and taking,
  // whose work is bounded by what the product made, end in any case. One
  // asked before (the run's own end, which the look is taken at) is no
  // reason to remove less.
  bool Stopped() const { return win32ui::StopsAsked() != stops_; }

  // What the look took out of view removed within its bound, all of it
  // said: the refusal, or none where the look refused nothing.
  Refusal<> End() {
    for (const std::u16string& key : order_) {
      const Strays& f = strays_.at(key);
      const std::size_t more = f.moreOut + f.moreLeft;
      if (more == 0) continue;
      const CString shown(win32::ShownName(f.folder.str()));
      Say(u"the Start-menu folder " + shown + u" held " +
          Count(more, u"%llu more entry", u"%llu more entries") +
          u" that are no folder or shortcut of Setup's, refused as those named: every account's Start menu lists "
          u"and starts what lies there as the product's");
      if (f.moreOut) removed_.said.push_back(Count(f.moreOut, u"%llu more entry of ", u"%llu more entries of ") + shown);
      if (f.moreLeft)
        removed_.left.push_back(Count(f.moreLeft, u"%llu more entry of ", u"%llu more entries of ") + shown +
                                u", which could not be removed");
    }
    std::vector<CString> stays;
    RemoveWhatWasTaken(outOfView_, stays, [this] { return Stopped(); });
    for (const auto& [head, index] : taken_) {
      const win32::OutOfView::Removed removed = outOfView_.RemovedOf(index);
      const std::size_t held = removed.entries - 1;  // what lay in it, the folder aside
      Say(head + u", so Setup took it out of every account's view, unread" +
          (!removed.whole ? CString()
           : held == 0    ? CString(u", and removed it whole, with nothing in it")
                          : u", and removed it whole, with " + Count(held, u"the %llu entry it held", u"the %llu entries it held")));
    }
    for (const CString& line : stays) Say(line);
    if (moreRefused_ > 0)
      why_.push_back(u"and " + Count(moreRefused_, u"%llu more refusal", u"%llu more refusals") +
                     u" of records as those above");
    if (why_.empty()) return {};
    CString text;
    for (const CString& one : why_) {
      WriteInstallLogInHeldFolder(u"Not recorded: " + one);
      text += (text.IsEmpty() ? CString() : CString(u"; ")) + one;
    }
    CountShortcuts(removed_);
    SetLastError(ERROR_ACCESS_DENIED);
    return SayRecordsRemoved(Refuse(text), removed_);
  }

  RemovedRecords& Removed() { return removed_; }

 private:
  // A refusal said, once.
  void Say(const CString& why) {
    if (!said_.insert(why.str()).second) return;
    if (why_.size() < kRefusalsSaid) why_.push_back(why);
    else ++moreRefused_;
  }

  // The strays of one folder below the Start menu: those named, and how
  // many more were taken out of view, or left.
  struct Strays {
    CString folder;
    std::size_t named = 0, moreOut = 0, moreLeft = 0;
  };

  const CString naming_;
  const unsigned stops_;  // the stops asked when the look began
  // The run's one object for what its looks take out of view, whose
  // folders were made before the run's first program.
  win32::OutOfView& outOfView_ = RunsOutOfView();
  std::vector<std::pair<CString, CString>> judged_;
  RemovedRecords removed_;
  std::vector<CString> why_;
  std::unordered_set<std::u16string> said_;
  std::size_t moreRefused_ = 0;  // said past kRefusalsSaid: counted
  std::map<std::u16string, Strays> strays_;
  std::vector<std::u16string> order_;
  // Each folder taken out of view whole: its refusal, and its place among
  // the entries taken.
  std::vector<std::pair<CString, std::size_t>> taken_;
};

}  // namespace

}  // namespace records

using namespace records;

RemovedRecords RemoveRecordsNaming(const CString& strFolder) {
  Look look(strFolder);
  FolderNames listings;
  ReadProductRecords(look, listings, strFolder);
  CountShortcuts(look.Removed());
  return look.Removed();
}

Refusal<> LookAtTheRecords() {
  Look look{CString()};
  FolderNames listings;
  ReadProductRecords(look, listings);
  return look.End();
}
