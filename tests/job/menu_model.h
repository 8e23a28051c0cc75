// The records' rule's model of the look below the Start menu and on the
// common desktop (records_rule_test.cpp): what a laid layout of entries
// leaves in every account's view after the look, and what the look says
// (the refusal's parts, which install.log's "Not recorded:" lines repeat,
// and install.log's "Record removed:", "Record taken out of view:" and
// "Record left:" lines), worked out from the rules as they are written,
// not from the code that keeps them:
//
//  - The product's folders are the entries of the common programs folder
//    named the caption whatever its case. Through a programs folder another
//    account may change, nothing is listed or taken, and no level below it
//    is looked up in another case: the product's own shortcuts at their
//    names there, each by its own spelling alone, are refused and removed,
//    a folder at such a name said as left. A programs folder that cannot
//    be opened (a link of the user's) is said, and nothing through it is
//    looked at: the product's shortcuts there are refused by their
//    folders' route and left. One that cannot be read is said, and only the
//    product's folder at the caption's own spelling is looked at.
//  - Below the product's folders, each entry by what it is, in the order
//    of its name's bytes, depth first: another account's folder, a folder
//    64 levels below the product's folder, a folder the listing cannot
//    open (said with its mode where that lets other accounts write in it)
//    or cannot read, and a folder whose listing would pass the 16,384
//    entries the look lists in all are strays; a folder of Setup's another
//    account may write in is taken out of view whole, unread; Setup's
//    closed folder is entered. A link, whatever its name and whoever's it is, is a stray; so
//    are a FIFO, socket or device, another account's file, whatever its
//    name, and Setup's file another account may write. Anything else of
//    Setup's named ".lnk" in any case is a shortcut, read later; Setup's
//    closed file stays. Each entry is judged and said by its host name.
//  - A stray goes out of view in one rename; where its folder lies on
//    another file system than the drive's, anything but a folder is removed
//    in place and a folder stays, said as left. An open folder there is
//    closed again and emptied through a folder of Setup's own made in it.
//    Each folder, as spelled, names its first three strays and counts the
//    rest.
//  - Each entry at a shortcut's name, whatever its case (by its own
//    spelling alone in a folder whose route another account may change),
//    is a record of its own, judged by itself: no closed regular file of
//    Setup's, a file larger than the look reads, or a link whose values
//    lead to what the user's account may change, and it is refused and
//    removed; another account's entry there is removed unread, said as
//    that account's file. On the common desktop a shortcut is the
//    product's by its name, or where it starts something in the folder a
//    record names; any other is not read, nor is another account's file
//    there but at the product's names. An open desktop is not listed at
//    all: the product's names alone are looked at there.
//  - What was taken is removed in the order taken, reading at most 32,768
//    entries; what cannot be removed (or read), or lies past that, stays
//    out of view, said as taken out of view, not as removed.
//  - The look's own lines (a programs folder it could not look into, a
//    folder on a file system of its own closed again, a folder taken
//    whole, where what stays lies) are said first, always, in that order. Each refusal is said once, whatever number of
//    records it refuses; at most 64 are said, the rest counted; at most 32
//    shortcuts, 32 files of other accounts' and 32 records left are named,
//    the rest counted.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace menumodel {

// The bounds the model holds the look to.
inline constexpr int kMenuDepth = 64;
inline constexpr std::size_t kMostListed = std::size_t{1} << 14;
inline constexpr std::size_t kStraysNamed = 3;
inline constexpr std::size_t kRefusalsSaid = 64;
inline constexpr std::size_t kShortcutsNamed = 32;
inline constexpr std::size_t kLeftNamed = 32;  // records named as left
inline constexpr std::size_t kMostRemoved = std::size_t{1} << 15;  // entries a removal reads
// The user's folder the user's links lead to.
inline const std::string kUsersFolder = "C:\\Users\\User\\Menu";

enum class Type { kFolder, kFile, kLink, kFifo, kSocket, kDevice };
enum class Open { kNo, kByMode, kByList };
// What a file holds, as the look reads it.
enum class Holds {
  kNothing,           // no shortcut's bytes (a program, a text)
  kOwnLink,           // a link starting the product's closed program
  kUsersLink,         // a link starting the user's program
  kBigOwnLink,        // the product's link, in a file larger than the look reads
  kNoLink,            // bytes that hold no link
  kNamedLink,         // a link starting the program of the installation folder a record names
  kNamedUsersFolder,  // the same, in the user's working folder
};

// One entry laid.
struct Entry {
  std::string name;
  Type type = Type::kFile;
  bool users = false;  // the user's, else Setup's
  Open open = Open::kNo;
  Holds holds = Holds::kNothing;
  std::string to;          // a link's text
  bool mount = false;      // a folder on a file system of its own
  bool immutable = false;  // a folder that can be neither renamed nor removed
  bool shut = false;       // a folder the listing cannot open
  bool unread = false;     // a folder that opens, but whose entries cannot be read
  int empties = 0;         // a folder's closed empty files of Setup's ("f0", "f1", ...)
  std::vector<Entry> below;
};

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
inline bool SameNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }
inline bool IsShortcutName(const std::string& name) {
  return name.size() > 4 && Upper(name.substr(name.size() - 4)) == ".LNK";
}

// The entries below `e`, each level's and its empties.
inline std::size_t CountBelow(const Entry& e) {
  std::size_t n = static_cast<std::size_t>(e.empties);
  for (const Entry& b : e.below) n += 1 + CountBelow(b);
  return n;
}
// Whether what lies in `e` cannot all be removed once `e` is taken out of
// view: an immutable folder, one whose entries cannot be read, or a file
// system of its own mounted there.
inline bool HoldsUnremovable(const Entry& e) {
  return e.immutable || e.unread ||
         std::any_of(e.below.begin(), e.below.end(), [](const Entry& b) { return b.mount || HoldsUnremovable(b); });
}

// What the look leaves and says, by the Windows paths the look spells.
struct Outcome {
  std::set<std::string> gone;                // each with all below it
  std::set<std::string> closedAgain;         // mode 0755, no access list
  std::set<std::string> left;                // stays in view, said as left
  std::vector<std::string> said;             // the refusal's parts (Item), the look's own lines first
  std::vector<std::string> ownLines;         // of `said`, the look's own lines
  std::vector<std::string> removed;          // "Record removed:", "Record taken out of view:" and "Record left:" lines (Removal)
  std::vector<std::string> shortcutsRemoved;  // of `removed`, the shortcuts named
  std::vector<std::string> othersRemoved;     // of `removed`, another account's files at shortcuts' names
  bool staysOutOfView = false;               // something taken could not be removed
  std::size_t takenEntries = 0;              // the entries below what was taken
  bool nothingTaken = false;                 // the programs folder is open or cannot be opened: nothing listed
};

// The layout the model judges: the programs folder (its name as the disk
// spells it) and the common desktop, with the Windows folders they lie in,
// and the product's names.
struct Layout {
  const Entry* programs = nullptr;
  const Entry* desktop = nullptr;
  std::string startMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
  std::string publicFolder = "C:\\Users\\Public";
  std::string caption = "Vornex 2025";
  // The product's shortcuts of this run by the folder Setup makes them in
  // (below the product's folder; "Settings" its folder of migration).
  std::vector<std::string> menuNames = {"Vornex 2025.lnk", "Uninstall Vornex 2025.lnk",
                                        "Office OLE Drawing Object Converter.lnk", "Tool Palettes Import Tool.lnk",
                                        "Attach Digital Signatures.lnk"};
  std::vector<std::string> settingsNames = {"Migrate.lnk", "Export.lnk", "Import.lnk", "Reset.lnk"};
  std::vector<std::string> desktopNames = {"Vornex 2025.lnk", "Vornex 2025 beta.lnk"};
  // The installation folder the records name.
  std::string named = "C:\\Program Files\\Vornex";
};

class Model {
 public:
  explicit Model(const Layout& layout) : l_(layout) {}

  Outcome Run() {
    programs_ = l_.startMenu + "\\" + l_.programs->name;
    desktop_ = l_.publicFolder + "\\" + l_.desktop->name;
    Index(*l_.programs, programs_, false);
    Index(*l_.desktop, desktop_, false);
    // The names of the product's own shortcuts, found as the shell finds
    // their folders (each level as the disk spells it) before anything is
    // taken.
    const std::string product = Spelled(l_.caption);
    AddGroup(desktop_, l_.desktopNames[0], false);
    for (const std::string& name : l_.menuNames) AddGroup(product, name, false);
    const std::string settings = SpelledBelow(product, "Settings");
    for (const std::string& name : l_.settingsNames) AddGroup(settings, name, false);
    for (const std::string& name : l_.desktopNames) AddGroup(desktop_, name, false);
    Listing();
    // An open desktop is not listed: what lies there is another account's
    // to choose.
    std::vector<std::string> names;
    for (const Entry& e : l_.desktop->below)
      if (l_.desktop->open == Open::kNo && e.type != Type::kFolder && IsShortcutName(e.name)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AddGroup(desktop_, name, true);
    for (const Group& g : groups_) Read(g);
    End();
    return o_;
  }

 private:
  struct Group {
    std::string folder, name;
    bool onlyWhereNamed;
  };
  // A stray's way out of view: taken (its place among what was taken,
  // whose removal says where it went), removed in place, or left.
  struct StrayTake {
    std::size_t taken = SIZE_MAX;
    bool inPlace = false;
  };
  struct Strays {
    std::string folder;
    std::vector<std::pair<std::string, StrayTake>> named;  // each as shown
    std::vector<StrayTake> more;
  };
  // What was taken out of view, in the order taken, and whether the
  // removal removed it whole.
  struct Taken {
    const Entry* e;
    bool whole = false;
  };
  // A folder taken whole: its place among what was taken, and its path.
  struct TakenFolder {
    std::size_t taken;
    std::string path;
  };

  void Index(const Entry& e, const std::string& path, bool mounted) {
    const bool on = mounted || e.mount;
    at_[path] = {&e, on};
    for (const Entry& b : e.below) Index(b, path + "\\" + b.name, on);
  }
  const Entry* At(const std::string& path) const {
    const auto it = at_.find(path);
    return it == at_.end() ? nullptr : it->second.first;
  }
  bool Gone(const std::string& path) const {
    for (std::string p = path;;) {
      if (o_.gone.count(p)) return true;
      const std::size_t slash = p.rfind('\\');
      if (slash == std::string::npos || slash <= 2) return false;
      p.resize(slash);
    }
  }
  // The entry `name` of the folder `folder` as Windows finds it: the one
  // spelled so, else, where no other account may change the folder or a
  // level above it, the one entry named so in another case; as given
  // where several are (Windows takes none of them for it) or where the
  // folder is not looked in or cannot be read.
  std::string SpelledBelow(const std::string& folder, const std::string& name) const {
    const Entry* f = At(folder);
    std::vector<std::string> like;
    if (f && f->type == Type::kFolder)
      for (const Entry& e : f->below)
        if (SameNoCase(e.name, name)) like.push_back(e.name);
    if (std::find(like.begin(), like.end(), name) != like.end() || like.empty() || RouteOpen(folder, true) ||
        f->unread)
      return folder + "\\" + name;
    if (like.size() == 1) return folder + "\\" + like.front();
    return folder + "\\" + name;
  }
  std::string Spelled(const std::string& name) const { return SpelledBelow(programs_, name); }

  void AddGroup(const std::string& folder, const std::string& name, bool onlyWhereNamed) {
    if (name.empty() || name.find_first_of("\\/") != std::string::npos || name == "." || name == "..") return;
    const std::string key = folder + "\\" + Upper(name);
    const auto [it, added] = groupAt_.emplace(key, groups_.size());
    if (!added) {
      groups_[it->second].onlyWhereNamed = groups_[it->second].onlyWhereNamed && onlyWhereNamed;
      return;
    }
    groups_.push_back({folder, name, onlyWhereNamed});
  }

  // ------------------------------------------------------ the listing

  void Listing() {
    // A programs folder that cannot be opened is said: nothing below it is
    // looked at.
    if (l_.programs->type != Type::kFolder) Own("programs-unopened " + programs_);
    if (l_.programs->open != Open::kNo || l_.programs->type != Type::kFolder) {
      o_.nothingTaken = true;
      return;
    }
    // One that cannot be read is said too: the product's folder at the
    // caption's own spelling alone is looked at there.
    if (l_.programs->unread) Own("programs-unread " + programs_);
    std::vector<const Entry*> product;
    for (const Entry& e : l_.programs->below)
      if (l_.programs->unread ? e.name == l_.caption : SameNoCase(e.name, l_.caption)) product.push_back(&e);
    std::sort(product.begin(), product.end(), [](const Entry* a, const Entry* b) { return a->name < b->name; });
    for (const Entry* e : product) Visit(*e, programs_, kMenuDepth, false);
  }

  void Visit(const Entry& e, const std::string& folder, int depth, bool mounted) {
    const std::string path = folder + "\\" + e.name;
    const bool on = mounted || e.mount;
    if (e.type == Type::kFolder) {
      if (e.users) return Stray(e, folder, path, "others-folder", on);
      if (depth <= 0) return Stray(e, folder, path, "too-deep", on);
      if (e.shut) return Stray(e, folder, path, e.open != Open::kNo ? "shut-writable" : "shut", on);
      if (e.open != Open::kNo) return OpenFolder(e, path, on);
      if (e.unread) return Stray(e, folder, path, "shut", on);
      const std::size_t n = static_cast<std::size_t>(e.empties) + e.below.size();
      if (n > kMostListed - std::min(listed_, kMostListed)) return Stray(e, folder, path, "too-large", on);
      listed_ += n;
      std::vector<const Entry*> below;
      for (const Entry& b : e.below) below.push_back(&b);
      std::sort(below.begin(), below.end(), [](const Entry* a, const Entry* b) { return a->name < b->name; });
      for (const Entry* b : below) Visit(*b, path, depth - 1, on);
      return;
    }
    if (e.type == Type::kLink) return Stray(e, folder, path, "link", on);
    if (IsShortcutName(e.name) && !e.users) return AddGroup(folder, e.name, false);
    if (e.type != Type::kFile) return Stray(e, folder, path, "special", on);
    if (e.users) return Stray(e, folder, path, "others-file", on);
    if (e.open != Open::kNo) return Stray(e, folder, path, "writable", on);
  }

  void Stray(const Entry& e, const std::string& folder, const std::string& path, const std::string& kind, bool on) {
    refused_.insert(path);
    // Out of view in one rename; on a file system of its own, in place,
    // where it is no folder.
    const bool out = !on || e.type != Type::kFolder;
    if (out) o_.gone.insert(path);
    else o_.left.insert(path);
    StrayTake take;
    if (out && !on) {
      take.taken = taken_.size();
      taken_.push_back({&e});
    }
    take.inPlace = out && on;
    auto [it, added] = strays_.try_emplace(folder);
    if (added) {
      it->second.folder = folder;
      strayOrder_.push_back(folder);
    }
    Strays& s = it->second;
    if (s.named.size() < kStraysNamed) {
      const std::string shown = folder + "\\" + Shown(e.name);
      Say("stray " + kind + " " + shown);
      s.named.push_back({shown, take});
      return;
    }
    s.more.push_back(take);
  }

  void OpenFolder(const Entry& e, const std::string& path, bool on) {
    refused_.insert(path);
    if (!on) {
      // Said once the removal is over: removed whole, or not (End).
      o_.gone.insert(path);
      folders_.push_back({taken_.size(), path});
      taken_.push_back({&e});
      return;
    }
    // On a file system of its own: closed again, what is in it moved into
    // a folder of Setup's own made in it and removed there; the folder
    // itself goes where it is no file system's own folder.
    for (const Entry& b : e.below) o_.gone.insert(path + "\\" + b.name);
    if (e.empties) o_.gone.insert(path + "\\f*");
    if (e.mount) o_.closedAgain.insert(path);
    else o_.gone.insert(path);
    Own("open-closed " + path);
    o_.removed.push_back("removed-what " + path);
  }

  // A host name as the look shows it: a byte of no Windows spelling as
  // "\xNN" (the names laid hold no other byte past ASCII), a backslash as
  // it is.
  static std::string Shown(const std::string& name) {
    std::string out;
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
        continue;
      }
      static const char kHex[] = "0123456789ABCDEF";
      out += std::string("\\x") + kHex[static_cast<unsigned char>(c) >> 4] + kHex[c & 0xF];
    }
    return out;
  }

  // --------------------------------------------------- the shortcuts

  bool Behind(const std::string& folder) const {
    for (std::string f = folder;;) {
      if (refused_.count(f)) return true;
      const std::size_t slash = f.rfind('\\');
      if (slash == std::string::npos || slash <= 2) return false;
      f.resize(slash);
    }
  }
  // Whether the route to the folder `folder` lets another account change
  // it: the programs folder or the desktop open (any level below them that
  // was open was taken by the listing); with `levels`, a level below them
  // on the way too.
  bool RouteOpen(const std::string& folder, bool levels = false) const {
    for (const auto& [top, e] : {std::pair{programs_, l_.programs}, std::pair{desktop_, l_.desktop}}) {
      if (folder != top && !folder.starts_with(top + "\\")) continue;
      if (e->open != Open::kNo) return true;
      if (!levels) return false;
      for (std::string at = top; at.size() < folder.size();) {
        at = folder.substr(0, folder.find('\\', at.size() + 1));
        const Entry* level = At(at);
        if (!level || level->users || level->open != Open::kNo) return true;
      }
    }
    return false;
  }
  // Whether the file `e` fails the look at a file a record relies on: no
  // closed regular file of Setup's.
  static bool FailsAsAFile(const Entry& e) { return e.type != Type::kFile || e.users || e.open != Open::kNo; }

  void Read(const Group& g) {
    if (l_.programs->type != Type::kFolder && g.folder.starts_with(programs_ + "\\")) {
      // Its folder cannot be walked: a record by the name alone, refused
      // by its route, which cannot be removed.
      Say("shortcut-route " + g.folder);
      o_.removed.push_back("left-shortcut " + g.folder + "\\" + g.name);
      return;
    }
    if (Behind(g.folder)) return;
    const Entry* folder = At(g.folder);
    if (!folder || folder->type != Type::kFolder || Gone(g.folder)) return;
    // Each entry at the name, whatever its case, a record of its own
    // judged by itself; in a folder whose route another account may
    // change, which is never listed for a name, the entry of the name's
    // own spelling alone.
    const bool routeOpen = RouteOpen(g.folder, true);
    for (const Entry& e : folder->below) {
      const std::string path = g.folder + "\\" + e.name;
      if (!(routeOpen ? e.name == g.name : SameNoCase(e.name, g.name)) || Gone(path) || !read_.insert(path).second)
        continue;
      // Another account's file is not read: on the desktop, none of the
      // product's but at the product's names.
      if (g.onlyWhereNamed && e.users) continue;
      const bool link = e.type == Type::kFile && e.holds != Holds::kBigOwnLink && e.holds != Holds::kNoLink &&
                        e.holds != Holds::kNothing;
      const bool named = link && !e.users && (e.holds == Holds::kNamedLink || e.holds == Holds::kNamedUsersFolder);
      if (g.onlyWhereNamed && !named) continue;
      // Refused for the first of what it relies on that fails: its
      // folder's route, its entry, its own file read, what its link
      // starts.
      const bool readWhole = e.type == Type::kFile && e.holds != Holds::kBigOwnLink;
      std::string why;
      if (routeOpen) why = "shortcut-route " + g.folder;
      else if (FailsAsAFile(e)) why = "shortcut-file " + path;
      else if (!readWhole) why = "shortcut " + path;
      else if (link && (e.holds == Holds::kUsersLink || e.holds == Holds::kNamedUsersFolder)) why = "value " + kUsersFolder;
      if (why.empty()) continue;
      Say(why);
      // Another account's entry is removed unread, and said as that
      // account's file.
      if (e.type == Type::kFolder) {
        o_.left.insert(path);
        o_.removed.push_back((e.users ? "left-others " : "left-shortcut ") + path);
      } else {
        o_.gone.insert(path);
        (e.users ? o_.othersRemoved : o_.shortcutsRemoved).push_back(path);
      }
    }
  }

  // A refusal, said once whatever number of records it refuses.
  void Say(const std::string& why) {
    if (sayings_.insert(why).second) refusals_.push_back(why);
  }
  // A line of the look's own.
  void Own(const std::string& line) {
    if (sayings_.insert(line).second) o_.ownLines.push_back(line);
  }

  // ---------------------------------------------------------- the end

  // The removal of what was taken, in the order taken, within its bound
  // of entries read: an entry that holds what cannot be removed stays, and
  // so does the one the bound runs out in, and every one after it.
  void Removal() {
    std::size_t left = kMostRemoved;
    for (Taken& t : taken_) {
      const std::size_t n = CountBelow(*t.e);
      o_.takenEntries += n;
      t.whole = left > 0 && n <= left && !HoldsUnremovable(*t.e);
      left = left == 0 || n > left ? 0 : left - n;
      if (!t.whole) o_.staysOutOfView = true;
    }
  }

  // Where a stray went once the removal is over, as install.log's lines
  // begin.
  std::string Went(const StrayTake& take) const {
    if (take.inPlace) return "removed-";
    if (take.taken == SIZE_MAX) return "left-";
    return taken_[take.taken].whole ? "removed-" : "taken-";
  }

  void End() {
    Removal();
    for (const TakenFolder& f : folders_) {
      const Taken& t = taken_[f.taken];
      Own(t.whole ? "open-whole " + std::to_string(CountBelow(*t.e)) + " " + f.path : "open-taken " + f.path);
      o_.removed.push_back((t.whole ? "removed-folder " : "taken-folder ") + f.path);
    }
    if (o_.staysOutOfView) Own("stays");
    for (const std::string& key : strayOrder_) {
      const Strays& s = strays_.at(key);
      for (const auto& [shown, take] : s.named) o_.removed.push_back(Went(take) + "entry " + shown);
      if (s.more.empty()) continue;
      Say("more " + std::to_string(s.more.size()) + " " + s.folder);
      std::map<std::string, std::size_t> went;
      for (const StrayTake& take : s.more) ++went[Went(take)];
      for (const auto& [how, n] : went) o_.removed.push_back(how + "more " + std::to_string(n) + " " + s.folder);
    }
    o_.said = o_.ownLines;
    o_.said.insert(o_.said.end(), refusals_.begin(), refusals_.end());
  }

  const Layout& l_;
  std::string programs_, desktop_;
  std::map<std::string, std::pair<const Entry*, bool>> at_;  // each entry by its path, and whether it lies on a mount
  std::vector<Group> groups_;
  std::map<std::string, std::size_t> groupAt_;
  std::set<std::string> refused_, read_, sayings_;
  std::vector<std::string> refusals_;
  std::map<std::string, Strays> strays_;
  std::vector<std::string> strayOrder_;
  std::size_t listed_ = 0;
  std::vector<Taken> taken_;
  std::vector<TakenFolder> folders_;
  Outcome o_;
};

// ------------------------------------------------- what the look said

// The kind of a stray by the words the look says it in ("it is ...").
inline std::string StrayKind(const std::string& what) {
  if (what.starts_with("a folder Setup could not look into") &&
      what.find(", whose mode lets other accounts write in it") != std::string::npos)
    return "shut-writable";
  static const std::pair<const char*, const char*> kKinds[] = {
      {"a folder of another account's", "others-folder"},
      {"a folder too deep", "too-deep"},
      {"a folder holding more entries", "too-large"},
      {"a link", "link"},
      {"a FIFO, socket or device", "special"},
      {"a file of another account's", "others-file"},
      {"a file every account's Start menu starts or opens", "writable"},
      {"a file that could not be looked at", "unlooked"},
      {"a folder Setup could not look into", "shut"},
  };
  for (const auto& [words, kind] : kKinds)
    if (what.starts_with(words)) return kind;
  return "unknown (" + what.substr(0, 60) + ")";
}

// The number at the start of `text`, and what follows it.
inline bool Number(const std::string& text, std::size_t& n, std::string& rest) {
  std::size_t i = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == 0) return false;
  n = std::stoul(text.substr(0, i));
  rest = text.substr(i);
  return true;
}

// One part of the refusal, in the model's terms.
inline std::string Item(const std::string& part) {
  const auto between = [&part](const std::string& head, const std::string& tail, std::string& out) {
    if (!part.starts_with(head)) return false;
    const std::size_t end = part.find(tail, head.size());
    if (end == std::string::npos) return false;
    out = part.substr(head.size(), end - head.size());
    return true;
  };
  std::string path;
  if (between("the Start menu's programs folder ", " could not be looked into: ", path)) return "programs-unopened " + path;
  if (between("the Start menu's programs folder ", " could not be read (", path)) return "programs-unread " + path;
  static const std::string kStray = " of the Start-menu folder refused: it is ";
  if (between("the entry ", kStray, path))
    return "stray " + StrayKind(part.substr(part.find(kStray) + kStray.size())) + " " + path;
  if (between("the Start-menu folder ", " held ", path)) {
    std::size_t n = 0;
    std::string rest;
    if (Number(part.substr(part.find(" held ") + 6), n, rest) && rest.starts_with(" more entr"))
      return "more " + std::to_string(n) + " " + path;
  }
  if (between("the Start-menu folder ", " refused: ", path)) {
    if (part.find("so Setup took it out of every account's view, unread") != std::string::npos) {
      if (part.find(", and removed it whole, with nothing in it") != std::string::npos) return "open-whole 0 " + path;
      static const std::string kWith = ", and removed it whole, with the ";
      std::size_t n = 0;
      std::string rest;
      if (const std::size_t w = part.find(kWith); w != std::string::npos && Number(part.substr(w + kWith.size()), n, rest))
        return "open-whole " + std::to_string(n) + " " + path;
      return "open-taken " + path;
    }
    if (part.find("so Setup closed it again") != std::string::npos) return "open-closed " + path;
    return "open-other " + path;
  }
  if (between("the shortcut folder ", " refused: ", path)) {
    // An entry at the shortcut's name ("<folder>\\<name><how>"), else a
    // level of its route.
    const std::string rest = part.substr(std::string("the shortcut folder ").size() + path.size() + 10);
    if (!rest.starts_with(path + "\\")) return "shortcut-route " + path;
    std::size_t end = rest.size();
    for (const char* how : {" is a link", " lies in a folder", " cannot be ", " is a folder", " is not ", ": "})
      end = std::min(end, rest.find(how, path.size() + 1));
    return "shortcut-file " + path + "\\" + rest.substr(path.size() + 1, end - path.size() - 1);
  }
  if (between("the shortcut ", " refused: ", path)) return "shortcut " + path;
  if (between("the folder ", " refused: ", path)) return "value " + path;
  if (part.starts_with("and ")) {
    std::size_t n = 0;
    std::string rest;
    if (Number(part.substr(4), n, rest) && rest.starts_with(" more refusal")) return "more-refusals " + std::to_string(n);
  }
  if (part.starts_with("what Setup took out of every account's view could not all be removed")) return "stays";
  return "unknown: " + part;
}

// The parts of the look's refusal `why`, as said (the records removed and
// left, and the advice after them, aside).
inline std::vector<std::string> Parts(const std::string& why) {
  std::size_t end = why.size();
  for (const char* tail : {"; removed, as they named it: ", "; taken out of every account's view, for a later run to remove: ",
                           "; left, still naming it: ", "; an administrator must close what is named above"})
    end = std::min(end, why.find(tail));
  static const char* const kHeads[] = {"the entry C:\\", "the Start-menu folder C:\\", "the shortcut C:\\",
                                       "the shortcut folder C:\\", "the folder C:\\", "installation folder ",
                                       "what Setup took out of every account's view", "the entry Setup found at ",
                                       "the Start menu's programs folder "};
  const auto head = [&why](std::size_t at) {
    return std::any_of(std::begin(kHeads), std::end(kHeads),
                       [&](const char* h) { return why.compare(at, std::char_traits<char>::length(h), h) == 0; }) ||
           (why.compare(at, 4, "and ") == 0 && at + 4 < why.size() && std::isdigit(static_cast<unsigned char>(why[at + 4])));
  };
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = why.find("; ");; at = why.find("; ", at + 2)) {
    if (at == std::string::npos || at >= end) {
      if (from < end) parts.push_back(why.substr(from, end - from));
      break;
    }
    if (!head(at + 2)) continue;
    parts.push_back(why.substr(from, at - from));
    from = at + 2;
  }
  return parts;
}

// One "Record removed:", "Record taken out of view:" or "Record left:"
// line of install.log, in the model's terms; empty for a line of none.
inline std::string Removal(const std::string& line) {
  static const std::string kRemoved = "Record removed: ", kTaken = "Record taken out of view: ", kLeft = "Record left: ",
                           kCould = ", which could not be removed";
  std::string text, verb;
  if (line.starts_with(kRemoved)) {
    verb = "removed-";
    text = line.substr(kRemoved.size());
  } else if (line.starts_with(kTaken)) {
    verb = "taken-";
    text = line.substr(kTaken.size());
  } else if (line.starts_with(kLeft)) {
    verb = "left-";
    text = line.substr(kLeft.size());
    if (!text.ends_with(kCould)) return "unknown: " + line;
    text.resize(text.size() - kCould.size());
  } else {
    return {};
  }
  for (const auto& [head, kind] : {std::pair<std::string, std::string>{"the entry ", "entry "},
                                   {"the Start-menu folder ", "folder "}, {"the shortcut ", "shortcut "},
                                   {"another account's file ", "others "},
                                   {"what was in the Start-menu folder ", "what "}})
    if (text.starts_with(head)) return verb + kind + text.substr(head.size());
  std::size_t n = 0;
  std::string rest;
  if (Number(text, n, rest)) {
    if (rest == " more shortcuts") return verb + "more-shortcuts " + std::to_string(n);
    if (rest == " more files of another account's") return verb + "more-others " + std::to_string(n);
    if (rest == " more record" || rest == " more records") return verb + "more-records " + std::to_string(n);
    for (const char* of : {" more entry of ", " more entries of "})
      if (rest.starts_with(of)) return verb + "more " + std::to_string(n) + " " + rest.substr(std::strlen(of));
  }
  return "unknown: " + line;
}

// What of `expected` and `found` the other lacks, each a multiset.
inline std::pair<std::vector<std::string>, std::vector<std::string>> Differences(std::vector<std::string> expected,
                                                                                  std::vector<std::string> found) {
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
  std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  return {missing, extra};
}

}  // namespace menumodel
