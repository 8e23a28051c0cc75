// The records' look and the uses of what it keeps judge a name by one
// rule. Each case writes a generated value of every kind the look reads,
// each in a record of its own: the Add/Remove entry's command lines, icon,
// help link and folder, the setup key's path, the shell extension's class
// key, and shortcuts' targets, icon and working folders in the product's
// Start-menu folder. Each is spelled another way (a separator "/" or
// doubled, a level in another case, a "." level or a ".." back out of a
// level that is not there, an extension or none, quoted or not, arguments,
// an icon's index, a web address, longer than any read, a type the look
// does not read). The machine has, beside the product's closed folder, the
// user's own folder, files and link, a link of root's to the user's
// folder, and below a closed folder of root's a middle level of the
// user's, one open to every account, a link of the user's, and a link of
// root's at a program's name; the user's programs are at the free names
// an unquoted line with a blank tries first (C:\Program.exe, C:\Program).
//
// Once the looks are over, the user's account does what it may: its links
// lead to its own folder, what lies in the folder open to every account is
// its own, and the files every account may write hold its program and
// library. Then every value the looks kept is used as its user uses it: a
// command line started as the Add/Remove panel starts it (CreateProcessW
// with no program name), a help link and a shortcut as the shell starts
// them, an icon, a working folder and a document opened, an installation
// folder read whole (its program reads and removes all below it), a class
// key's library loaded as a shell loads it. None may start, load or open
// what the user's account may change. The look may refuse a value it
// cannot follow; it may not keep one whose use reaches what the user's
// account may change.
//
// VORNEX_RECORDS_RULE_SEED and VORNEX_RECORDS_RULE_CASES change the
// suite's fixed seed and count (scripts/records-rule runs it longer).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/config.h"
#include "job/registration.h"
#include "job/shelllink.h"
#include "job_machine.h"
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
  }
  void TearDown() override {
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
  // is not there, left again by "..", put before it, the drive's letter in
  // lower case; each at a level drawn, most often the target's first level
  // the user's account may change, or the one before or after it. With
  // `program`, the file's extension left out at times.
  static std::u16string Spell(std::mt19937& random, const Target& target, const std::vector<std::u16string>& levels,
                              bool program) {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    enum Change { kCase, kSlash, kDoubled, kDot, kBackOut, kDrive };
    // Each change as often as the rules it may pass by.
    static constexpr Change kDrawn[] = {kCase, kCase, kCase, kSlash, kSlash, kDoubled, kDot, kBackOut, kBackOut, kDrive};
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
    std::u16string name = made(kDrive, SIZE_MAX) ? u"c:" : u"C:";
    for (std::size_t i = 0; i < levels.size(); ++i) {
      std::u16string level = levels[i];
      if (program && i + 1 == levels.size() && level.ends_with(u".exe") && one(2) == 0) level.resize(level.size() - 4);
      if (made(kCase, i))
        for (char16_t& ch : level) ch = ch >= u'a' && ch <= u'z' ? ch - 32 : ch >= u'A' && ch <= u'Z' ? ch + 32 : ch;
      std::u16string separator = made(kSlash, i) ? u"/" : u"\\";
      if (made(kDoubled, i)) separator = one(2) == 0 ? u"//" : u"\\\\";
      if (made(kDot, i)) name += separator + u".";
      if (made(kBackOut, i)) name += separator + u"Nope" + separator + u"..";
      name += separator + level;
    }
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
      case Kind::kHelp:
        if (one(6) == 0) {
          v.text = one(2) == 0 ? u"https://www.halbrook.example/vornex" : u"HTTP://help.example/vnx";
          break;
        }
        v.text = Spell(random, target, file, true);
        if (one(10) == 0) v.text = longer(v.text);
        break;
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
        if (t.find(u"://") != std::u16string::npos) return {};  // the browser's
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
        std::u16string line = use.name;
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
        started = shellstart::StartAsTheShellStarts(use.name, use.arguments, use.folder);
        break;
      case How::kOpen:
      case How::kFolder:
      case How::kWhole:
        if (!use.name.empty()) what = Changeable(use.name, use.how == How::kWhole);
        break;
      case How::kLoad: {
        what = Changeable(use.name, false);
        fs::path host;
        const int fd = win32::MapPath(use.name, host) ? ::open(host.c_str(), O_RDONLY | O_CLOEXEC) : -1;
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

  uid_t user_ = 0;
  fs::path marks_;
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
    }
  }
  ActAsTheUserMay();
  if (HasFatalFailure()) return;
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

}  // namespace
