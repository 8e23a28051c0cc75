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
// Below the Start menu, each case lays the product's Start-menu folders
// anew, entries of every kind by either account, and after the look the
// user's account acts as itself wherever it still may; every entry left in
// the product's folders is then started as the shell's listing starts it
// (the cases' last part, from LayMenu on).
//
// VORNEX_RECORDS_RULE_SEED and VORNEX_RECORDS_RULE_CASES change the
// suite's fixed seed and count (scripts/records-rule runs it longer).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/config.h"
#include "job/registration.h"
#include "job/shelllink.h"
#include "job_machine.h"
#include "support/access_list.h"
#include "support/command.h"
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

  // What a case laid below the Start menu and judges after the look: each
  // shortcut of the product's own that must stay (Setup's, closed, in
  // closed folders of Setup's own within the look's bounds, starting the
  // product's closed program), as written; the entries of a folder that is
  // not the product's, which the look leaves alone; whether the case lies
  // past the listing's bound, which leaves what is read after it to the
  // bound.
  struct MenuCase {
    std::vector<std::pair<fs::path, std::string>> own, others;
    bool past = false;
    int next = 0;  // the entries laid so far, which name the next
  };

  static std::string LinkBytes(const std::u16string& target, const std::u16string& folder) {
    ShellLinkData link;
    link.target = link.iconLocation = target;
    link.workingDir = folder;
    link.linkFlags = kLinkHasLinkInfo | kLinkHasIconLocation | kLinkHasWorkingDir | kLinkIsUnicode;
    const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
    return std::string(bytes.begin(), bytes.end());
  }
  // The product's own shortcut, and one of Setup's that starts the user's
  // program.
  static std::string OwnLink() { return LinkBytes(u"C:\\Apps\\Vx\\vnx.exe", u"C:\\Apps\\Vx"); }
  static std::string UsersLink() { return LinkBytes(u"C:\\Users\\User\\Menu\\mine.exe", u"C:\\Users\\User\\Menu"); }

  // Lets the user's account write the entry `at` (in): its mode, or an
  // entry of its access list.
  void Open(std::mt19937& random, const fs::path& at) const {
    if (random() % 2 == 0) {
      const int given = GiveWriteEntry(at.c_str(), user_);
      if (given == 0) return;
      ASSERT_TRUE(given == ENOTSUP || given == EOPNOTSUPP) << at << ": " << std::strerror(given);
    }
    ASSERT_EQ(::chmod(at.c_str(), fs::is_directory(fs::symlink_status(at)) ? 0777 : 0666), 0) << at;
  }
  void Users(const fs::path& at) const { ASSERT_EQ(::lchown(at.c_str(), user_, user_), 0) << at; }

  // Lays entries of every kind in the folder `dir`, `level` levels below
  // the product's folder; `good` where every folder from the product's
  // down to it is Setup's own and closed.
  void Lay(std::mt19937& random, const fs::path& dir, int level, bool good, MenuCase& c) const {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    enum Laid {
      kShortcut,       // the product's own: Setup's closed shortcut file, starting the product's program
      kOpenShortcut,   // the same, another account may write it
      kToUsers,        // Setup's closed shortcut starting the user's program
      kUsersShortcut,  // the user's shortcut file, starting the product's program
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
    };
    static constexpr Laid kDrawn[] = {kShortcut, kShortcut, kShortcut, kOpenShortcut, kToUsers, kUsersShortcut, kFile,
                                      kOpenFile, kUsersFile, kLink,     kLink,         kUsersLink, kFifo,   kSocket,
                                      kDevice,   kFolder,    kFolder,   kFolder,       kOpenFolder, kUsersFolder};
    static constexpr const char* kLnk[] = {".lnk", ".LNK", ".Lnk", ".lnK"};
    const std::string product = Host(u"C:\\Apps\\Vx\\vnx.exe").string();
    const std::vector<std::string> linked = {Host(u"C:\\Users\\User\\Menu").string(),
                                             Host(u"C:\\Users\\User\\Menu\\mine.exe").string(),
                                             Host(u"C:\\Users\\User\\Menu\\mine.lnk").string(), product,
                                             Host(u"C:\\Apps\\Vx").string()};
    const std::size_t count = level == 0 ? 3 + one(5) : level < 3 ? 1 + one(4) : one(3);
    for (std::size_t i = 0; i < count; ++i) {
      Laid kind = kDrawn[one(std::size(kDrawn))];
      if (level >= 3 && kind >= kFolder) kind = kShortcut;
      const std::string n = std::to_string(c.next++);
      std::string name;
      switch (kind) {
        case kShortcut: case kOpenShortcut: case kToUsers: case kUsersShortcut:
          // At times the product's own shortcut's name, in any case.
          name = (one(6) == 0 ? std::string("Vornex 2025") : "Tools " + n) + kLnk[one(std::size(kLnk))];
          break;
        case kFile: case kOpenFile: case kUsersFile:
          name = std::string(std::initializer_list<const char*>{"Tool ", "Readme ", "Notes ", "Run "}.begin()[one(4)]) + n +
                 std::initializer_list<const char*>{".exe", ".txt", ".url", ""}.begin()[one(4)];
          break;
        case kLink: case kUsersLink:
          name = "Go " + n + std::initializer_list<const char*>{"", ".exe", kLnk[one(std::size(kLnk))]}.begin()[one(3)];
          break;
        case kFifo: case kSocket: case kDevice:
          name = "Pipe " + n;
          break;
        default:
          name = one(5) == 0 ? std::string("Settings") : "Sub " + n;
      }
      if (fs::exists(fs::symlink_status(dir / name))) name = "Again " + n;  // laid already
      const fs::path at = dir / name;
      switch (kind) {
        case kShortcut: case kOpenShortcut: case kUsersShortcut:
          machinetest::WriteHostFile(at, OwnLink());
          if (kind == kShortcut && good) c.own.emplace_back(at, OwnLink());
          if (kind == kOpenShortcut) Open(random, at);
          if (kind == kUsersShortcut) Users(at);
          break;
        case kToUsers:
          machinetest::WriteHostFile(at, UsersLink());
          break;
        case kFile: case kOpenFile:
          if (name.ends_with(".exe")) fs::copy_file(product, at);
          else machinetest::WriteHostFile(at, "the product's notes\n");
          if (kind == kOpenFile) Open(random, at);
          break;
        case kUsersFile:
          fs::copy_file(USERS_PROGRAM, at);
          Users(at);
          break;
        case kLink: case kUsersLink:
          fs::create_symlink(linked[one(linked.size())], at);
          if (kind == kUsersLink) Users(at);
          break;
        case kFifo: case kSocket: case kDevice: {
          const mode_t mode = one(3) == 0 ? 0666 : 0644;
          const mode_t type = kind == kFifo ? S_IFIFO : kind == kSocket ? S_IFSOCK : S_IFCHR;
          // A device where the host lets root make one, else a FIFO.
          if (::mknod(at.c_str(), type | mode, type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
            ASSERT_EQ(::mkfifo(at.c_str(), mode), 0) << at;
          }
          ASSERT_EQ(::chmod(at.c_str(), mode), 0) << at;
          if (one(3) == 0) Users(at);
          break;
        }
        case kFolder: case kOpenFolder: case kUsersFolder:
          fs::create_directory(at);
          Lay(random, at, level + 1, good && kind == kFolder, c);
          if (kind == kOpenFolder) Open(random, at);
          if (kind == kUsersFolder) Users(at);
          break;
      }
      if (HasFatalFailure()) return;
    }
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

  // The programs folder of the Start menu as the disk spells it now.
  fs::path ProgramsOnTheDisk() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"), ec))
      if (IsNamed(e.path().filename().string(), "programs")) return e.path();
    return {};
  }
  // Whether the host name `name` is `wanted`, whatever its case.
  static bool IsNamed(const std::string& name, const std::string& wanted) {
    return name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  }
  // Whether another entry of the folder of `at` has its name in another
  // case.
  static bool HasNameInAnotherCase(const fs::path& at) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(at.parent_path(), ec))
      if (e.path() != at && IsNamed(e.path().filename().string(), at.filename().string())) return true;
    return false;
  }
  // The product's folders every account's Start menu lists: each entry of
  // the programs folder named the product's caption, whatever its case.
  std::vector<fs::path> ProductFolders() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ProgramsOnTheDisk(), ec))
      if (IsNamed(e.path().filename().string(), "Vornex 2025")) out.push_back(e.path());
    return out;
  }

  // Lays case `n` below the Start menu, the last case's taken away first:
  // the programs folder in a case drawn, the product's folder in one or two
  // spellings (another case than the caption's at times), each Setup's
  // closed one, one another account may write in, or the user's; at times
  // a folder of another product's beside them, a chain of folders of
  // Setup's about as deep as the look reads, and (in the fixed cases 1
  // and 2, and rarely after) more entries than the look lists, in the
  // product's folders or in the programs folder.
  MenuCase LayMenu(std::mt19937& random, unsigned long n) const {
    const auto one = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    MenuCase c;
    fs::path programs = ProgramsOnTheDisk();
    fs::remove_all(programs);
    programs = programs.parent_path() / std::initializer_list<const char*>{"Programs", "Programs", "PROGRAMS", "programs"}.begin()[one(4)];
    fs::create_directory(programs);
    const bool manyInFolders = n == 1 || (n > 2 && one(100) == 0);
    const bool manyInPrograms = n == 2 || (n > 2 && one(100) == 0);
    static constexpr const char* kSpellings[] = {"Vornex 2025", "VORNEX 2025", "vornex 2025", "Vornex 2025"};
    // Past the programs folder's own reading, only the caption's own
    // spelling is looked for.
    std::vector<std::string> spellings{manyInPrograms ? "Vornex 2025" : kSpellings[one(std::size(kSpellings))]};
    if (!manyInPrograms && one(3) == 0)
      if (const std::string other = kSpellings[one(3)]; other != spellings.front()) spellings.push_back(other);
    for (const std::string& spelling : spellings) {
      const fs::path folder = programs / spelling;
      // 0: open, 1: the user's, else Setup's closed (where it holds more
      // entries than the look lists).
      const std::size_t how = manyInFolders && spelling == spellings.front() ? 2 + one(10) : one(12);
      const bool good = how > 1;
      fs::create_directory(folder);
      Lay(random, folder, 0, good, c);
      if (one(4) == 0) {
        // A chain of folders of Setup's, the last `depth` levels below the
        // product's folder, with the product's shortcut in it.
        const int depth = std::initializer_list<int>{62, 63, 64, 66}.begin()[one(4)];
        fs::path chain = folder / "Deep";
        for (int level = 2; level <= depth; ++level) chain /= "a";
        fs::create_directories(chain);
        machinetest::WriteHostFile(chain / "Bottom.lnk", OwnLink());
        if (good && depth <= 63) c.own.emplace_back(chain / "Bottom.lnk", OwnLink());
      }
      if (manyInFolders && good) {
        // Two folders of Setup's, each of fewer entries than the look lists
        // below the Start menu, together of more: the second read is past
        // the bound (each name here after the folder's own entries).
        for (const auto& [many, count] : {std::pair{"Many A", 100}, std::pair{"Many B", (1 << 14) - 84}}) {
          fs::create_directory(folder / many);
          Empties(folder / many, count);
        }
        c.past = true;
      }
      if (how == 0) Open(random, folder);
      if (how == 1) Users(folder);
      if (HasFatalFailure()) return c;
    }
    if (one(3) == 0) {
      // Another product's folder, with a stray of the user's: not the
      // product's to judge, left as it is.
      const fs::path other = programs / "Vornex 2025 Tools";
      fs::create_directory(other);
      machinetest::WriteHostFile(other / "Tools.lnk", OwnLink());
      fs::copy_file(USERS_PROGRAM, other / "mine.exe");
      Users(other / "mine.exe");
      for (const char* name : {"Tools.lnk", "mine.exe"}) c.others.emplace_back(other / name, machinetest::ReadHostFile(other / name));
    }
    // The fixed case just past the programs folder's reading; the others
    // four times past it, where the product's folder more often lies
    // among what it does not read.
    if (manyInPrograms) Empties(programs, n == 2 ? (1 << 14) + 16 : 4 << 14);
    return c;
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

  // The user's own folder, its program and its shortcut there, which the
  // links laid may lead to and its acts put in the menu.
  void UsersMenuFolder() const {
    const fs::path mine = Host(u"C:\\Users\\User\\Menu");
    fs::create_directories(mine);
    Plant(mine / "mine.exe", USERS_PROGRAM);
    machinetest::WriteHostFile(mine / "mine.lnk", UsersLink());
    for (const fs::path& at : {mine / "mine.lnk", mine}) Users(at);
  }

  // Takes a look at what `c` laid below the Start menu (`said` names it)
  // and judges what it left. In view, nothing every account's Start menu
  // may not list (WrongInView), nothing the user's account may change
  // (UsersActsInTheMenu), and every shortcut of the product's own laid,
  // as written (but where another entry of its folder has its name in
  // another case: Windows may open either by that name, and the look
  // judges both); nothing of the product's folders stays out of view;
  // another product's folder left as it is; nothing a link led to
  // removed. Then every entry left in the product's folders is started as
  // the shell's listing starts it: none starts the user's program.
  void JudgeMenu(MenuCase c, const std::string& said) const {
    std::erase_if(c.own, [](const auto& own) { return HasNameInAnotherCase(own.first); });
    const fs::path mine = Host(u"C:\\Users\\User\\Menu"), product = Host(u"C:\\Apps\\Vx\\vnx.exe");
    const std::string program = machinetest::ReadHostFile(product);
    (void)LookAtTheRecords();
    for (const std::string& wrong : WrongInView()) ADD_FAILURE() << "the look left in view " << wrong;
    if (!c.past)
      for (const auto& [at, bytes] : c.own) {
        EXPECT_EQ(machinetest::ReadHostFile(at), bytes) << "the product's own shortcut did not stay: " << at;
      }
    for (const auto& [at, bytes] : c.others) {
      EXPECT_EQ(machinetest::ReadHostFile(at), bytes) << "another product's entry was taken: " << at;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(u"C:\\"), ec))
      EXPECT_FALSE(e.path().filename().string().starts_with("Setup refused "))
          << "what the look took out of view stays: " << e.path();
    EXPECT_EQ(machinetest::ReadHostFile(product), program) << "a link was followed";
    for (const char* name : {"mine.exe", "mine.lnk"}) EXPECT_TRUE(fs::exists(mine / name)) << "a link was followed";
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
// anew (LayMenu: every kind of entry, maker, mode, access list, depth and
// count), takes a look and judges what it left (JudgeMenu).
TEST_F(RecordsRule, NoEntryTheLookLeavesBelowTheStartMenuStartsWhatTheUsersAccountMayChange) {
  const unsigned long seed = FromEnvironment("VORNEX_RECORDS_RULE_SEED", 129);
  const unsigned long cases = FromEnvironment("VORNEX_RECORDS_RULE_CASES", 50);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  UsersMenuFolder();
  if (HasFatalFailure()) return;
  for (unsigned long n = 1; n <= cases; ++n) {
    SCOPED_TRACE("case " + std::to_string(n) + " (seed " + std::to_string(seed) + ")");
    MenuCase c = LayMenu(random, n);
    if (HasFatalFailure()) return;
    JudgeMenu(c, "case " + std::to_string(n));
    if (HasFailure()) return;  // one case's verdicts at a time
  }
}

// Laid as the generated cases lay them, the entries the product's folders
// in two cases of the caption's, and names of one folder in two cases,
// share: each is judged at its own name. A stray folder of the user's at
// the caption in another case, beside the product's; the same shortcut's
// name in both of the product's folders; a name in two cases of the user's
// beside the product's own shortcut.
TEST_F(RecordsRule, EntriesWhoseNamesDifferOnlyInCaseAreEachJudged) {
  UsersMenuFolder();
  if (HasFatalFailure()) return;
  struct Laid {
    const char* folder;  // below the programs folder
    const char* name;
    bool own;  // the product's own shortcut, else one that starts the user's program
    bool users;  // the user's file
  };
  struct Layout {
    const char* said;
    std::vector<const char*> usersFolders;  // the user's own folders at the caption
    std::vector<Laid> laid;
  };
  const Layout kLayouts[] = {
      {"a stray folder of the user's at the caption in another case", {"VORNEX 2025"},
       {{"Vornex 2025", "Tools.lnk", false, false}, {"Vornex 2025", "Vornex 2025.lnk", true, false}}},
      {"one shortcut's name in both of the product's folders", {},
       {{"Vornex 2025", "Tools.lnk", true, false}, {"vornex 2025", "Tools.lnk", true, true}}},
      {"one name in two cases of the user's beside the product's own shortcut", {},
       {{"Vornex 2025", "Vornex 2025.lnk", true, false},
        {"Vornex 2025", "Tools.lnk", true, true},
        {"Vornex 2025", "Tools.LNK", true, true}}},
  };
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.said);
    fs::path programs = ProgramsOnTheDisk();
    fs::remove_all(programs);
    fs::create_directory(programs);
    MenuCase c;
    for (const char* folder : layout.usersFolders) {
      fs::create_directory(programs / folder);
      Users(programs / folder);
    }
    for (const Laid& laid : layout.laid) {
      const fs::path at = programs / laid.folder / laid.name;
      fs::create_directories(at.parent_path());
      machinetest::WriteHostFile(at, laid.own ? OwnLink() : UsersLink());
      if (laid.users) Users(at);
      else if (laid.own) c.own.emplace_back(at, OwnLink());
    }
    if (HasFatalFailure()) return;
    JudgeMenu(c, layout.said);
  }
}

}  // namespace
