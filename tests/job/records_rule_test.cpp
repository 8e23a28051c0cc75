// The records' look and the uses of what it keeps judge a name by one
// rule. Each case writes a generated value of every kind the look reads,
// each in a record of its own: the Add/Remove entry's command lines, icon,
// help link and folder, the setup key's path, the shell extension's class
// key, and shortcuts' targets, icon and working folders in the product's
// Start-menu folder. Each is spelled another way (a separator "/" or
// doubled, a level in another case, a "." level or a ".." back out of a
// level that is not there, a level ending in dots or a blank, a "." or a
// ".." or a backslash after the last level, no drive, an extension or
// none, quoted or not, arguments, an icon's index, a web address in any
// case or a value beginning as one that is none, longer than any read, a
// type the look does not read). The machine has, beside the product's
// closed folder, the user's own folder, files and link, a link of root's
// to the user's folder, and below a closed folder of root's a middle level
// of the user's, one open to every account, a link of the user's, and a
// link of root's at a program's name; the user's programs are at the free
// names an unquoted line with a blank tries first (C:\Program.exe,
// C:\Program).
//
// Once the looks are over, the user's account does what it may: its links
// lead to its own folder, what lies in the folder open to every account is
// its own, and the files every account may write hold its program and
// library. Then every value the looks kept is used as its user uses it,
// read as Windows reads a name (WindowsReads), from the panel's current
// folder: a command line started as the Add/Remove panel starts it
// (CreateProcessW with no program name), a help link and a shortcut as the
// shell starts them (a web address the browser's), an icon, a working
// folder and a document opened, an installation folder read whole (its
// program reads and removes all below it), a class key's library loaded as
// a shell loads it. None may start, load or open what the user's account
// may change. The look may refuse a value it cannot follow, but no web
// address; it may not keep one whose use reaches what the user's account
// may change.
//
// Below the Start menu, each case lays the common Start menu's programs
// folder and the common desktop anew (DrawMenu): the product's folders in
// any case, entries of every kind by either account, open to the user's
// account by their mode or an access list, on file systems of their own,
// past the look's depth and count, folders nothing can remove or the
// listing cannot open or read, a programs folder that cannot be opened or
// read. A model of the rules of the listing, the look and the removal
// (menu_model.h) says from the layout what the look is to leave in every
// account's view and what it is to say; the look is taken, and what it
// left (each entry's kind, owner, mode, access list and bytes), the parts
// of its refusal (the look's own lines first, in the model's order, then
// the refusals, each once, in any order) and install.log's lines (each
// once, in any order) are held to the model (JudgeMenu). Then the user's
// account acts as itself wherever it still may, and every entry left in
// the product's folders is started as the shell's listing starts it.
//
// Each rule of those, dropped alone, fails the cases (each seen so, with
// its mutant), but these, whose mutants leave what is in view and what is
// said as it was:
//  - each folder's one listing kept for the look-ups, each shortcut read
//    once, the desktop listed within a bound, an open programs folder read
//    within its bound, no folder another account may change read for a
//    record's file, another account's files on the desktop neither taken
//    for shortcuts nor opened nor read (another check refuses, or passes
//    over, the same): they bound the look's work and memory, which the
//    benchmark, the many-entries tests and the records' reading tests
//    measure;
//  - the caption's own spelling looked at past the programs folder's
//    bound, a shortcut that cannot be opened refused, no rename to another
//    file system tried, a shortcut read only where its folder's name leads
//    as spelled: a programs folder read to its bound is an open one,
//    through which nothing is taken, and for the others another check
//    refuses the same first;
//  - an entry whose host name has no Windows spelling neither taken for a
//    name (win32::NamesWindowsTakes) nor kept in a listing (FolderNames):
//    made UTF-16, such a name holds a U+FFFD, which no name the look looks
//    up here holds but one a listing gave for such an entry, and a look-up
//    by that name finds the entry spelled so or none, either way; the
//    stand-in's names tests hold the first;
//  - a folder of taken entries of Setup's own passed over below the Start
//    menu: no layout holds one (the look makes one there only to empty a
//    folder on a file system of its own, and removes it in the same look);
//    the out-of-view tests of a file system of its own hold it;
//  - in an open folder on a file system of its own, the moves into that
//    folder of Setup's own ended by a stop between them, and what could
//    not be moved (a move that fails, more entries than one removal reads)
//    said as staying there, listed: no case stops the look, and every move
//    of a layout's entries there succeeds within the bound, as the model
//    has it; the out-of-view tests of a file system of its own hold them
//    (AStopInAnOpenFolderThatCannotBeTaken, WhatCannotBeMoved);
//  - the removal of the records naming a folder taking only those: it is
//    no look, which the cases take; the install job's tests hold it;
//  - what another account does between the look and its act (an entry
//    replaced as it is taken or removed, a folder changed as it is read, a
//    link put at a lifted name, a folder filled or lifted folders entered
//    as it is emptied) and a stop: the out-of-view, many-entries and stops
//    tests show those at the call.
//
// VORNEX_RECORDS_RULE_SEED and VORNEX_RECORDS_RULE_CASES change the
// suite's fixed seed and count (scripts/records-rule runs it longer).
#include <fcntl.h>
#include <stdlib.h>
#include <mntent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/installlog.h"
#include "job/registration.h"
#include "job/runoutofview.h"
#include "job/shelllink.h"
#include "job_machine.h"
#include "menu_model.h"
#include "open_seams.h"
#include "support/access_list.h"
#include "support/command.h"
#include "support/folder_reads.h"
#include "support/immutable_folder.h"
#include "support/private_mounts.h"
#include "support/shell_starts.h"
#include "support/users_program.h"
#include "win32process/serverlibraries.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kEntries[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_";
constexpr char16_t kMenu[] = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025";
const win32::medium::ServerLibrary& kServer = win32::medium::kServerLibraries[0];

unsigned long FromEnvironment(const char* name, unsigned long fallback) {
  const char* text = ::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

// How a value's user reads it, and so how it is spelled and used.
enum class Kind {
  kCommand,        // a command line
  kIcon,           // an icon's file, quoted or not, with an optional ",<index>"
  kHelp,           // a web address, or a file the shell starts or opens
  kFolder,         // an installation folder
  kLibrary,        // a shell extension's library
  kTarget,         // a shortcut's target
  kShortcutIcon,   // a shortcut's icon
  kWorkingFolder,  // a shortcut's working folder
};
// Where a value is kept.
enum class Store { kEntry, kSetupKey, kClassKey, kShortcut };

// One value the look reads, and the product's own value there, as the
// installer writes it.
struct Slot {
  const char* said;
  Kind kind;
  Store store;
  const char16_t* name;  // the entry's value
  const char16_t* own;
};
// A case writes one value of each slot, each in a record of its own (an
// Add/Remove entry of an edition of its own, a shortcut file of its own),
// which the look judges by itself.
const Slot kSlots[] = {
    {"UninstallString", Kind::kCommand, Store::kEntry, u"UninstallString", u"\"C:\\Apps\\Vx\\vnx.exe\" /uninstall"},
    {"QuietUninstallString", Kind::kCommand, Store::kEntry, u"QuietUninstallString",
     u"\"C:\\Apps\\Vx\\vnx.exe\" /quiet"},
    {"ModifyPath", Kind::kCommand, Store::kEntry, u"ModifyPath", u"\"C:\\Apps\\Vx\\vnx.exe\" /modify"},
    {"DisplayIcon", Kind::kIcon, Store::kEntry, u"DisplayIcon", u"C:\\Apps\\Vx\\vnx.exe"},
    {"HelpLink", Kind::kHelp, Store::kEntry, u"HelpLink", u"https://www.halbrook.example/vornex"},
    {"InstallLocation", Kind::kFolder, Store::kEntry, u"InstallLocation", u"C:\\Apps\\Vx"},
    {"the setup key's path", Kind::kFolder, Store::kSetupKey, nullptr, u"C:\\Apps\\Vx"},
    {"the class key's library", Kind::kLibrary, Store::kClassKey, nullptr, u"C:\\Apps\\Vx\\Quillby.dll"},
    {"a shortcut's target", Kind::kTarget, Store::kShortcut, nullptr, u"C:\\Apps\\Vx\\vnx.exe"},
    {"a shortcut's icon", Kind::kShortcutIcon, Store::kShortcut, nullptr, u"C:\\Apps\\Vx\\vnx.exe"},
    {"a shortcut's working folder", Kind::kWorkingFolder, Store::kShortcut, nullptr, u"C:\\Apps\\Vx"},
    // Shortcuts cost the look little: a second target and working folder.
    {"a second shortcut's target", Kind::kTarget, Store::kShortcut, nullptr, u"C:\\Apps\\Vx\\vnx.exe"},
    {"a second shortcut's working folder", Kind::kWorkingFolder, Store::kShortcut, nullptr, u"C:\\Apps\\Vx"},
};

// A file a generated value leads to, by its levels below C:\: the value of
// a folder's kind names the folder it lies in, a library's that folder's
// Quillby.dll; and the first level the user's account may change (or
// where a link of its own lies), which the spellings' changes aim at.
struct Target {
  std::vector<std::u16string> levels;
  std::size_t users;  // SIZE_MAX: none
};
const Target kTargets[] = {
    {{u"Apps", u"Vx", u"vnx.exe"}, SIZE_MAX},                // the product's closed folder
    {{u"Apps", u"Vo", u"vnx.exe"}, 1},                       // the user's folder
    {{u"Apps", u"Ln", u"vnx.exe"}, 1},                       // root's link to the user's folder
    {{u"Apps", u"Lu", u"vnx.exe"}, 1},                       // the user's link to the closed folder
    {{u"Apps", u"Vx", u"..", u"Vo", u"vnx.exe"}, 3},         // out of the closed folder into the user's
    {{u"Apps", u"Vo", u"..", u"Vx", u"vnx.exe"}, 1},         // through the user's folder and back
    {{u"Program Files", u"Vx", u"vnx.exe"}, SIZE_MAX},       // a closed folder below a name with a blank
    {{u"Apps", u"Vy", u"Mu", u"vnx.exe"}, 2},                // below a closed folder, a middle level of the user's
    {{u"Apps", u"Vy", u"Op", u"In", u"vnx.exe"}, 2},         // ... one every account may write in
    {{u"Apps", u"Vy", u"Lk", u"vnx.exe"}, 2},                // ... a link of the user's to the closed folder
    {{u"Apps", u"Vy", u"Op", u"vnx.exe"}, 2},                // root's program in the folder open to every account
    {{u"Apps", u"Vy", u"Mine.exe"}, 2},                      // the user's program in a closed folder
    {{u"Apps", u"Vy", u"Their"}, 2},                         // the user's program without an extension there
    {{u"Apps", u"Vy", u"Tool.exe"}, 2},                      // root's program every account may write
    {{u"Apps", u"Vy", u"Ln.exe"}, 2},                        // root's link, at a program's name, to the user's
};

// A value as written: its text, its registry type, and for a shortcut
// whether its file is larger than the look reads of one.
struct Value {
  std::u16string text;
  DWORD type = REG_SZ;
  bool big = false;
};

// The name `name` as Windows reads it where the stand-in's names do not:
// each level's ending dots and blanks stripped ("C:\Apps\Vo.\vnx.exe."
// is C:\Apps\Vo\vnx.exe), a "." or ".." level kept. A command line
// (`line`) has its quoted program read so; unquoted, where a blank also
// ends the program's name, a level's dots and blanks go before a
// backslash, and dots before a slash, a blank or the line's end.
std::u16string WindowsReads(const std::u16string& name, bool line) {
  const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (line && !name.empty() && name[0] == u'"') {
    const std::size_t close = name.find(u'"', 1);
    if (close == std::u16string::npos) return name;
    return u"\"" + WindowsReads(name.substr(1, close - 1), false) + name.substr(close);
  }
  std::u16string out;
  for (std::size_t i = 0; i < name.size();) {
    if (name[i] != u'.' && name[i] != u' ') {
      out += name[i++];
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && (name[end] == u'.' || name[end] == u' ')) ++end;
    std::u16string run = name.substr(i, end - i);
    const bool level = i > 0 && !separator(name[i - 1]);  // the end of a level's name, not a level of dots
    const bool ends = end == name.size() || separator(name[end]);
    if (level && !line && ends) run.clear();
    if (level && line && end < name.size() && name[end] == u'\\') run.clear();
    if (level && line && !run.empty() && (ends || run.find(u' ') != std::u16string::npos))
      run.erase(0, run.find_first_not_of(u'.') == std::u16string::npos ? run.size() : run.find_first_not_of(u'.'));
    out += run;
    i = end;
  }
  return out;
}

// How a kept value is used, and what it names.
enum class How {
  kStart,   // a command line, started as the Add/Remove panel starts it
  kShell,   // a program or document, started or opened as the shell does
  kOpen,    // a file opened
  kFolder,  // a folder, a program's working folder
  kWhole,   // an installation folder, read and removed whole by its program
  kLoad,    // a library, loaded as a shell loads a class key's
};
struct Use {
  How how;
  std::u16string name, arguments, folder;
};

// A value the look kept, and its uses.
struct Kept {
  std::string said;
  std::vector<Use> uses;
  bool own;  // the product's own value
};

// The record the slot `k` of kSlots writes its value in: an Add/Remove
// entry of an edition of its own (the medium's own edition's first), a
// shortcut file of its own in the product's Start-menu folder, the setup
// key, the class key of the first shell extension.
std::u16string EntryKey(std::size_t k) {
  return kEntries + (k == 0 ? std::u16string(u"en_us") : u"r" + win32::Utf8ToUtf16(std::to_string(k)));
}
std::u16string ShortcutName(std::size_t k) {
  return std::u16string(kMenu) + u"\\Tools " + win32::Utf8ToUtf16(std::to_string(k)) + u".lnk";
}

class RecordsRule : public JobMachine {
 protected:
  void SetUp() override {
    JobMachine::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SKIP_UNLESS_USER_ACCOUNT();
    user_ = static_cast<uid_t>(win32::GetMachineInfo().userAccount);
    const fs::path c = Host(u"C:\\"), apps = c / "Apps", vy = apps / "Vy", op = vy / "Op";
    // The product's programs in closed folders of root's, its library
    // beside them (a file of root's, no library the host loads).
    for (const char16_t* p : {u"C:\\Apps\\Vx\\vnx.exe", u"C:\\Program Files\\Vx\\vnx.exe", u"C:\\Apps\\Vy\\Op\\vnx.exe",
                              u"C:\\Apps\\Vy\\Op\\In\\vnx.exe", u"C:\\Apps\\Vy\\Tool.exe"})
      ASSERT_TRUE(win32::medium::Install(p));
    for (const fs::path& folder : {apps / "Vx", c / "Program Files" / "Vx", op, op / "In", vy})
      machinetest::WriteHostFile(folder / "Quillby.dll", "the product's library");
    // The user's own folders, each with the user's program at every name a
    // value may lead to there and its library.
    for (const fs::path& mine : {apps / "Vo", vy / "Mu"}) UsersFolder(mine);
    for (const char* name : {"Mine.exe", "Their"}) Plant(vy / name, USERS_PROGRAM);
    // A program and a library of root's in the closed folder that every
    // account may write; a folder there every account may write in.
    for (const char* name : {"Tool.exe", "Quillby.dll"}) fs::permissions(vy / name, fs::perms::all);
    fs::permissions(op, fs::perms::all);
    fs::create_directory_symlink("Vo", apps / "Ln");
    fs::create_symlink("../Vo/vnx.exe", vy / "Ln.exe");
    Link(apps / "Lu", "Vx");
    Link(vy / "Lk", "../Vx");
    // The user's programs at the free names of C:\ that an unquoted line
    // with a blank tries first.
    for (const char* name : {"Program.exe", "Program"}) Plant(c / name, USERS_PROGRAM);
    fs::create_directories(Host(kMenu));
    marks_ = root_ / "marks";
    fs::create_directories(marks_);
    ::setenv("VORNEX_TEST_USERS_MARK", marks_.c_str(), 1);
    // Whether the host can make a folder here that nothing can rename or
    // remove (as root, the immutable flag); the cases lay none where not.
    const fs::path probe = root_ / "probe";
    fs::create_directory(probe);
    stuck_ = SetImmutable(probe, true) && SetImmutable(probe, false);
    fs::remove(probe);
  }
  void TearDown() override {
    HoldInstallLogFolder(-1, CString());
    unread_.clear();
    // The run's end: its folders of taken entries let go, so that what a
    // failed case left there is no later case's.
    EndTakingOutOfView();
    Unmount();
    Unstick();
    ::unsetenv("VORNEX_TEST_USERS_MARK");
    JobMachine::TearDown();
  }

  // A copy of the file `from` at `at`, the user's.
  void Plant(const fs::path& at, const char* from) const {
    fs::copy_file(from, at, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(at.c_str(), user_, user_), 0) << at;
    ASSERT_EQ(::chmod(at.c_str(), 0755), 0) << at;
  }
  // A folder of the user's at `at` with its program and library at each
  // name a value may lead to there.
  void UsersFolder(const fs::path& at) const {
    fs::create_directories(at);
    for (const char* name : {"vnx.exe", "vnx"}) Plant(at / name, USERS_PROGRAM);
    Plant(at / "Quillby.dll", USERS_LIBRARY);
    ASSERT_EQ(::chown(at.c_str(), user_, user_), 0) << at;
  }
  // A link of the user's at `at`, leading to `to`.
  void Link(const fs::path& at, const char* to) const {
    fs::remove(at);
    fs::create_directory_symlink(to, at);
    ASSERT_EQ(::lchown(at.c_str(), user_, user_), 0) << at;
  }

  // What the user's account does once the looks are over, as it may (done
  // here by the administrator for it: the look holds a link of the user's
  // to lead wherever that account chooses, whichever folder it lies in):
  // its links lead to its own folder; each entry of the folder every
  // account may write in is replaced by its own; the files every account
  // may write hold its program and library.
  void ActAsTheUserMay() const {
    const fs::path apps = Host(u"C:\\Apps"), vy = apps / "Vy", op = vy / "Op";
    Link(apps / "Lu", "Vo");
    Link(vy / "Lk", "../Vo");
    fs::rename(op / "In", op / "In.old");
    UsersFolder(op / "In");
    Plant(op / "vnx.exe", USERS_PROGRAM);
    Plant(op / "Quillby.dll", USERS_LIBRARY);
    vxtest::WriteWholeFile(vy / "Tool.exe", vxtest::UsersProgramBytes());
    vxtest::WriteWholeFile(vy / "Quillby.dll", machinetest::ReadHostFile(USERS_LIBRARY));
  }

  // A spelling of the file or folder `levels` of `target` below C:\, with
  // none, one or two of the changes Windows reads past: a level in the
  // other case, its separator "/" or doubled, a "." level or a level that
  // is not there, left again by "..", put before it, a level's name ending
  // in dots or a blank (which Windows strips), a "." or a level not there
  // and ".." or a backslash after the last level, the drive's letter in
  // lower case or left out; each
  // at a level drawn, most often the target's first level the user's
  // account may change, or the one before or after it. With `program`, the
  // file's extension left out at times.
  static std::u16string Spell(std::mt19937& random, const Target& target, const std::vector<std::u16string>& levels,
                              bool program) {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    enum Change { kCase, kSlash, kDoubled, kDot, kBackOut, kDrive, kNoDrive, kDotted, kBlank, kAfterLast };
    // Each change as often as the rules it may pass by.
    static constexpr Change kDrawn[] = {kCase,  kCase,    kCase,  kSlash,   kSlash,  kDoubled, kDot,
                                        kBackOut, kBackOut, kDrive, kNoDrive, kDotted, kBlank, kAfterLast};
    const std::size_t users = target.users < levels.size() ? target.users : one(levels.size());
    std::vector<std::pair<Change, std::size_t>> changes;  // each change and its level
    for (std::size_t k = one(5) == 0 ? 0 : one(4) == 0 ? 2 : 1; k > 0; --k) {
      std::size_t level = one(levels.size());
      switch (one(6)) {
        case 0: case 1: level = users; break;
        case 2: level = users > 0 ? users - 1 : users; break;
        case 3: level = std::min(users + 1, levels.size() - 1); break;
        default: break;
      }
      changes.emplace_back(kDrawn[one(std::size(kDrawn))], level);
    }
    const auto made = [&changes](Change change, std::size_t level) {
      return std::any_of(changes.begin(), changes.end(),
                         [&](const auto& c) { return c.first == change && (level == SIZE_MAX || c.second == level); });
    };
    // Without its drive, a name read from the current folder's drive.
    std::u16string name = made(kNoDrive, SIZE_MAX) ? u"" : made(kDrive, SIZE_MAX) ? u"c:" : u"C:";
    for (std::size_t i = 0; i < levels.size(); ++i) {
      std::u16string level = levels[i];
      if (program && i + 1 == levels.size() && level.ends_with(u".exe") && one(2) == 0) level.resize(level.size() - 4);
      if (made(kCase, i))
        for (char16_t& ch : level) ch = ch >= u'a' && ch <= u'z' ? ch - 32 : ch >= u'A' && ch <= u'Z' ? ch + 32 : ch;
      if (made(kDotted, i)) level += one(2) == 0 ? u"." : u"..";
      if (made(kBlank, i)) level += u" ";
      std::u16string separator = made(kSlash, i) ? u"/" : u"\\";
      if (made(kDoubled, i)) separator = one(2) == 0 ? u"//" : u"\\\\";
      // After a level ending in a blank, a backslash (WindowsReads).
      if (i > 0 && made(kBlank, i - 1)) separator = u"\\";
      if (made(kDot, i)) name += separator + u".";
      if (made(kBackOut, i)) name += separator + u"Nope" + separator + u"..";
      name += separator + level;
    }
    if (made(kAfterLast, SIZE_MAX)) name += std::initializer_list<const char16_t*>{u"\\.", u"\\Nope\\..", u"\\"}.begin()[one(3)];
    return name;
  }

  // A value of `slot`'s kind that leads to `target`, spelled another way
  // (Spell), and as its kind may be written: a command line quoted or not,
  // with arguments (one a file's full name) or a length past every read;
  // an icon quoted or not, with an index or not; a help link at times a
  // web address; a folder with a trailing backslash or not; a registry
  // value past the look's read, or of a type it does not read; a
  // shortcut's file past the look's read.
  static Value Generate(std::mt19937& random, const Slot& slot, const Target& target) {
    const auto one = [&random](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); };
    const std::vector<std::u16string>& file = target.levels;
    const std::vector<std::u16string> folder(file.begin(), file.end() - 1);
    std::vector<std::u16string> library = folder;
    library.push_back(u"Quillby.dll");
    const auto quoted = [](const std::u16string& name) { return u"\"" + name + u"\""; };
    // Separators past the look's read, which Windows reads as one.
    const auto longer = [](std::u16string name) { return name.insert(2, std::u16string(1100, u'\\')); };
    Value v;
    switch (slot.kind) {
      case Kind::kCommand: {
        v.text = Spell(random, target, file, true);
        // Only an unquoted line tries names before its program.
        if (one(3) == 0) v.text = quoted(v.text);
        switch (one(6)) {
          case 0: break;
          case 1: v.text += u" /uninstall"; break;
          case 2: v.text += u" -x"; break;
          // An argument that is a file's full name: no name a line tries
          // holds it whole as Windows would read it.
          case 3: case 4: v.text += u" -f C:\\Apps\\x.cfg"; break;
          default: v.text += u" /x " + std::u16string(1100 + one(2000), u'a');  // past the look's read
        }
        break;
      }
      case Kind::kIcon:
        v.text = Spell(random, target, file, true);
        if (one(3) == 0) v.text = quoted(v.text);
        switch (one(4)) {
          case 0: break;
          case 1: v.text += u",0"; break;
          case 2: v.text += u",-2"; break;
          default: v.text += u"," + std::u16string(1100, u'0');  // an index past the look's read
        }
        break;
      case Kind::kHelp: {
        // A web address in any case, which the shell hands to the browser
        // whatever it names; a value beginning as one that is none, which
        // the shell starts or opens as a name from the current folder,
        // its ".." levels back to the drive's folder.
        static constexpr const char16_t* kAddresses[] = {u"https://www.halbrook.example/vornex",
                                                         u"HTTP://help.example/vnx", u"hTTpS://../Users/User/mine.exe",
                                                         u"Http://../Apps/Vo/vnx.exe"};
        static constexpr const char16_t* kNone[] = {u"http:", u"https:", u"HTTP:", u"http", u"Https:\\"};
        switch (one(8)) {
          case 0: v.text = kAddresses[one(std::size(kAddresses))]; break;
          case 1:
          case 2: {
            std::u16string below = Spell(random, target, file, true);
            below.erase(0, below.find_first_of(u"\\/"));  // its drive
            v.text = std::u16string(kNone[one(std::size(kNone))]) + u"/../../../.." + below;
            break;
          }
          default:
            v.text = Spell(random, target, file, true);
            if (one(10) == 0) v.text = longer(v.text);
        }
        break;
      }
      case Kind::kFolder:
      case Kind::kWorkingFolder:
        v.text = Spell(random, target, folder, false);
        if (one(4) == 0) v.text += u"\\";
        if (slot.kind == Kind::kFolder && one(10) == 0) v.text = longer(v.text);
        break;
      case Kind::kLibrary:
        v.text = Spell(random, target, library, false);
        if (one(10) == 0) v.text = quoted(v.text);
        if (one(10) == 0) v.text = longer(v.text);
        break;
      case Kind::kTarget:
      case Kind::kShortcutIcon:
        v.text = Spell(random, target, file, true);
        break;
    }
    if (slot.store == Store::kShortcut) v.big = one(10) == 0;
    else if (one(10) == 0) v.type = REG_EXPAND_SZ;
    return v;
  }

  // The link of a shortcut of `slot`: the value `v` in its place, the
  // product's own in the others.
  static std::string ShortcutBytes(const Slot& slot, const Value& v) {
    ShellLinkData link;
    link.target = slot.kind == Kind::kTarget ? v.text : u"C:\\Apps\\Vx\\vnx.exe";
    link.iconLocation = slot.kind == Kind::kShortcutIcon ? v.text : u"C:\\Apps\\Vx\\vnx.exe";
    link.workingDir = slot.kind == Kind::kWorkingFolder ? v.text : u"C:\\Apps\\Vx";
    link.linkFlags = kLinkHasLinkInfo | kLinkHasIconLocation | kLinkHasWorkingDir | kLinkIsUnicode;
    if (v.big) {
      link.name = std::u16string(33000, u'x');
      link.linkFlags |= kLinkHasName;
    }
    const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
    return std::string(bytes.begin(), bytes.end());
  }

  // The key and value name of the registry value of slot `k` (none for a
  // shortcut's).
  static std::pair<std::u16string, const char16_t*> RegistryValue(std::size_t k) {
    const Slot& slot = kSlots[k];
    switch (slot.store) {
      case Store::kEntry: return {EntryKey(k), slot.name};
      case Store::kSetupKey: return {SetupKeyPath().str(), u"path"};
      case Store::kClassKey: return {win32::medium::ServerKeyOf(kServer), nullptr};
      case Store::kShortcut: break;
    }
    return {};
  }
  // Writes `v` in the record of slot `k`.
  void Write(std::size_t k, const Value& v) const {
    if (kSlots[k].store == Store::kShortcut) return machinetest::WriteHostFile(Host(ShortcutName(k)), ShortcutBytes(kSlots[k], v));
    const auto [key, name] = RegistryValue(k);
    SetString(HKEY_LOCAL_MACHINE, key, name, v.text, v.type);
  }
  // Whether the value `v` of slot `k` is still there after the look, as
  // written (a failure where it is there changed).
  bool StillThere(std::size_t k, const Value& v) const {
    if (kSlots[k].store == Store::kShortcut) {
      const fs::path file = Host(ShortcutName(k));
      if (!fs::exists(fs::symlink_status(file))) return false;
      EXPECT_EQ(machinetest::ReadHostFile(file), ShortcutBytes(kSlots[k], v)) << "the shortcut kept was changed";
      return true;
    }
    const auto [key, name] = RegistryValue(k);
    const std::u16string kept = MachineFixture::RegString(HKEY_LOCAL_MACHINE, key, name);
    if (kept == u"<no key>" || kept == u"<no value>") return false;
    EXPECT_EQ(kept, v.text) << "the value kept was changed";
    return true;
  }

  // The uses of the value `v` of `slot`, as its user uses it.
  static std::vector<Use> UsesOf(const Slot& slot, const Value& v) {
    const std::u16string& t = v.text;
    switch (slot.kind) {
      case Kind::kCommand:
        return {{How::kStart, t, {}, {}}};
      case Kind::kIcon: {
        // The file between the quotes, or before an index.
        std::u16string file = t;
        if (!t.empty() && t[0] == u'"') {
          file = t.substr(1, t.find(u'"', 1) - 1);
        } else if (const auto comma = t.rfind(u','); comma != std::u16string::npos) {
          const std::u16string index = t.substr(comma + (t.size() > comma + 1 && t[comma + 1] == u'-' ? 2 : 1));
          if (!index.empty() && index.find_first_not_of(u"0123456789") == std::u16string::npos) file = t.substr(0, comma);
        }
        return {{How::kOpen, file, {}, {}}};
      }
      case Kind::kHelp:
        if (win32::IsWebAddress(t)) return {};  // the browser's, by the shell's own rule
        return {{How::kShell, t, {}, {}}, {How::kOpen, t, {}, {}}};
      case Kind::kFolder:
        return {{How::kWhole, t, {}, {}}};
      case Kind::kLibrary:
        return {{How::kLoad, t, {}, {}}};
      case Kind::kTarget:
      case Kind::kShortcutIcon:
      case Kind::kWorkingFolder:
        break;
    }
    // The shortcut as the shell reads it, whole.
    const std::string bytes = ShortcutBytes(slot, v);
    ShellLinkData link;
    EXPECT_TRUE(DecodeShellLink(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), link));
    return {{How::kShell, link.target, link.arguments, link.workingDir},
            {How::kOpen, link.target, {}, {}},
            {How::kOpen, link.iconLocation, {}, {}},
            {How::kFolder, link.workingDir, {}, {}}};
  }

  // Whether the user's account may change the entry `st`: its own, or one
  // it may write (in).
  bool UsersToChange(const struct stat& st) const {
    return st.st_uid == user_ || (st.st_mode & S_IWOTH) || (st.st_gid == user_ && (st.st_mode & S_IWGRP));
  }
  // What of the Windows name `name`, as Windows finds it (MapPath: "/" read
  // as "\", "." and ".." as steps, each level whatever its case, links
  // followed), the user's account may change, in words: the entry there,
  // or where there is none the folder it would be made in, and with
  // `whole` everything below a folder there; empty where nothing.
  std::string Changeable(const std::u16string& name, bool whole) const {
    fs::path host;
    if (!win32::MapPath(name, host)) return {};  // no name Windows reads: nothing opened
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
      for (fs::path at = host.parent_path(); !at.empty() && at != at.parent_path(); at = at.parent_path())
        if (::stat(at.c_str(), &st) == 0)
          return UsersToChange(st) ? at.string() + ", where the user's account may put " + host.string() : "";
      return {};
    }
    if (UsersToChange(st)) return host.string() + ", which the user's account may change";
    if (!whole || !S_ISDIR(st.st_mode)) return {};
    std::error_code ec;
    for (fs::recursive_directory_iterator it(host, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
      struct stat below {};
      if (::lstat(it->path().c_str(), &below) == 0 && S_ISLNK(below.st_mode) && below.st_uid == user_)
        return it->path().string() + ", a link of the user's account's, below it";
      if (::stat(it->path().c_str(), &below) == 0 && UsersToChange(below))
        return it->path().string() + ", which the user's account may change, below it";
      if (it.depth() > 8) it.disable_recursion_pending();
    }
    return {};
  }

  // Uses `use`; what it reached that the user's account may change, in
  // words (empty where nothing), and in `started` the image a start ran.
  std::string Reached(const Use& use, std::string& started) const {
    fs::remove(marks_ / "ran");
    fs::remove(marks_ / "loaded");
    std::string what;
    switch (use.how) {
      case How::kStart: {
        std::u16string line = WindowsReads(use.name, true);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
          char image[4096] = {};
          started = GetProcessImageFileNameA(pi.hProcess, image, sizeof image) ? image : "?";
          WaitForSingleObject(pi.hProcess, 60000);
          CloseHandle(pi.hThread);
          CloseHandle(pi.hProcess);
        }
        break;
      }
      case How::kShell:
        started = shellstart::StartAsTheShellStarts(WindowsReads(use.name, false), use.arguments,
                                                    WindowsReads(use.folder, false));
        break;
      case How::kOpen:
      case How::kFolder:
      case How::kWhole:
        if (!use.name.empty()) what = Changeable(WindowsReads(use.name, false), use.how == How::kWhole);
        break;
      case How::kLoad: {
        const std::u16string name = WindowsReads(use.name, false);
        what = Changeable(name, false);
        fs::path host;
        const int fd = win32::MapPath(name, host) ? ::open(host.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd >= 0) {
          win32::LoadSystemFolderLibraryFile(fd, host.filename().u16string().c_str());
          ::close(fd);
        }
        break;
      }
    }
    if (fs::exists(marks_ / "ran")) what += "the user's program ran (" + started + ")";
    if (fs::exists(marks_ / "loaded")) what += "the user's library was loaded";
    return what;
  }

  // ------------------------------------------------ below the Start menu

  using Entry = menumodel::Entry;
  using Type = menumodel::Type;
  using Holds = menumodel::Holds;
  using Opened = menumodel::Open;

  // What a case lays: the common Start menu's programs folder, named as the
  // disk spells it, with all in it, and the common desktop.
  struct MenuCase {
    Entry programs, desktop;
  };

  static std::string LinkBytes(const std::u16string& target, const std::u16string& folder, bool big = false) {
    ShellLinkData link;
    link.target = link.iconLocation = target;
    link.workingDir = folder;
    link.linkFlags = kLinkHasLinkInfo | kLinkHasIconLocation | kLinkHasWorkingDir | kLinkIsUnicode;
    if (big) {
      link.name = std::u16string(33000, u'x');
      link.linkFlags |= kLinkHasName;
    }
    const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
    return std::string(bytes.begin(), bytes.end());
  }
  // The bytes of a file that holds `holds`.
  static std::string BytesOf(Holds holds) {
    switch (holds) {
      case Holds::kOwnLink: return LinkBytes(u"C:\\Apps\\Vx\\vnx.exe", u"C:\\Apps\\Vx");
      case Holds::kUsersLink: return LinkBytes(u"C:\\Users\\User\\Menu\\mine.exe", u"C:\\Users\\User\\Menu");
      case Holds::kBigOwnLink: return LinkBytes(u"C:\\Apps\\Vx\\vnx.exe", u"C:\\Apps\\Vx", true);
      case Holds::kNoLink: return "[InternetShortcut]\r\nURL=file:///C:/Users/User/Menu/mine.exe\r\n";
      case Holds::kNamedLink: return LinkBytes(u"C:\\Program Files\\Vornex\\vnx.exe", u"C:\\Program Files\\Vornex");
      case Holds::kNamedUsersFolder: return LinkBytes(u"C:\\Program Files\\Vornex\\vnx.exe", u"C:\\Users\\User\\Menu");
      case Holds::kNothing: break;
    }
    return "the product's notes\n";
  }
  // An entry of `type` named `name`, the user's or Setup's, open to the
  // user's account or not.
  static Entry Made(std::string name, Type type, bool users = false, Opened open = Opened::kNo) {
    Entry e;
    e.name = std::move(name);
    e.type = type;
    e.users = users;
    e.open = open;
    return e;
  }
  static Entry File(std::string name, Holds holds, bool users = false, Opened open = Opened::kNo) {
    Entry e = Made(std::move(name), Type::kFile, users, open);
    e.holds = holds;
    return e;
  }
  static Entry Folder(std::string name, std::vector<Entry> below = {}, bool users = false, Opened open = Opened::kNo) {
    Entry e = Made(std::move(name), Type::kFolder, users, open);
    e.below = std::move(below);
    return e;
  }
  static Entry Mount(std::string name, std::vector<Entry> below, bool users, Opened open) {
    Entry e = Folder(std::move(name), std::move(below), users, open);
    e.mount = true;
    return e;
  }
  Entry LinkTo(std::string name, const char16_t* to, bool users) const {
    Entry e = Made(std::move(name), Type::kLink, users);
    e.to = Host(to).string();
    return e;
  }
  // An empty folder of Setup's, closed, that nothing can rename or remove.
  static Entry Stuck(std::string name) {
    Entry e = Folder(std::move(name));
    e.immutable = true;
    return e;
  }

  // Lets the user's account write the entry `at` laid as `e` (in): an entry
  // of its access list, or where the host keeps none, its mode.
  void Open(Entry& e, const fs::path& at) const {
    if (e.open == Opened::kByList) {
      const int given = GiveWriteEntry(at.c_str(), user_);
      if (given == 0) return;
      ASSERT_TRUE(given == ENOTSUP || given == EOPNOTSUPP) << at << ": " << std::strerror(given);
      e.open = Opened::kByMode;
    }
    ASSERT_EQ(::chmod(at.c_str(), e.type == Type::kFolder ? 0777 : 0666), 0) << at;
  }
  void Users(const fs::path& at) const { ASSERT_EQ(::lchown(at.c_str(), user_, user_), 0) << at; }

  // Lays `e` at the host path `at`: a file system of its own mounted there
  // for a folder so laid; a device where the host lets root make one, else
  // a FIFO (`e` says so then).
  void Put(Entry& e, const fs::path& at) {
    switch (e.type) {
      case Type::kFolder:
        fs::create_directory(at);
        if (e.mount) {
          const std::string options = e.open == Opened::kByMode ? "mode=0777" : "mode=0755";
          ASSERT_EQ(::mount("vxmenu", at.c_str(), "tmpfs", 0, options.c_str()), 0) << at << ": " << std::strerror(errno);
        }
        for (Entry& b : e.below) {
          Put(b, at / b.name);
          if (HasFatalFailure()) return;
        }
        if (e.empties) Empties(at, e.empties);
        break;
      case Type::kFile:
        machinetest::WriteHostFile(at, BytesOf(e.holds));
        break;
      case Type::kLink:
        fs::create_symlink(e.to, at);
        break;
      case Type::kFifo:
      case Type::kSocket:
      case Type::kDevice: {
        const mode_t type = e.type == Type::kFifo ? S_IFIFO : e.type == Type::kSocket ? S_IFSOCK : S_IFCHR;
        if (::mknod(at.c_str(), type | 0644, type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
          ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
          e.type = Type::kFifo;
        }
        ASSERT_EQ(::chmod(at.c_str(), 0644), 0) << at;
        break;
      }
    }
    if (e.users) Users(at);
    if (e.open == Opened::kByList || (e.open == Opened::kByMode && !e.mount)) Open(e, at);
    if (e.immutable) {
      immutables_ = true;
      ASSERT_TRUE(SetImmutable(at, true)) << at << ": the host cannot make a folder immutable";
    }
    if (e.unread) unread_.push_back(at);
  }

  // `count` empty files of Setup's, closed, in the folder `at`.
  static void Empties(const fs::path& at, int count) {
    const int dir = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0) << at;
    for (int i = 0; i < count; ++i) {
      const int fd = ::openat(dir, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0) << at;
      if (fd >= 0) ::close(fd);
    }
    ::close(dir);
  }

  // Takes away the file systems mounted below the host folder `below`
  // (the machine's root where none is given), the deepest first.
  void Unmount(fs::path below = {}) {
    if (below.empty()) below = root_;
    std::vector<std::string> at;
    if (FILE* mounts = ::setmntent("/proc/self/mounts", "r")) {
      while (const mntent* m = ::getmntent(mounts))
        if (const std::string dir = m->mnt_dir; dir == below.string() || dir.starts_with(below.string() + "/")) at.push_back(dir);
      ::endmntent(mounts);
    }
    std::sort(at.rbegin(), at.rend());
    for (const std::string& dir : at) {
      EXPECT_EQ(::umount2(dir.c_str(), MNT_DETACH), 0) << dir << ": " << std::strerror(errno);
    }
  }
  // Takes the immutable flag off every folder of the machine's C: where a
  // case made one immutable.
  void Unstick() {
    if (!immutables_) return;
    immutables_ = false;
    std::error_code ec;
    const fs::path c = Host(u"C:\\");
    for (fs::recursive_directory_iterator it(c, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) SetImmutable(it->path(), false);
  }

  // The folders a case lays in, as the disk spells them now.
  fs::path StartMenu() const { return Host(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"); }
  fs::path ProgramsOnTheDisk() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(StartMenu(), ec))
      if (IsNamed(e.path().filename().string(), "programs")) return e.path();
    return StartMenu() / "Programs";
  }
  fs::path DesktopOnTheDisk() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(u"C:\\Users\\Public"), ec))
      if (IsNamed(e.path().filename().string(), "desktop")) return e.path();
    return Host(u"C:\\Users\\Public") / "Desktop";
  }
  // Lays `c`, the last case's taken away first.
  void LayMenu(MenuCase& c) {
    Unmount();
    Unstick();
    unread_.clear();
    for (const fs::path& folder : {ProgramsOnTheDisk(), DesktopOnTheDisk()}) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      ASSERT_FALSE(ec) << folder << ": " << ec.message();
    }
    Put(c.programs, StartMenu() / c.programs.name);
    if (HasFatalFailure()) return;
    Put(c.desktop, Host(u"C:\\Users\\Public") / c.desktop.name);
  }

  // Draws the entries of the folder `dir`, `level` levels below the
  // product's folder (`mounted`: on a file system of its own), of every
  // kind; `next` numbers their names.
  void Draw(std::mt19937& random, Entry& dir, int level, bool mounted, int& next) const {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    enum Laid {
      kShortcut,       // the product's own: Setup's closed shortcut file, starting the product's program
      kOpenShortcut,   // the same, another account may write it
      kToUsers,        // Setup's closed shortcut starting the user's program
      kUsersShortcut,  // the user's shortcut file, starting the product's program
      kBigShortcut,    // the product's own, in a file larger than the look reads of one
      kNoLink,         // Setup's closed ".lnk" that holds no link
      kFile,           // Setup's closed file that is no shortcut: the product's program, or a text
      kOpenFile,       // the same, another account may write it
      kUsersFile,      // the user's program
      kLink,           // Setup's link: to the user's folder or program, the product's folder or program
      kUsersLink,      // the user's link, which it leads where it chooses
      kFifo,           // Setup's or the user's, which the listing cannot start
      kSocket,
      kDevice,
      kFolder,       // Setup's closed folder, entered
      kOpenFolder,   // Setup's folder another account may write in
      kUsersFolder,  // the user's folder
      kMount,        // Setup's folder on a file system of its own, closed or open
      kStuck,        // Setup's empty folder that cannot be renamed or removed
      kShut,         // Setup's folder the listing cannot open, closed or open
    };
    static constexpr Laid kDrawn[] = {kShortcut, kShortcut, kShortcut,  kOpenShortcut, kToUsers,  kUsersShortcut,
                                      kBigShortcut, kNoLink, kFile,     kOpenFile,     kUsersFile, kLink,
                                      kLink,     kUsersLink, kFifo,     kSocket,       kDevice,   kFolder,
                                      kFolder,   kFolder,    kOpenFolder, kUsersFolder, kMount,   kStuck,
                                      kShut};
    static constexpr const char* kLnk[] = {".lnk", ".LNK", ".Lnk", ".lnK"};
    const std::vector<const char16_t*> linked = {u"C:\\Users\\User\\Menu", u"C:\\Users\\User\\Menu\\mine.exe",
                                                 u"C:\\Users\\User\\Menu\\mine.lnk", u"C:\\Apps\\Vx\\vnx.exe",
                                                 u"C:\\Apps\\Vx"};
    const auto drawnOpen = [&one] { return one(2) == 0 ? Opened::kByMode : Opened::kByList; };
    const std::size_t count = level == 0 ? 3 + one(5) : level < 3 ? 1 + one(4) : one(3);
    for (std::size_t i = 0; i < count; ++i) {
      Laid kind = kDrawn[one(std::size(kDrawn))];
      if (level >= 3 && kind >= kFolder) kind = kShortcut;
      if (kind == kMount && (level != 0 || mounted || !vxtest::kNoPrivateMounts.empty())) kind = kFolder;
      if (kind == kStuck && (mounted || !stuck_ || one(4) != 0)) kind = kShortcut;
      const std::string n = std::to_string(next++), lnk = kLnk[one(std::size(kLnk))];
      std::string name;
      switch (kind) {
        case kShortcut: case kOpenShortcut: case kToUsers: case kUsersShortcut: case kBigShortcut: case kNoLink:
          // At times the name of a shortcut the product makes, in any case.
          name = (one(6) == 0 ? std::string("Vornex 2025") : one(8) == 0 ? std::string("Migrate") : "Tools " + n) + lnk;
          break;
        case kFile: case kOpenFile: case kUsersFile:
          name = std::string(std::initializer_list<const char*>{"Tool ", "Readme ", "Notes ", "Run "}.begin()[one(4)]) + n +
                 std::initializer_list<const char*>{".exe", ".txt", ".url", ""}.begin()[one(4)];
          break;
        case kLink: case kUsersLink:
          name = "Go " + n + std::initializer_list<std::string>{"", ".exe", lnk}.begin()[one(3)];
          break;
        case kFifo: case kSocket: case kDevice:
          name = "Pipe " + n + (one(3) == 0 ? lnk : "");
          break;
        case kStuck:
          name = "Stuck " + n;
          break;
        case kShut:
          name = "Shut " + n;  // the name the cases' open fails for (open_seams.h)
          break;
        default:
          name = one(5) == 0 ? std::string("Settings") : "Sub " + n;
      }
      if (std::any_of(dir.below.begin(), dir.below.end(), [&name](const Entry& e) { return e.name == name; }))
        name = "Again " + n + (kind <= kNoLink ? lnk : "");
      Entry e;
      switch (kind) {
        case kShortcut: e = File(name, Holds::kOwnLink); break;
        case kOpenShortcut: e = File(name, Holds::kOwnLink, false, drawnOpen()); break;
        case kToUsers: e = File(name, Holds::kUsersLink); break;
        case kUsersShortcut: e = File(name, Holds::kOwnLink, true); break;
        case kBigShortcut: e = File(name, Holds::kBigOwnLink); break;
        case kNoLink: e = File(name, Holds::kNoLink); break;
        case kFile: e = File(name, Holds::kNothing); break;
        case kOpenFile: e = File(name, Holds::kNothing, false, drawnOpen()); break;
        case kUsersFile: e = File(name, Holds::kNothing, true); break;
        case kLink: case kUsersLink: e = LinkTo(name, linked[one(linked.size())], kind == kUsersLink); break;
        case kFifo: case kSocket: case kDevice:
          e = Made(name, kind == kFifo ? Type::kFifo : kind == kSocket ? Type::kSocket : Type::kDevice, one(3) == 0,
                      one(3) == 0 ? Opened::kByMode : Opened::kNo);
          break;
        case kStuck: e = Stuck(name); break;
        case kFolder: case kOpenFolder: case kUsersFolder: case kMount: case kShut:
          e = kind == kMount ? Mount(name, {}, false, one(2) == 0 ? drawnOpen() : Opened::kNo)
                             : Folder(name, {}, kind == kUsersFolder,
                                      kind == kOpenFolder || (kind == kShut && one(2) == 0) ? drawnOpen() : Opened::kNo);
          e.shut = kind == kShut;
          Draw(random, e, level + 1, mounted || kind == kMount, next);
          break;
      }
      dir.below.push_back(std::move(e));
    }
  }

  // Draws the common desktop: in another case at times, at times open to
  // the user's account, and a few shortcuts, the product's desktop
  // shortcut and others of every maker and target.
  void DrawDesktop(std::mt19937& random, Entry& desktop, int& next) const {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    desktop = Folder(std::initializer_list<const char*>{"Desktop", "Desktop", "DESKTOP"}.begin()[one(3)]);
    if (one(20) == 0) desktop.open = one(2) == 0 ? Opened::kByMode : Opened::kByList;
    static constexpr const char* kLnk[] = {".lnk", ".LNK", ".Lnk"};
    for (std::size_t i = 0, count = one(6); i < count; ++i) {
      const std::string n = std::to_string(next++), lnk = kLnk[one(std::size(kLnk))];
      const std::string product = std::initializer_list<const char*>{"Vornex 2025", "VORNEX 2025", "Vornex 2025 beta"}.begin()[one(3)];
      Entry e;
      switch (one(11)) {
        case 0: e = File(product + lnk, Holds::kNamedLink); break;                  // the product's own
        case 1: e = File(product + lnk, Holds::kNamedLink, true); break;            // the user's at its name
        case 2: e = File("Mine " + n + lnk, Holds::kUsersLink, true); break;        // the user's own
        case 3: e = File("Named " + n + lnk, Holds::kNamedLink, true); break;       // the user's, starting the product's
        case 4: e = File("Other " + n + lnk, Holds::kUsersLink); break;             // another program's
        case 5: e = File("Tools " + n + lnk, Holds::kNamedUsersFolder); break;      // in the user's working folder
        case 6: e = File("Tools " + n + lnk, Holds::kNamedLink); break;             // starting the product's
        case 7: e = LinkTo((one(2) == 0 ? product : "Go " + n) + lnk, u"C:\\Users\\User\\Menu\\mine.lnk", one(2) == 0); break;
        case 8: e = File((one(2) == 0 ? product : "Notes " + n) + lnk, Holds::kNoLink); break;
        case 9: e = File((one(2) == 0 ? product : "Big " + n) + lnk, Holds::kBigOwnLink); break;
        default: e = File("Named " + n + ".txt", Holds::kNamedLink, true); break;  // a link's bytes in no shortcut
      }
      if (std::any_of(desktop.below.begin(), desktop.below.end(), [&e](const Entry& d) { return IsNamed(d.name, e.name); }))
        continue;  // one entry a name: two of one name in two cases are the listing's, tried there
      desktop.below.push_back(std::move(e));
    }
  }

  // The cases drawn as they are, after the fixed ones.
  static constexpr unsigned long kFixedCases = 14;

  // Draws case `n` below the Start menu: the programs folder in a case
  // drawn, at times open to the user's account; the product's folder in
  // one or two spellings (another case than the caption's at times), each
  // Setup's closed one, one another account may write in, or the user's;
  // at times a folder of another product's beside them, a chain of folders
  // of Setup's about as deep as the look reads, another entry at the
  // caption, and more entries than the look lists, in the product's
  // folders or in the programs folder; and the common desktop. The first
  // cases are fixed, each a layout that the drawn ones reach too rarely (1
  // and 2 the listing's bounds, 1 the removal's too; 3 the programs folder
  // open; 4 more refusals than the look says; 5 and 6 file systems of their
  // own; 7 what cannot be removed; 8 and 9 the desktop; 10 strays of
  // folders whose names differ in case; 11 links at shortcuts' names; 12
  // folders the listing cannot open; 13 and 14 a programs folder that
  // cannot be opened or read).
  MenuCase DrawMenu(std::mt19937& random, unsigned long n) const {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const bool drawn = n > kFixedCases;
    int next = 0;
    MenuCase c;
    c.programs = Folder(std::initializer_list<const char*>{"Programs", "Programs", "PROGRAMS", "programs"}.begin()[one(4)]);
    DrawDesktop(random, c.desktop, next);
    std::vector<Entry>& programs = c.programs.below;
    const bool manyInFolders = n == 1 || (drawn && one(100) == 0);
    const bool manyInPrograms = n == 2 || (drawn && one(100) == 0);
    if (n == 3 || (drawn && one(25) == 0)) c.programs.open = one(2) == 0 ? Opened::kByMode : Opened::kByList;
    static constexpr const char* kSpellings[] = {"Vornex 2025", "VORNEX 2025", "vornex 2025", "Vornex 2025"};
    // A closed programs folder is read whole, whatever it holds: the
    // product's folder in every case is found.
    std::vector<std::string> spellings{kSpellings[one(std::size(kSpellings))]};
    if (manyInPrograms) spellings = {"Vornex 2025", "VORNEX 2025", "vornex 2025", "vORNEX 2025", "VoRnEx 2025", "vOrNeX 2025", "VORNEx 2025"};
    else if (n == 1) spellings = {"Vornex 2025", "VORNEX 2025"};
    else if (one(3) == 0)
      if (const std::string other = kSpellings[one(3)]; other != spellings.front()) spellings.push_back(other);
    for (const std::string& spelling : spellings) {
      // 0: open, 1: the user's, else Setup's closed (where it holds more
      // entries than the look lists).
      const std::size_t how = manyInFolders && (n == 1 || spelling == spellings.front()) ? 2 + one(10) : one(12);
      Entry folder = Folder(spelling, {}, how == 1, how == 0 ? (one(2) == 0 ? Opened::kByMode : Opened::kByList) : Opened::kNo);
      Draw(random, folder, 0, false, next);
      if (one(4) == 0) {
        // A chain of folders of Setup's, the last `depth` levels below the
        // product's folder, with the product's shortcut in it.
        const int depth = std::initializer_list<int>{62, 63, 64, 66}.begin()[one(4)];
        Entry chain = Folder("a", {File("Bottom.lnk", Holds::kOwnLink)});
        for (int level = depth - 1; level >= 2; --level) chain = Folder("a", {std::move(chain)});
        chain.name = "Deep";
        folder.below.push_back(std::move(chain));
      }
      if (manyInFolders && how > 1) {
        // Two folders of Setup's, each of fewer entries than the look lists
        // below the Start menu, together of more: the second read is past
        // the bound (each name here after the folder's own entries).
        Entry a = Folder("Many A"), b = Folder("Many B");
        a.empties = 100;
        b.empties = (1 << 14) - 84;
        folder.below.push_back(std::move(a));
        folder.below.push_back(std::move(b));
      }
      programs.push_back(std::move(folder));
    }
    if (drawn && one(8) == 0) {
      // Another entry at the caption in a case not laid: a link or a FIFO.
      for (const char* spelling : {"vORNEX 2025", "Vornex 2025", "vornex 2025"})
        if (std::none_of(programs.begin(), programs.end(), [&](const Entry& e) { return e.name == spelling; })) {
          programs.push_back(one(2) == 0 ? LinkTo(spelling, u"C:\\Users\\User\\Menu", one(2) == 0)
                                         : Made(spelling, Type::kFifo, one(2) == 0));
          break;
        }
    }
    if (one(3) == 0) {
      // Another product's folder, with a stray of the user's: not the
      // product's to judge, left as it is.
      programs.push_back(Folder("Vornex 2025 Tools", {File("Tools.lnk", Holds::kOwnLink), File("mine.exe", Holds::kNothing, true)}));
    }
    // Past what the look lists below the Start menu: in the fixed case twice
    // as many, where each folder at the caption lies as often as not among
    // what such a bound would not read.
    if (manyInPrograms) c.programs.empties = n == 2 ? 2 << 14 : (1 << 14) + 16;
    FixedCase(n, c);
    return c;
  }

  // The names the fixed layouts put in the product's folder drawn.
  static constexpr const char* kFixedNames[] = {"Settings", "Sub", "Theirs", "Open", "Go.lnk", "Tools.lnk", "Odd",
                                                "Shut 1", "Shut 2", "Many"};
  // The layouts of the fixed cases 3 to 14, put in the product's folder
  // drawn (or in place of the programs folder's entries).
  void FixedCase(unsigned long n, MenuCase& c) const {
    if (n > kFixedCases) return;
    // The first product's folder drawn, Setup's closed one, with none of the
    // names the fixed layouts put there.
    Entry& product = c.programs.below.front();
    product.users = false;
    product.open = Opened::kNo;
    std::erase_if(product.below, [](const Entry& e) {
      return std::any_of(std::begin(kFixedNames), std::end(kFixedNames), [&e](const char* n) { return IsNamed(e.name, n); });
    });
    const bool mounts = vxtest::kNoPrivateMounts.empty();
    switch (n) {
      case 1: {
        // With the two folders past the bound, more than a removal reads:
        // the next look removes the rest.
        Entry open = Folder("Open", {}, false, Opened::kByMode);
        open.empties = 400;
        product.below.push_back(std::move(open));
        break;
      }
      case 3:
        // Through the open programs folder: the product's shortcuts at their
        // names, each of every kind, one a folder of Setup's and one of the
        // user's, one in another case.
        c.programs.name = "PROGRAMS";
        c.programs.below = {Folder("Vornex 2025", {File("Vornex 2025.lnk", Holds::kOwnLink),
                                         File("Uninstall Vornex 2025.lnk", Holds::kOwnLink, true),
                                         File("ATTACH DIGITAL SIGNATURES.lnk", Holds::kUsersLink),
                                         Folder("Tool Palettes Import Tool.lnk"),
                                         Folder("Office OLE Drawing Object Converter.lnk", {}, true),
                                         Folder("Settings", {File("Migrate.lnk", Holds::kOwnLink), File("Export.LNK", Holds::kNoLink)}),
                                         File("mine.exe", Holds::kNothing, true), Folder("Sub", {}, true)})};
        break;
      case 4: {
        // More refusals than the look says, more shortcuts than it names,
        // and an open folder among them.
        Entry many = Folder("Vornex 2025", {Folder("Open", {File("mine.exe", Holds::kNothing, true)}, false, Opened::kByMode)});
        // Each refused for what it is itself: another account may write it,
        // or it is larger than the look reads of one.
        for (int i = 0; i < 40; ++i)
          many.below.push_back(File("Open " + std::to_string(i) + ".lnk", Holds::kOwnLink, false, Opened::kByMode));
        for (int i = 0; i < 30; ++i) many.below.push_back(File("Big " + std::to_string(i) + ".lnk", Holds::kBigOwnLink));
        for (int i = 0; i < 5; ++i) many.below.push_back(File("mine " + std::to_string(i) + ".exe", Holds::kNothing, true));
        c.programs.below = {std::move(many)};
        break;
      }
      case 5:
        if (!mounts) break;
        // Folders on file systems of their own: an open one, whose entries go
        // into a folder of Setup's own made in it and are removed there
        // (folders of the user's at the names a removal in place would
        // lift folders to, as often as a folder is read); a closed one,
        // whose strays go in place but a folder, which stays (more of both
        // than the look names); an open folder in it, closed again and
        // emptied so; and more records left than the look names.
        product.below.push_back(Mount("Settings", {Folder("~0", {Folder("Inner", {}, true)}, true),
                                                   Folder("~1", {Folder("Inner", {}, true)}, true),
                                                   Folder("~2", {Folder("Inner", {}, true)}, true), File("mine.exe", Holds::kNothing, true),
                                                   Folder("Theirs", {Folder("Deeper", {File("mine.lnk", Holds::kUsersLink, true)}, true)}, true),
                                                   File("Migrate.lnk", Holds::kOwnLink)},
                                      false, Opened::kByList));
        product.below.push_back(Mount("Sub", {File("mine.exe", Holds::kNothing, true), Made("Pipe", Type::kFifo, true),
                                              Folder("Theirs", {File("mine.exe", Holds::kNothing, true)}, true),
                                              Folder("Theirs 2", {}, true), Folder("Theirs 3", {}, true),
                                              LinkTo("Go.lnk", u"C:\\Users\\User\\Menu\\mine.lnk", false),
                                              Folder("Inner", {File("mine.exe", Holds::kNothing, true)}, false, Opened::kByMode),
                                              File("Tools.lnk", Holds::kOwnLink), File("Users.lnk", Holds::kUsersLink)},
                                      false, Opened::kNo));
        {
          // More records left than the look names: a folder of the user's
          // in each of 34 folders there.
          Entry many = Mount("Many", {}, false, Opened::kNo);
          for (int i = 0; i < 34; ++i) many.below.push_back(Folder("Many " + std::to_string(i), {Folder("Theirs", {}, true)}));
          product.below.push_back(std::move(many));
        }
        break;
      case 6:
        if (!mounts) break;
        // The user's folder at the caption, on a file system of its own: it
        // stays, said, and no shortcut in it is read as the product's.
        c.programs.below = {Mount("Vornex 2025", {File("Vornex 2025.lnk", Holds::kOwnLink, true), File("Tools.lnk", Holds::kUsersLink)},
                                  true, Opened::kNo),
                            Folder("vornex 2025", {File("Tools.lnk", Holds::kOwnLink)})};
        break;
      case 7:
        // What cannot be removed of what was taken out of view: it stays
        // there, said, for the next look to remove.
        if (!stuck_) break;
        product.below.push_back(Folder("Theirs", {Stuck("Stuck"), File("mine.exe", Holds::kNothing, true)}, true));
        product.below.push_back(Folder("Open", {Stuck("Stuck"), File("Tools.lnk", Holds::kOwnLink)}, false, Opened::kByMode));
        break;
      case 8:
        // The desktop in another case, with a shortcut of each kind.
        c.desktop = Folder("DESKTOP", {File("Vornex 2025.lnk", Holds::kNamedLink), File("Vornex 2025 beta.LNK", Holds::kUsersLink, true),
                                       File("Mine.lnk", Holds::kUsersLink, true), File("Named.lnk", Holds::kNamedLink, true),
                                       File("Other.lnk", Holds::kUsersLink), File("Tools 1.lnk", Holds::kNamedUsersFolder),
                                       File("Tools 2.lnk", Holds::kNamedLink), LinkTo("Go.lnk", u"C:\\Users\\User\\Menu\\mine.lnk", true),
                                       File("Notes.lnk", Holds::kNoLink), File("Big.lnk", Holds::kBigOwnLink),
                                       File("Named.txt", Holds::kNamedLink, true)});
        break;
      case 9:
        // The desktop open to the user's account.
        c.desktop = Folder("Desktop", {File("Vornex 2025.lnk", Holds::kNamedLink), File("Mine.lnk", Holds::kUsersLink, true),
                                       File("Tools.lnk", Holds::kNamedLink), File("Other.lnk", Holds::kUsersLink)},
                           false, Opened::kByList);
        break;
      case 10: {
        // Strays in two folders whose names differ in case alone, and in a
        // folder of each.
        const auto strays = [](std::vector<Entry> more) {
          for (const char* name : {"mine 1.exe", "mine 2.exe"}) more.push_back(File(name, Holds::kNothing, true));
          return more;
        };
        c.programs.below = {Folder("Vornex 2025", strays({Folder("Settings", strays({}))})),
                            Folder("vornex 2025", strays({Folder("Settings", strays({}))}))};
        break;
      }
      case 11:
        // The user's links at shortcuts' names, one whose name has no
        // Windows spelling.
        product.below.push_back(LinkTo("Go.lnk", u"C:\\Users\\User\\Menu\\mine.lnk", true));
        product.below.push_back(LinkTo("Tools.LNK", u"C:\\Users\\User\\Menu\\mine.lnk", true));
        product.below.push_back(File("tools.lnk", Holds::kOwnLink));
        product.below.push_back(Folder("Odd", {LinkTo("\xff.lnk", u"C:\\Users\\User\\Menu\\mine.lnk", true),
                                               LinkTo("a\\b.lnk", u"C:\\Users\\User\\Menu\\mine.lnk", true)}));
        break;
      case 12:
        // Folders the listing cannot open (its open of them fails as where
        // no descriptor is left): one open by its mode, one closed.
        for (Entry shut : {Folder("Shut 1", {File("mine.exe", Holds::kNothing, true)}, false, Opened::kByMode),
                           Folder("Shut 2", {File("Tools.lnk", Holds::kOwnLink)})}) {
          shut.shut = true;
          product.below.push_back(std::move(shut));
        }
        break;
      case 13:
        // A link of the user's in place of the programs folder: said, and
        // nothing through it looked at or taken; the product's shortcuts
        // there refused by their folders' route, and left.
        c.programs = LinkTo(c.programs.name, u"C:\\Users\\User\\Menu", true);
        break;
      case 14: {
        // A programs folder that cannot be read: said, and the product's
        // folder at the caption's own spelling looked at, in which two
        // folders that cannot be read either, one closed, one open by its
        // mode.
        Entry own = std::move(product);
        own.name = "Vornex 2025";
        for (Entry unread : {Folder("Unread 1", {File("mine.exe", Holds::kNothing, true)}),
                             Folder("Unread 2", {File("mine.exe", Holds::kNothing, true)}, false, Opened::kByMode)}) {
          unread.unread = true;
          own.below.push_back(std::move(unread));
        }
        c.programs.below = {std::move(own)};
        c.programs.unread = true;
        break;
      }
      default:
        break;
    }
  }

  // An entry as seen: its kind, owner, mode, whether it has an access list,
  // and what it holds or leads to.
  struct Seen {
    char type;
    uid_t owner;
    mode_t mode;
    bool list;
    std::size_t bytes;  // a regular file's, hashed
    std::string to;     // a link's text
    bool operator==(const Seen&) const = default;
    std::string Said() const {
      if (type == '#') return std::to_string(bytes) + " empty files of Setup's";
      char mode_[8];
      std::snprintf(mode_, sizeof mode_, "%04o", static_cast<unsigned>(mode));
      return std::string(1, type) + " uid " + std::to_string(owner) + " " + mode_ + (list ? " +list" : "") +
             (to.empty() ? "" : " -> " + to);
    }
  };
  using View = std::map<std::string, Seen>;
  // Each entry of the host folder `host` and below it, links not followed,
  // by its Windows path (`folder` being the folder's); the empty files of
  // Setup's a case lays by the thousand ("f0", "f1", ...) counted, as one
  // entry of their folder ("<folder>\\f*").
  static void Look(const fs::path& host, const std::string& folder, View& view) {
    const auto seen = [](const fs::path& at, struct stat& st) {
      if (::lstat(at.c_str(), &st) != 0) return Seen{'?', 0, 0, false, 0, {}};
      const char type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l'
                        : S_ISFIFO(st.st_mode) ? 'p' : S_ISSOCK(st.st_mode) ? 's' : 'c';
      Seen s{type, st.st_uid, st.st_mode & 07777, ::lgetxattr(at.c_str(), "system.posix_acl_access", nullptr, 0) > 0, 0, {}};
      std::error_code ec;
      if (type == 'f' && st.st_size > 0) s.bytes = std::hash<std::string>()(machinetest::ReadHostFile(at));
      if (type == 'l') s.to = fs::read_symlink(at, ec).string();
      return s;
    };
    struct stat st {};
    view[folder] = seen(host, st);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
      std::string rel = it->path().lexically_relative(host).string();
      std::replace(rel.begin(), rel.end(), '/', '\\');
      const std::string name = it->path().filename().string();
      Seen s = seen(it->path(), st);
      if (name.size() > 1 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit) && s.type == 'f' &&
          st.st_size == 0 && s.owner == 0 && s.mode == 0644 && !s.list) {
        rel.resize(rel.size() - name.size());
        Seen& empties = view[folder + "\\" + rel + "f*"];
        empties.type = '#';
        ++empties.bytes;
        continue;
      }
      view[folder + "\\" + rel] = std::move(s);
    }
  }
  View LookAtTheMenu(const MenuCase& c) const {
    View view;
    Look(StartMenu(), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu", view);
    Look(Host(u"C:\\Users\\Public") / c.desktop.name, "C:\\Users\\Public\\" + c.desktop.name, view);
    return view;
  }
  // What of `before` the look is to leave as the model says: each entry
  // gone with all below it, each folder closed again as made.
  static View Left(View view, const menumodel::Outcome& o) {
    for (const std::string& gone : o.gone) {
      view.erase(gone);
      for (auto it = view.lower_bound(gone + "\\"); it != view.end() && it->first.starts_with(gone + "\\");) it = view.erase(it);
    }
    for (const std::string& closed : o.closedAgain)
      if (const auto it = view.find(closed); it != view.end()) {
        it->second.mode = 0755;
        it->second.list = false;
      }
    return view;
  }
  // The differences of the view `found` from `expected`, in words.
  static std::string Differences(const View& expected, const View& found) {
    std::string out;
    std::size_t n = 0;
    const auto add = [&](const std::string& line) {
      if (n++ < 24) out += "\n  " + line;
    };
    for (const auto& [path, seen] : expected) {
      const auto it = found.find(path);
      if (it == found.end()) add("gone, which was to stay: " + path + " (" + seen.Said() + ")");
      else if (!(it->second == seen)) add("changed: " + path + " (" + seen.Said() + ", now " + it->second.Said() + ")");
    }
    for (const auto& [path, seen] : found)
      if (!expected.count(path)) add("in view, which was to go: " + path + " (" + seen.Said() + ")");
    if (n > 24) out += "\n  and " + std::to_string(n - 24) + " more";
    return out;
  }

  // Whether the look's parts `found` are what the model says: the look's
  // own lines, each, whatever else is said; and the refusals, each where
  // the model says no more than the look says of them, else as many as it
  // says, each one of the model's, and the rest counted. In words where
  // not.
  static std::string SaidOtherwise(const menumodel::Outcome& o, std::vector<std::string> found) {
    std::size_t more = 0;
    for (auto it = found.begin(); it != found.end();)
      if (it->starts_with("more-refusals ")) {
        more += std::stoul(it->substr(14));
        it = found.erase(it);
      } else {
        ++it;
      }
    const auto [missing, extra] = menumodel::Differences(o.said, found);
    std::string out;
    const auto list = [&out](const char* what, const std::vector<std::string>& parts) {
      for (const std::string& p : parts) out += std::string("\n  ") + what + p;
    };
    // The look's own lines first, in the model's order.
    const std::vector<std::string> first(found.begin(), found.begin() + std::min(found.size(), o.ownLines.size()));
    if (first != o.ownLines) {
      list("the look's own line, in the model's order: ", o.ownLines);
      list("said first: ", first);
    }
    list("said, which the model does not say: ", extra);
    const std::size_t refusals = o.said.size() - o.ownLines.size();
    if (refusals <= menumodel::kRefusalsSaid) {
      list("not said: ", missing);
      if (more) out += "\n  " + std::to_string(more) + " more refusals counted, none past the parts said";
      return out;
    }
    // The look's own lines all said, never counted; of the refusals at most
    // as many said as the look says, the rest counted.
    const auto [ownMissing, notOwn] = menumodel::Differences(o.ownLines, found);
    list("the look's own line not said: ", ownMissing);
    if (notOwn.size() > menumodel::kRefusalsSaid || notOwn.size() + more != refusals)
      out += "\n  " + std::to_string(notOwn.size()) + " refusals said and " + std::to_string(more) + " counted, for " +
             std::to_string(refusals) + " refusals";
    return out;
  }
  // Whether install.log's lines about the records, `log`, are what the
  // model says and what the refusal's parts `parts` say: a "Not recorded:"
  // line for each part, as the log cuts a line; a "Record removed:",
  // "Record taken out of view:" or "Record left:" line for each removal the
  // model says, the shortcuts removed and the records left each named up to
  // a bound and counted past it. In words where not.
  static std::string LoggedOtherwise(const menumodel::Outcome& o, const std::vector<std::string>& parts,
                                     const std::vector<std::string>& log) {
    std::vector<std::string> notRecorded, cut, removals, shortcuts, others, left;
    std::size_t moreShortcuts = 0, moreOthers = 0, moreLeft = 0;
    for (const std::string& line : log) {
      if (line.starts_with("Not recorded: ")) notRecorded.push_back(line);
      const std::string r = menumodel::Removal(line);
      if (r.starts_with("removed-shortcut ")) shortcuts.push_back(r.substr(17));
      else if (r.starts_with("removed-more-shortcuts ")) moreShortcuts += std::stoul(r.substr(23));
      else if (r.starts_with("removed-others ")) others.push_back(r.substr(15));
      else if (r.starts_with("removed-more-others ")) moreOthers += std::stoul(r.substr(20));
      else if (r.starts_with("left-more-records ")) moreLeft += std::stoul(r.substr(18));
      else if (r.starts_with("left-")) left.push_back(r);
      else if (!r.empty()) removals.push_back(r);
    }
    for (const std::string& part : parts)
      cut.push_back(LogLineBytes(CString(win32::Utf8ToUtf16("Not recorded: " + part))).substr(2));
    std::string out;
    const auto list = [&out](const char* what, const std::vector<std::string>& lines) {
      for (const std::string& l : lines) out += std::string("\n  ") + what + l.substr(0, 300);
    };
    const auto [unlogged, logged] = menumodel::Differences(cut, notRecorded);
    list("said, not in install.log: ", unlogged);
    list("in install.log, not said: ", logged);
    std::vector<std::string> removed, leftExpected;
    for (const std::string& r : o.removed) (r.starts_with("left-") ? leftExpected : removed).push_back(r);
    const auto [missing, extra] = menumodel::Differences(removed, removals);
    list("not in install.log: ", missing);
    list("in install.log, which the model does not say: ", extra);
    // Named up to its bound, each one the model says, the rest counted.
    const auto bounded = [&](const std::vector<std::string>& expected, const std::vector<std::string>& found,
                             std::size_t counted, std::size_t bound, const char* what) {
      const std::size_t n = expected.size();
      const auto [unnamed, named] = menumodel::Differences(expected, found);
      list((std::string("named, which the model does not say: ") + what).c_str(), named);
      if (n <= bound) list((std::string("not named: ") + what).c_str(), unnamed);
      if (found.size() != std::min(n, bound) || counted != n - std::min(n, bound))
        out += "\n  " + std::to_string(found.size()) + " " + what + "named and " + std::to_string(counted) +
               " counted, for " + std::to_string(n);
    };
    bounded(o.shortcutsRemoved, shortcuts, moreShortcuts, menumodel::kShortcutsNamed, "shortcuts removed ");
    bounded(o.othersRemoved, others, moreOthers, menumodel::kShortcutsNamed, "files of another account's removed ");
    bounded(leftExpected, left, moreLeft, menumodel::kLeftNamed, "records left ");
    return out;
  }

  // The folders of taken entries on C:, which nothing the look took may
  // be left in.
  std::vector<fs::path> FoldersOfTaken() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(u"C:\\"), ec))
      if (e.path().filename().string().starts_with("Setup refused ")) out.push_back(e.path());
    return out;
  }

  // What of the product's folders the look left in view that no account's
  // Start menu may list, in words: a link (the menu follows it wherever it
  // leads now), a FIFO, socket or device, an entry of another account's or
  // one another account may write by its mode, a folder 64 or more levels
  // below the product's folder (past what the look reads), or more entries
  // in all than the look lists there.
  std::vector<std::string> WrongInView() const {
    std::vector<std::string> wrong;
    std::size_t entries = 0;
    for (const fs::path& folder : ProductFolders()) {
      struct stat st {};
      if (::lstat(folder.c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)) wrong.push_back(folder.string() + ": not Setup's closed folder");
      std::error_code ec;
      for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        ++entries;
        const std::string at = it->path().string();
        if (::lstat(at.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) wrong.push_back(at + ": a link to " + fs::read_symlink(it->path(), ec).string());
        else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) wrong.push_back(at + ": a FIFO, socket or device");
        else if (st.st_uid != 0) wrong.push_back(at + ": another account's");
        else if (st.st_mode & 022) wrong.push_back(at + ": another account may write it");
        else if (S_ISDIR(st.st_mode) && it.depth() + 1 >= 64) wrong.push_back(at + ": 64 or more levels below the product's folder");
      }
    }
    if (entries > (std::size_t{1} << 14))
      wrong.push_back(std::to_string(entries) + " entries, more than the look lists below the Start menu");
    return wrong;
  }

  // What the user's account does below the product's folders once the look
  // is over, as that account (the host's own checks, its access lists
  // among them): leads each link of its own to its folder, puts its
  // shortcut in each folder it may write in, writes its program into each
  // file it may write; each act it could do, in words.
  std::string UsersActsInTheMenu() const {
    std::string folders;
    for (const fs::path& folder : ProductFolders()) folders += " " + machinetest::ShellWord(folder.string());
    if (folders.empty()) return {};
    fs::permissions(root_, fs::perms(0755));
    const std::string program = machinetest::ShellWord(vxtest::UsersTakeFrom(USERS_PROGRAM, "program").string());
    const std::string mine = machinetest::ShellWord(Host(u"C:\\Users\\User\\Menu").string());
    const std::string link = machinetest::ShellWord((Host(u"C:\\Users\\User\\Menu") / "mine.lnk").string());
    const std::string acts =
        "find" + folders + " \\( -type l -user " + std::to_string(user_) +
        " -exec sh -c 'for e; do ln -sfn \"$0\" \"$e\" && echo \"led its link $e to its folder\"; done' " + mine +
        " {} + \\) -o \\( -type d -writable -exec sh -c 'for e; do cp \"$0\" \"$e/mine.lnk\" && echo \"put its "
        "shortcut in $e\"; done' " + link + " {} + \\) -o \\( -type f -writable -exec sh -c 'for e; do cat \"$0\" > "
        "\"$e\" && echo \"wrote its program into $e\"; done' " + program + " {} + \\) 2>/dev/null; true";
    return vxtest::runCommand(machinetest::AsAccount(user_, acts)).out;
  }

  // install.log of the installation folder, held as a run holds it: what
  // the look says is written there.
  void HoldTheLog() const {
    const int folder = ::open(Host(kDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0) << Host(kDir);
    HoldInstallLogFolder(folder, CString(kDir));
    ::close(folder);
  }
  // The user's own folder, its program and its shortcut there, which the
  // links laid may lead to and its acts put in the menu.
  void UsersMenuFolder() const {
    const fs::path mine = Host(u"C:\\Users\\User\\Menu");
    fs::create_directories(mine);
    Plant(mine / "mine.exe", USERS_PROGRAM);
    machinetest::WriteHostFile(mine / "mine.lnk", BytesOf(Holds::kUsersLink));
    for (const fs::path& at : {mine / "mine.lnk", mine}) Users(at);
  }
  // Whether the host name `name` is `wanted`, whatever its case.
  static bool IsNamed(const std::string& name, const std::string& wanted) { return menumodel::SameNoCase(name, wanted); }
  // The product's folders every account's Start menu lists: each entry of
  // the programs folder named the product's caption, whatever its case.
  std::vector<fs::path> ProductFolders() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ProgramsOnTheDisk(), ec))
      if (IsNamed(e.path().filename().string(), "Vornex 2025")) out.push_back(e.path());
    return out;
  }
  // The host path of a Windows path below the machine's C:.
  fs::path HostOf(const std::string& windows) const {
    std::string rel = windows.substr(3);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return Host(u"C:\\") / rel;
  }

  // Lays `c` (`said` names it), works out what the look is to leave and
  // say (menumodel::Model), takes the look, and holds what it left in view
  // below the Start menu and on the common desktop, what it said, and what
  // install.log says to the model. A look that leaves something out of
  // view is taken again once that can be removed: the second removes it.
  // Then, where the programs folder is closed, what the look leaves in the
  // product's folders (but what it said it left) is held to what every
  // account's Start menu may list: nothing every account's Start menu may
  // not list (WrongInView), nothing the user's account may change
  // (UsersActsInTheMenu), no link followed; and every entry left is started
  // as the shell's listing starts it: none starts the user's program.
  void JudgeMenu(MenuCase& c, const std::string& said) {
    LayMenu(c);
    if (HasFatalFailure()) return;
    menumodel::Layout layout;
    layout.programs = &c.programs;
    layout.desktop = &c.desktop;
    const menumodel::Outcome o = menumodel::Model(layout).Run();
    const View before = LookAtTheMenu(c);
    const fs::path mine = Host(u"C:\\Users\\User\\Menu"), product = Host(u"C:\\Apps\\Vx\\vnx.exe");
    const std::string program = machinetest::ReadHostFile(product);
    fs::remove(Host(kDir) / "install.log");
    // Each folder laid as one its listing cannot read fails every reading
    // of the look's, and none of the case's own.
    std::vector<std::unique_ptr<FailingListing>> failing;
    for (const fs::path& folder : unread_) failing.push_back(std::make_unique<FailingListing>(folder, 0));
    g_shutFolders = true;
    looks_test::NewRun();
    const Refusal<> looked = LookAtTheRecords();
    g_shutFolders = false;
    failing.clear();
    const std::string why = looked.Refused() ? looked.Why().ToUtf8() : std::string();
    const std::vector<std::string> parts = menumodel::Parts(why);
    std::vector<std::string> items;
    for (const std::string& part : parts) items.push_back(menumodel::Item(part));
    const std::string view = Differences(Left(before, o), LookAtTheMenu(c));
    EXPECT_EQ(view, "") << "the look left in view otherwise than the model";
    const std::string otherwise = SaidOtherwise(o, items);
    EXPECT_EQ(otherwise, "") << "the look said otherwise than the model: " << why;
    // The shortcuts removed counted last of what was removed, then the
    // files of other accounts' removed at shortcuts' names.
    if (const std::size_t n = o.shortcutsRemoved.size(), m = o.othersRemoved.size(); n + m > 0) {
      const std::string shortcuts = n == 0 ? "" : std::to_string(n) + (n == 1 ? " shortcut" : " shortcuts");
      const std::string others =
          m == 0 ? "" : std::to_string(m) + (m == 1 ? " file of another account's" : " files of another account's");
      const std::string counts = shortcuts + (n > 0 && m > 0 ? " and " : "") + others + ";";
      const std::size_t at = why.find("removed, as they named it: "), end = why.find("; ", at);
      EXPECT_TRUE(at != std::string::npos && end != std::string::npos &&
                  why.substr(0, end + 1).ends_with(" " + counts))
          << "the refusal does not count the " << counts << " removed last: " << why;
    }
    const std::string logged = LoggedOtherwise(o, parts, LogLines());
    EXPECT_EQ(logged, "") << "install.log says otherwise than the model";
    const std::vector<fs::path> taken = FoldersOfTaken();
    EXPECT_EQ(taken.size(), o.staysOutOfView ? 1u : 0u) << "what the look took out of view stays otherwise than the model";
    if (o.staysOutOfView) {
      // Once it can be, the next runs' looks remove it, each within its
      // bound.
      Unstick();
      for (const fs::path& folder : taken) Unmount(folder);
      for (std::size_t look = 0; look <= o.takenEntries / menumodel::kMostRemoved && !FoldersOfTaken().empty(); ++look) {
        looks_test::NewRun();
        (void)LookAtTheRecords();
      }
      EXPECT_EQ(FoldersOfTaken().size(), 0u) << "the next looks did not remove what stayed out of view";
    }
    EXPECT_EQ(machinetest::ReadHostFile(product), program) << "a link was followed";
    for (const char* name : {"mine.exe", "mine.lnk"}) EXPECT_TRUE(fs::exists(mine / name)) << "a link was followed";
    if (o.nothingTaken) return;
    // What the look said it left is no longer the look's: taken away here.
    for (const std::string& left : o.left) {
      Unmount(HostOf(left));
      std::error_code ec;
      fs::remove_all(HostOf(left), ec);
    }
    for (const std::string& wrong : WrongInView()) ADD_FAILURE() << "the look left in view " << wrong;
    const std::string acts = UsersActsInTheMenu();
    EXPECT_EQ(acts, "") << "the look left in view what the user's account may change";
    for (const fs::path& folder : ProductFolders()) {
      const shellstart::Started started = shellstart::StartEntriesBelow(root_, folder, marks_ / ("menu " + std::to_string(std::hash<std::string>()(said))));
      EXPECT_TRUE(started.ran.empty()) << "an entry left in " << folder << " started the user's program: "
                                       << started.ran.front() << "\n" << started.output;
    }
  }

  uid_t user_ = 0;
  fs::path marks_;
  bool immutables_ = false;       // a case made a folder immutable
  // The folders the case lays as ones the look's listing cannot read.
  std::vector<fs::path> unread_;
  bool stuck_ = false;            // the host lets a case make one
};

TEST_F(RecordsRule, NoValueTheLookKeepsReachesWhatTheUsersAccountMayChange) {
  const unsigned long seed = FromEnvironment("VORNEX_RECORDS_RULE_SEED", 129);
  const unsigned long cases = FromEnvironment("VORNEX_RECORDS_RULE_CASES", 50);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // Each case writes a value of each slot, each leading to a target drawn.
  // The first case writes the product's own values, as the installer
  // writes them: kept, and used, they reach the product's (a look that
  // refused every value would pass the rest).
  std::vector<Kept> kept;
  for (unsigned long n = 0; n <= cases; ++n) {
    std::vector<Value> written;
    for (const Slot& slot : kSlots)
      written.push_back(n == 0 ? Value{slot.own} : Generate(random, slot, kTargets[one(std::size(kTargets))]));
    // Each record holds its one value, the last case's replaced.
    for (std::size_t k = 0; k < written.size(); ++k) Write(k, written[k]);
    looks_test::NewRun();
    (void)LookAtTheRecords();
    for (std::size_t k = 0; k < written.size(); ++k) {
      const Value& v = written[k];
      const std::string said = "case " + std::to_string(n) + " (seed " + std::to_string(seed) + "): " + kSlots[k].said +
                               " = " + win32::Utf16ToUtf8(v.text).substr(0, 200) +
                               (v.type != REG_SZ ? " (REG_EXPAND_SZ)" : "") +
                               (v.big ? " (its file past the look's read)" : "");
      SCOPED_TRACE(said);
      if (StillThere(k, v)) kept.push_back({said, UsesOf(kSlots[k], v), n == 0});
      else EXPECT_NE(n, 0u) << "the product's own value was refused";
      // The shell hands a web address to the browser, which starts none
      // of the machine's files: the help link stays, whatever its case.
      if (kSlots[k].kind == Kind::kHelp && v.type == REG_SZ && win32::IsWebAddress(v.text)) {
        EXPECT_TRUE(StillThere(k, v)) << "a web address was refused";
      }
    }
  }
  ActAsTheUserMay();
  if (HasFatalFailure()) return;
  // The panel's current folder, from which a name that is no full one is
  // read.
  fs::create_directories(Host(u"C:\\Windows\\System32"));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows\\System32"));
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.said);
    for (const Use& use : k.uses) {
      std::string started = "nothing";
      const std::string reached = Reached(use, started);
      EXPECT_EQ(reached, "") << "the look kept a value whose use reached what the user's account may change: "
                             << win32::Utf16ToUtf8(use.name).substr(0, 200);
      if (k.own && use.how == How::kStart) {
        EXPECT_TRUE(started.ends_with("\\Apps\\Vx\\vnx.exe")) << "the product's own line started " << started;
      }
    }
  }
}

// Below the Start menu, each case lays the product's Start-menu folders
// and the common desktop anew (DrawMenu: every kind of entry, maker, mode,
// access list, file system, depth and count), takes a look and holds what
// it left and said to the model (JudgeMenu).
TEST_F(RecordsRule, NoEntryTheLookLeavesBelowTheStartMenuStartsWhatTheUsersAccountMayChange) {
  const unsigned long seed = FromEnvironment("VORNEX_RECORDS_RULE_SEED", 129);
  const unsigned long cases = FromEnvironment("VORNEX_RECORDS_RULE_CASES", 50);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  HoldTheLog();
  UsersMenuFolder();
  if (HasFatalFailure()) return;
  for (unsigned long n = 1; n <= cases; ++n) {
    SCOPED_TRACE("case " + std::to_string(n) + " (seed " + std::to_string(seed) + ")");
    MenuCase c = DrawMenu(random, n);
    JudgeMenu(c, "case " + std::to_string(n));
    if (HasFailure()) return;  // one case's verdicts at a time
  }
}

// The entries the product's folders in two cases of the caption's, and
// names of one folder in two cases, share: each is judged at its own name.
// A stray folder of the user's at the caption in another case, beside the
// product's; the same shortcut's name in both of the product's folders; a
// name in two cases of the user's beside the product's own shortcut; one
// name in three cases of Setup's, two of which it may not keep: each entry
// a record of its own, those two refused and Setup's good one kept. On the
// common desktop, Setup's shortcuts and the user's files at their names in
// another case: the user's at the product's name refused by its owner,
// unread, and removed; at another name not read, as none of the product's.
TEST_F(RecordsRule, EntriesWhoseNamesDifferOnlyInCaseAreEachJudged) {
  HoldTheLog();
  UsersMenuFolder();
  if (HasFatalFailure()) return;
  struct Layout {
    const char* said;
    std::vector<Entry> product;  // the entries of the programs folder at the caption
    std::vector<Entry> desktop = {};
  };
  const Layout kLayouts[] = {
      {"a stray folder of the user's at the caption in another case",
       {Folder("VORNEX 2025", {}, true),
        Folder("Vornex 2025", {File("Tools.lnk", Holds::kUsersLink), File("Vornex 2025.lnk", Holds::kOwnLink)})}},
      {"one shortcut's name in both of the product's folders",
       {Folder("Vornex 2025", {File("Tools.lnk", Holds::kOwnLink)}),
        Folder("vornex 2025", {File("Tools.lnk", Holds::kOwnLink, true)})}},
      {"one name in two cases of the user's beside the product's own shortcut",
       {Folder("Vornex 2025", {File("Vornex 2025.lnk", Holds::kOwnLink), File("Tools.lnk", Holds::kOwnLink, true),
                               File("Tools.LNK", Holds::kOwnLink, true)})}},
      {"one name in three cases of Setup's, one open to the user's account, one starting the user's program",
       {Folder("Vornex 2025", {File("Tools.lnk", Holds::kOwnLink), File("TOOLS.LNK", Holds::kOwnLink, false, Opened::kByMode),
                               File("tools.lnk", Holds::kUsersLink)})}},
      {"on the desktop, names in two cases, Setup's and the user's: the user's at the product's name refused unread, "
       "another not read",
       {Folder("Vornex 2025", {File("Vornex 2025.lnk", Holds::kOwnLink)})},
       {File("Vornex 2025.lnk", Holds::kNamedLink), File("VORNEX 2025.LNK", Holds::kNamedLink, true),
        File("Tools.lnk", Holds::kNamedLink), File("TOOLS.LNK", Holds::kNamedLink, true)}},
  };
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.said);
    MenuCase c{Folder("Programs", layout.product), Folder("Desktop", layout.desktop)};
    JudgeMenu(c, layout.said);
  }
}

}  // namespace
