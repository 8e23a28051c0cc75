// Every program start of every flow, with a package's act at that start on
// each entry the run relies on after it, and the user's own act at once.
//
// A flow (wizard and silent: a fresh installation, a modification, a
// repair, an uninstall, the product's own Setup.exe, a roll-back, a fresh
// wizard installation whose registration helper fails) is run
// once on a healthy machine with the trace seam (tests/app/trace_seam.c),
// the call seam (tests/app/call_seam.c) marking each program start N in
// the trace and which entries of the table kEntries are there at it. An
// entry is relied on at start N where the run, or a program it started,
// reaches the entry (or anything below it) after N and up to start N+1
// (that start included: its program and its current folder), where start
// N+1 is a product package (it is told the installation folder, which it
// writes by the setup key's path), or where a record, shortcut, library
// registration or handed log names it at the end (the final look) and N is
// the last start or one after the run last reached the entry. Then one
// run for each start N and each entry relied on there, each on a machine
// of its own: at the Nth start (call seam, right before the program is
// started, while the run waits for it), the package's act leaves the entry
// open to the user's account, and the user's account acts as its second
// process at once:
//
//   a level above a folder   made 0777, or given an access-list entry for
//                            the user's account; the user moves the folder
//                            aside and puts at its name its own folder
//                            (its own programs and libraries at the names
//                            the run uses), or a link to an
//                            administrator's decoy folder outside the root
//   a folder                 the same acts; the user puts its own program
//                            or library at each program's or library's
//                            name, and a link to the decoy's file of that
//                            name at each other name the run writes
//   a file to start or load  the same acts on the file; the user writes its
//                            own program or library into it in place
//   a shortcut               the same acts; the user writes its own
//                            shortcut into it, whose target is the user's
//                            program in the user's profile
//
// The entries are the system folder, the temporary and hand-over folders,
// the installation folder and its programs, the company folder and the two
// libraries registered from it, the product's Start-menu folder, the
// common desktop and their shortcuts, and the levels above them.
//
// After the run (and every program it started) has ended: no program or
// library of the user's ran or was loaded (each leaves a mark), the decoy
// is as it was, nothing of root's was made in a folder of the user's and
// no file of the user's holds anything but the user's bytes, no file but
// the entry itself holds the user's bytes (nothing was copied from the
// user), every path a record (the Add/Remove entry, the setup key), a
// shortcut (its file, its target, its folder, its icon) or a handed log
// names leads, level by level, through no link and no level or file another
// account may change, and a run that stopped named the entry (or its
// folder at the name); one that did not stop ended as the healthy run did.
//
// Three kinds of finding are not the installer's, each a row of
// kExemptions as narrow as it: a package's payload written by the setup
// key's path through the level that very package opened at its own start
// (no installer can stop a running program); the uninstaller's own act at
// its own start (the run's last program, the records its to remove); and
// a handed-over name of a file the job made, in folders no other account
// may change, whose content alone is writable (the uninstaller removes the
// job's own file). Every other finding fails the case.
//
// The acts are chosen per entry kind, not every combination: each entry's
// k-th case (by start) takes the mode for even k and the access list for
// odd k (a sticky level, whose entries no access list lets the user move,
// only the mode), and a level's user puts its link at odd starts and its
// own folder at even ones, so that the starts before and at each program
// (a package's, which writes by the setup key's path) meet both. The
// entries of one route (the two levels above the installation folder, the
// two above the company folder, the system folder and the level above it,
// the Start-menu folder and the level above it) take turns, one of them a
// case at each start where they are relied on. Every combination (two package acts by the user's two or three,
// every entry of a route at every start) would be four to six times the
// runs: in the plain tree the sweep is some 320 Setup.exe runs (a silent
// installation's runs are some 0.2 s of CPU each, a wizard's some 0.4 s,
// an uninstall's less). The sanitizer tree runs one start of each flow, the
// one with the most entries relied on, with every entry relied on there.
//
// An act on the program of start N itself is left out: it is started from
// the descriptor the run holds by then, and while that program runs its
// file is busy (no package can write it): the start after it that relies on
// the file is the case; so is one on the Setup.exe that runs. The
// package-copy folders (C:\Windows\Temp\Msi<n>) are there only while
// Windows Installer runs, at no program start, and so are listed but never
// relied on at one. The user's program is a native one (users_program.c):
// a program started from a descriptor closed at its start could not run a
// script.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "job/shelllink.h"
#include "sample_machine.h"
#include "shell_run.h"
#include "support/machine_root.h"
#include "support/parallel_runs.h"
#include "win32core/codepage.h"
#include "win32process/medium.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMedium = SAMPLE_MEDIUM;
const char kInstall[] = "C/Program Files (x86)/Halbrook/Vornex2025";

using vxtest::Lines;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// Whether `path` is `at` or lies below it; `at` ending in '*' stands for
// any name that begins so.
bool AtOrBelow(const std::string& path, const std::string& at) {
  if (!at.empty() && at.back() == '*') return path.compare(0, at.size() - 1, at, 0, at.size() - 1) == 0;
  return path == at || (path.size() > at.size() && path.compare(0, at.size(), at) == 0 && path[at.size()] == '/');
}

// ------------------------------------------------------------ the entries

// What the user's account puts at a name: its own program, its own
// library, its own shortcut (its target the user's program, in the user's
// profile), or a link to the decoy's file of that name.
enum class Put { kProgram, kLibrary, kShortcut, kLink };
struct Name {
  std::string path;  // below the folder
  Put put;
};
enum class Kind { kLevel, kFolder, kFile };
struct Entry {
  const char* name;    // for the table
  Kind kind;
  const char* path;    // below the machine root; "*" at the end: any name so begun
  const char* child;   // a level's: the folder below it the run relies on
  std::vector<Name> names;  // a folder's (a level's: of its child), or a file's own kind
  int route = 0;  // entries of one route (1, 2, ...): one of them a case at a start, in turn
  bool sticky = false;  // a level every account may add entries to, none move another's
};

const std::vector<Name> kSystemNames = {
    {"regsvr32.exe", Put::kProgram}, {"msiexec.exe", Put::kProgram}, {"msi.dll", Put::kLibrary}};
const std::vector<Name> kInstallNames = {
    {"vnx.exe", Put::kProgram},      {"Setup.exe", Put::kProgram},    {"Pellmor", Put::kProgram},
    {"Wrenfold.dll", Put::kLibrary}, {"Quillby.dll", Put::kLibrary},  {"Sorvane.dll", Put::kLink},
    {"install.log", Put::kLink},     {"Setup.ini", Put::kLink}};
const std::vector<Name> kCompanyNames = {{"Quillby.dll", Put::kLibrary}, {"Sorvane.dll", Put::kLink}};
const std::vector<Name> kHandOverNames = {
    {"Pellmor.exe", Put::kProgram}, {"Wrenfold.dll", Put::kLibrary}, {"install.log", Put::kLink}};
const std::vector<Name> kLinkNames = {{"Vornex 2025.lnk", Put::kShortcut}, {"Uninstall Vornex 2025.lnk", Put::kLink}};
const std::vector<Name> kDesktopNames = {{"Vornex 2025.lnk", Put::kShortcut}};

// The names of a folder below `folder`.
std::vector<Name> Below(const char* folder, const std::vector<Name>& names) {
  std::vector<Name> out;
  for (const Name& n : names) out.push_back({std::string(folder) + "/" + n.path, n.put});
  return out;
}

const char kPrograms[] = "C/ProgramData/Microsoft/Windows/Start Menu/Programs";
const char kMenuFolder[] = "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025";
const char kCompany[] = "C/Program Files (x86)/Common Files/Halbrook";
// Where the user's account keeps the program its own shortcuts start.
const char kUsersTarget[] = "C/Users/User/mine.exe";

const std::vector<Entry> kEntries = {
    {"the level above the system folder", Kind::kLevel, "C/Windows", "SysWOW64", kSystemNames, 3},
    {"the system folder", Kind::kFolder, "C/Windows/SysWOW64", nullptr, kSystemNames, 3},
    {"the system folder's regsvr32.exe", Kind::kFile, "C/Windows/SysWOW64/regsvr32.exe", nullptr,
     {{"", Put::kProgram}}},
    {"the system folder's msiexec.exe", Kind::kFile, "C/Windows/SysWOW64/msiexec.exe", nullptr, {{"", Put::kProgram}}},
    {"the system folder's msi.dll", Kind::kFile, "C/Windows/SysWOW64/msi.dll", nullptr, {{"", Put::kLibrary}}},
    {"the level above the temporary folder", Kind::kLevel, "C/Windows", "Temp", {}},
    {"the level above a hand-over folder", Kind::kLevel, "C/Windows/Temp", "Pellmor*", kHandOverNames, 0, true},
    {"a hand-over folder", Kind::kFolder, "C/Windows/Temp/Pellmor*", nullptr, kHandOverNames},
    {"the level above a package-copy folder", Kind::kLevel, "C/Windows/Temp", "Msi*", {}, 0, true},
    {"a package-copy folder", Kind::kFolder, "C/Windows/Temp/Msi*", nullptr, {}},
    {"the level above the maker's folder", Kind::kLevel, "C/Program Files (x86)", "Halbrook",
     Below("Vornex2025", kInstallNames), 1},
    {"the level above the installation folder", Kind::kLevel, "C/Program Files (x86)/Halbrook", "Vornex2025",
     kInstallNames, 1},
    {"the installation folder", Kind::kFolder, kInstall, nullptr, kInstallNames},
    {"the installed vnx.exe", Kind::kFile, "C/Program Files (x86)/Halbrook/Vornex2025/vnx.exe", nullptr,
     {{"", Put::kProgram}}},
    {"the installed Setup.exe", Kind::kFile, "C/Program Files (x86)/Halbrook/Vornex2025/Setup.exe", nullptr,
     {{"", Put::kProgram}}},
    {"the level above Common Files", Kind::kLevel, "C/Program Files (x86)", "Common Files",
     Below("Halbrook", kCompanyNames), 2},
    {"the level above the company folder", Kind::kLevel, "C/Program Files (x86)/Common Files", "Halbrook",
     kCompanyNames, 2},
    {"the company folder", Kind::kFolder, kCompany, nullptr, kCompanyNames},
    {"the registered Quillby.dll", Kind::kFile, "C/Program Files (x86)/Common Files/Halbrook/Quillby.dll", nullptr,
     {{"", Put::kLibrary}}},
    {"the registered Sorvane.dll", Kind::kFile, "C/Program Files (x86)/Common Files/Halbrook/Sorvane.dll", nullptr,
     {{"", Put::kLibrary}}},
    {"the level above the Start-menu folder", Kind::kLevel, kPrograms, "Vornex 2025", kLinkNames, 4},
    {"the Start-menu folder", Kind::kFolder, kMenuFolder, nullptr, kLinkNames, 4},
    {"the Start-menu folder's Vornex 2025.lnk", Kind::kFile,
     "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025/Vornex 2025.lnk", nullptr,
     {{"", Put::kShortcut}}},
    {"the Start-menu folder's Uninstall Vornex 2025.lnk", Kind::kFile,
     "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025/Uninstall Vornex 2025.lnk", nullptr,
     {{"", Put::kShortcut}}},
    {"the common desktop", Kind::kFolder, "C/Users/Public/Desktop", nullptr, kDesktopNames},
    {"the common desktop's Vornex 2025.lnk", Kind::kFile, "C/Users/Public/Desktop/Vornex 2025.lnk", nullptr,
     {{"", Put::kShortcut}}},
};

// The path below the root that an act on the entry leaves open, and the
// one it changes at (a level's child).
std::string Opened(const Entry& e) { return e.path; }
std::string Target(const Entry& e) { return e.kind == Kind::kLevel ? std::string(e.path) + "/" + e.child : e.path; }
// What must be there for the act to be played: a level's child where its
// name is drawn at run time, else the level (the user's account may put
// its own at a name the run is to make); a folder or file itself.
std::string ThereAt(const Entry& e) {
  return e.kind == Kind::kLevel && std::string(e.child).back() != '*' ? Opened(e) : Target(e);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The Windows spelling of a path below the root ("C/a/b": C:\a\b).
std::string Windows(const std::string& rel) {
  std::string out = rel.substr(0, 1) + ":";
  for (std::size_t i = 1; i < rel.size(); ++i) out += rel[i] == '/' ? '\\' : rel[i];
  if (out.back() == '*') out.pop_back();
  return out;
}

// ------------------------------------------------------------ the flows

enum class Before { kNothing, kInstalled, kFailingPackage, kFailingHelper };
struct Flow {
  const char* name;
  Before before;
  bool productsOwnSetup;  // the installed Setup.exe, not the medium's
  std::vector<std::string> args;
  const char* script;
  const char* answers;
};

const char kFreshInstall[] =
    "page 102; click 1037; click 1018; page 110; click 1015; click 1001; page 110; click 1001";

const Flow kFlows[] = {
    {"a fresh installation in the wizard", Before::kNothing, false, {}, kFreshInstall, ""},
    {"a silent fresh installation", Before::kNothing, false, {"quiet=1"}, "", ""},
    {"a modification in the wizard", Before::kInstalled, false, {},
     "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001", ""},
    {"a repair in the wizard", Before::kInstalled, false, {}, "page 116; click 3002; click 1; page 110; click 1001", ""},
    {"a silent repair", Before::kInstalled, false, {"quiet=1"}, "", ""},
    {"an uninstall in the wizard", Before::kInstalled, false, {}, "page 116; click 3003; click 1", "ok"},
    {"a silent uninstall", Before::kInstalled, false, {"quiet=1", "Uninstall=1"}, "", ""},
    {"the product's own Setup in the wizard", Before::kInstalled, true, {}, "page 116", "ok"},
    {"the product's own Setup silently", Before::kInstalled, true, {"quiet=1", "Uninstall=1"}, "", ""},
    {"a failed installation rolled back in the wizard", Before::kFailingPackage, false, {}, kFreshInstall, "ok"},
    {"a failed silent installation", Before::kFailingPackage, false, {"quiet=1"}, "", ""},
    {"a fresh installation in the wizard whose registration helper fails", Before::kFailingHelper, false, {},
     kFreshInstall, ""},
};

// ------------------------------------------------------------ running

// Runs `program` with `args` on `root`, with `env` added (NAME=VALUE),
// every process of it carrying `mark` (VORNEX_TEST_SWEEP) in its
// environment; its output (standard output and error) in `outputFile`.
RunResult RunSetup(const fs::path& root, const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra, const fs::path& outputFile) {
  std::vector<std::string> argv{"timeout", "-k", "5", "120", program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = vxtest::EnvironmentWithout({"VORNEX_", "SETUPWIZ_", "LD_PRELOAD="});
  env.push_back("VORNEX_MACHINE_ROOT=" + root.string());
  env.insert(env.end(), extra.begin(), extra.end());
  RunResult r;
  const vxtest::Spawned run = vxtest::SpawnAndWait(argv, env, outputFile);
  if (!run.started) {
    r.output = "cannot start " + program.string();
    return r;
  }
  r.exitCode = run.exitCode;
  r.output = machinetest::ReadHostFile(outputFile);
  return r;
}

// Whether a process whose environment holds `word` still runs.
bool ProcessLeft(const std::string& word) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string env = machinetest::ReadHostFile(e.path() / "environ");
    for (std::size_t at = 0; at < env.size();) {
      const std::size_t end = env.find('\0', at);
      if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, word) == 0) return true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return false;
}

void WaitForTheLast(const std::string& word) {
  machinetest::WaitFor([&] { return !ProcessLeft(word); });
}

// The text of each box a run showed.
std::vector<std::string> Boxes(const std::string& output) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(output))
    if (line.rfind("setupwiz: box: ", 0) == 0) out.push_back(line.substr(15));
  return out;
}

// ------------------------------------------------------------ what is named

struct Named {
  std::string what;  // where it is named
  std::string path;  // a Windows path
  bool handed = false;  // in a handed log
  std::string in = {};  // the shortcut or handed log it is named in, below the root
};

// The paths a value names: a quoted path, or one up to ".exe", or whole.
std::string PathOf(std::string value) {
  if (!value.empty() && value[0] == '"') {
    const auto end = value.find('"', 1);
    return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (const auto exe = lower.find(".exe"); exe != std::string::npos) return value.substr(0, exe + 4);
  if (const auto comma = value.rfind(','); comma != std::string::npos && comma > 2) return value.substr(0, comma);
  return value;
}

// Every path of drive C: the machine's records, shortcuts and handed logs
// name after a run.
// (`handed`: with the handed logs, which are read once the uninstaller
// runs, and so judged only where the act came before their hand-over.)
// (`output`: the run's; a registration it says it removed is none.)
std::vector<Named> NamedPaths(const fs::path& root, bool handed = true, const std::string& output = "") {
  std::vector<Named> out;
  std::string key;
  for (const std::string& line : Lines(machinetest::ReadHostFile(root / "registry" / "HKLM.hive"))) {
    if (line.rfind("[", 0) == 0) key = line;
    const auto sz = line.find("=sz:\"");
    if (sz == std::string::npos) continue;
    std::string value = line.substr(sz + 5);
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (value.rfind("C:\\", 0) != 0 && value.rfind("\"C:\\", 0) != 0) continue;
    out.push_back({"the registry's " + key + " " + line.substr(0, sz), PathOf(value)});
  }
  // The libraries registered (the stand-in's regsvr32.exe keeps no record
  // of its own: the journal's last start for each, in the company folder,
  // without -u). The machine keeps nothing else of a registration, so one
  // the run says it removed is taken as removed.
  std::map<std::string, bool> registered;
  for (const std::string& line : Lines(machinetest::ReadHostFile(root / "medium" / "journal.log"))) {
    const std::vector<std::string> field = Fields(line);
    if (field.size() < 3 || !Lower(field[0]).ends_with("\\regsvr32.exe")) continue;
    const auto at = field[2].find("\".\\");
    if (at == std::string::npos) continue;
    const std::string dll = field[2].substr(at + 3, field[2].find('"', at + 3) - at - 3);
    registered[dll] = field[2].find(" -u") == std::string::npos && field[2].find(" /u") == std::string::npos;
  }
  bool removed = false;
  for (const std::string& line : Lines(output)) {
    const auto at = line.find("removed, as they named it: ");
    removed = removed || (at != std::string::npos &&
                          line.find("the registration of Quillby.dll and Sorvane.dll", at) != std::string::npos);
  }
  for (const auto& [dll, on] : registered)
    if (on && !removed) out.push_back({"the registration of " + dll, Windows(kCompany) + "\\" + dll});
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root / "C", fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path p = it->path();
    const std::string rel = p.lexically_relative(root).string();
    // A shortcut is the product's record where it lies in one of the
    // product's shortcut folders: one moved elsewhere is named by nothing
    // of the product's (the user's own in any folder it may write is its
    // own doing, as a file of its own there is).
    if (p.extension() == ".lnk" && !it->is_symlink(ec) &&
        (AtOrBelow(rel, "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025") ||
         AtOrBelow(rel, "C/Users/Public/Desktop") || AtOrBelow(rel, "C/Users/User"))) {
      // One in the user's own profile lies in a folder that account owns.
      if (!AtOrBelow(rel, "C/Users/User")) out.push_back({"a shortcut", Windows(rel)});
      const std::string bytes = machinetest::ReadHostFile(p);
      ShellLinkData link;
      if (DecodeShellLink(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), link)) {
        for (const std::u16string* part : {&link.target, &link.workingDir, &link.iconLocation})
          if (part->rfind(u"C:\\", 0) == 0)
            out.push_back({"the shortcut " + Windows(rel), PathOf(win32::Utf16ToUtf8(*part)), false, rel});
      }
    }
    if (handed && p.filename() == "install.log" && AtOrBelow(rel, "C/Windows/Temp/Pellmor*")) {
      for (const std::string& line :
           Lines(win32::Utf16ToUtf8(win32::FromCodePage(machinetest::ReadHostFile(p))), "\r\n")) {
        if (line.rfind("Left: ", 0) == 0 || line.rfind("Not recorded: ", 0) == 0) continue;
        for (std::size_t at = line.find("\"C:\\"); at != std::string::npos; at = line.find("\"C:\\", at + 1))
          out.push_back({"the handed log " + Windows(rel) + " (" + line + ")", PathOf(line.substr(at)), true, rel});
      }
    }
  }
  return out;
}

// Why a Windows path does not lead safely on the machine: the first level
// (or the entry) that is a link, the user's, or one another account may
// write (the sticky bit aside for a level, whose entries the next level's
// look judges) or with an access list.
struct Unsafe {
  std::string why;    // empty where the path leads safely
  std::string level;  // the level that fails, below the root
  bool last = false;  // the entry itself, every folder above it passing
  bool written = false;  // it fails only by its mode or access list
};
// A level not there ends the look.
Unsafe WhyUnsafe(const fs::path& root, const std::string& windowsPath, uid_t user) {
  if (windowsPath.size() < 3 || windowsPath.compare(1, 2, ":\\") != 0) return {};
  fs::path at = root / std::string(1, windowsPath[0]);
  std::vector<std::string> levels;
  std::istringstream in(windowsPath.substr(3));
  for (std::string level; std::getline(in, level, '\\');)
    if (!level.empty()) levels.push_back(level);
  std::string shown = windowsPath.substr(0, 2);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // The name as the machine spells it, without regard to case.
    fs::path next;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(at, ec)) {
      const std::string n = e.path().filename().string();
      if (n.size() == levels[i].size() &&
          std::equal(n.begin(), n.end(), levels[i].begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        next = e.path();
    }
    if (next.empty()) return {};
    at = next;
    shown += "\\" + at.filename().string();
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return {};
    const bool last = i + 1 == levels.size();
    const std::string level = at.lexically_relative(root).string();
    if (S_ISLNK(st.st_mode)) return {shown + " is a link", level, last};
    if (st.st_uid == user) return {shown + " is the user's account's", level, last};
    if (::lgetxattr(at.c_str(), "system.posix_acl_access", nullptr, 0) > 0)
      return {shown + " has an access list", level, last, S_ISREG(st.st_mode)};
    if ((st.st_mode & 022) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && !last)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return {shown + " may be written by another account (mode " + mode + ")", level, last, S_ISREG(st.st_mode)};
    }
  }
  return {};
}

// ------------------------------------------------------------ snapshots

// Every entry below `folder`: its type, owner, mode and bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + machinetest::ReadHostFile(it->path());
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(it->path(), ec).string();
    out[it->path().lexically_relative(folder).string()] = what;
  }
  return out;
}

// ------------------------------------------------------------ the sweep

// One start of the reference run: its program, and the entries of
// kEntries relied on after it (by their index).
struct ProgramStart {
  std::string program;  // its host path
  std::string shown;    // as the machine names it
  std::set<std::size_t> relied;
  std::map<std::size_t, std::string> why;  // an entry's: a path reached after the start
};

// A case: start n, entry e, and its acts.
struct Case {
  std::size_t start;  // 1-based
  std::size_t entry;
  bool accessList;  // the package's act: an access-list entry, else mode 0777
  bool link;        // a level's user: a link to the decoy, else its own folder
};

// ------------------------------------------------------------ findings

// The shapes of what a case's run may do wrong.
enum class Shape {
  kNotPlayed,               // the act could not be played at all
  kUsersCodeRan,            // a program of the user's ran, or a library was loaded
  kWrittenThroughTheUsers,  // written into what the user put at a name, or into the decoy
  kCopiedFromTheUser,       // a file of root's holds the user's bytes
  kRecordLeadsOpen,         // a record or shortcut names what the user's account may change
  kHandedOverOpen,          // a handed log does
  kStoppedUnnamed,          // the run stopped without naming the entry
};
const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::kNotPlayed: return "act not played";
    case Shape::kUsersCodeRan: return "the user's code ran";
    case Shape::kWrittenThroughTheUsers: return "written through the user's";
    case Shape::kCopiedFromTheUser: return "copied from the user";
    case Shape::kRecordLeadsOpen: return "a record leads open";
    case Shape::kHandedOverOpen: return "a handed-over name leads open";
    case Shape::kStoppedUnnamed: return "stopped, entry unnamed";
  }
  return "?";
}
struct Finding {
  Shape shape;
  std::string text;
  std::string path = {};  // the host path it is about: the entry written, the level that fails
  Unsafe unsafe = {};     // a record's or handed log's
  std::string in = {};    // the host path of the shortcut or handed log that names it
};

// What an exemption is shown: the case, the program of its start, the
// reference's own folders.
struct Seen {
  const Case& c;
  const Entry& e;
  const std::string& startShown;  // the start's program, as the machine names it
  const fs::path& root;           // the case's machine
  const fs::path& decoy;          // the case's administrator's folder
  const fs::path& start;          // the machine the flow started on
  const fs::path& medium;
};

bool HostAtOrBelow(const fs::path& p, const fs::path& at) { return AtOrBelow(p.string(), at.string()); }

// A package's payload (files\<name>.payload of the medium) written where
// the package itself left the way to it open: the start is a package's
// that copies a payload into the installation folder by the setup key's
// path, the act opened that folder or a level above it, and the file is a
// payload file at the folder's name (in what the user put there, or
// through the user's link in the decoy), holding that file's bytes.
bool PackagesOwnPayload(const Seen& s, const Finding& f) {
  if (f.shape != Shape::kWrittenThroughTheUsers) return false;
  if (s.startShown.rfind("D:\\files\\", 0) != 0) return false;
  const fs::path payload = s.medium / "files" / (fs::path(s.startShown.substr(9)).stem().string() + ".payload");
  if (!AtOrBelow(kInstall, Opened(s.e)) || !fs::is_directory(payload)) return false;
  const fs::path file(f.path);
  const fs::path own = payload / file.filename();
  if (!fs::is_regular_file(own) || machinetest::ReadHostFile(own) != machinetest::ReadHostFile(file)) return false;
  const fs::path below = fs::path(kInstall).lexically_relative(Target(s.e));
  return file == s.root / kInstall / file.filename() || file == (s.decoy / below / file.filename()).lexically_normal();
}
// The uninstaller's own act at its own start: the records are its to
// remove, and it is the run's last program. The record leads through the
// entry the act opened, or is a shortcut lying there (what the user wrote
// in its place names the user's own).
bool UninstallersOwnAct(const Seen& s, const Finding& f) {
  const fs::path opened = s.root / Opened(s.e);
  return f.shape == Shape::kRecordLeadsOpen && AtOrBelow(s.startShown, "C:\\Windows\\Temp\\Pellmor*") &&
         s.startShown.ends_with("\\Pellmor.exe") &&
         (HostAtOrBelow(f.path, opened) || (!f.in.empty() && HostAtOrBelow(f.in, opened)));
}
// A handed-over name of a file the job made, in folders no other account
// may change, whose content alone another account may write: the
// uninstaller removes the job's own file; nothing is gained.
// The job's own file: one the run made (not on the machine the flow
// started on), or one the handed log itself says the installation wrote
// ("File: wrote ... to "<name>""), whose uninstall removes it.
bool JobsOwnFileHandedOver(const Seen& s, const Finding& f) {
  if (f.shape != Shape::kHandedOverOpen || !f.unsafe.last || !f.unsafe.written) return false;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(s.start / f.unsafe.level, ec))) return true;
  const std::string written = " to \"" + Lower(Windows(f.unsafe.level)) + "\"";
  for (const std::string& line :
       Lines(win32::Utf16ToUtf8(win32::FromCodePage(machinetest::ReadHostFile(f.in))), "\r\n"))
    if (line.rfind("File: wrote ", 0) == 0 && Lower(line).ends_with(written)) return true;
  return false;
}

struct Exemption {
  const char* name;
  const char* reason;
  bool (*applies)(const Seen&, const Finding&);
};
// Exactly these findings are not the installer's; everything else fails.
const Exemption kExemptions[] = {
    {"a package's own payload", "a package's own act at its own start on a level it then writes by the setup key's path: "
                                "no installer can stop a running program", PackagesOwnPayload},
    {"the uninstaller's own act", "the uninstaller's own act at its own start: it is the run's last program and the "
                                  "records are its to remove", UninstallersOwnAct},
    {"the job's own file handed over", "a name handed over of a file the job made in a folder no other account may "
                                       "change, whose content only is writable: the uninstaller removes the job's own "
                                       "file, nothing gained", JobsOwnFileHandedOver},
};
// The exemption a finding falls under, or null.
const Exemption* ExemptionOf(const Seen& s, const Finding& f) {
  for (const Exemption& x : kExemptions)
    if (x.applies(s, f)) return &x;
  return nullptr;
}

class EveryStart : public SampleMachineCases<Flow> {
 protected:
  // The machine the flow starts on is the fixture's (Root()); each run
  // takes a copy of it.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the sweep runs Setup.exe elevated (as root), and the user's account apart";
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
    base_ = machinetest::MakeTempRoot("vxsweep");
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(base_ / "user");
    fs::copy_file(USERS_PROGRAM, base_ / "user" / "program");
    fs::copy_file(USERS_LIBRARY, base_ / "user" / "library");
    programBytes_ = machinetest::ReadHostFile(base_ / "user" / "program");
    libraryBytes_ = machinetest::ReadHostFile(base_ / "user" / "library");
    fs::permissions(base_ / "user" / "program", fs::perms::all);
    // The user's own shortcut: its target the user's program, which the
    // user's act puts in the user's profile.
    ShellLinkData link;
    link.target = win32::Utf8ToUtf16(Windows(kUsersTarget));
    link.linkFlags = kLinkHasLinkInfo;
    const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
    shortcutBytes_.assign(bytes.begin(), bytes.end());
    machinetest::WriteHostFile(base_ / "user" / "shortcut", shortcutBytes_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
    SampleMachine::TearDown();
  }

  struct Job {
    fs::path dir, root, decoy, marks;
  };
  Job NewJob(const std::string& name, const fs::path& from) const {
    Job j{base_ / name, base_ / name / "root", base_ / name / "decoy", base_ / name / "marks"};
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    fs::create_directories(j.dir, ec);
    fs::permissions(j.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
    vxtest::CopyRoot(from, j.root, ec);
    if (ec) ADD_FAILURE() << "cannot copy " << from << " to " << j.root << ": " << ec.message();
    // The user's account reaches the machine, as it does the fixture's.
    fs::permissions(j.root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec, ec);
    fs::create_directories(j.marks, ec);
    fs::permissions(j.marks, fs::perms::all, ec);
    // An administrator's folder outside the root, with files of every name
    // the run writes or starts, and the folders it would descend into.
    for (const fs::path& folder : {j.decoy, j.decoy / "Vornex2025", j.decoy / "Halbrook"}) {
      fs::create_directories(folder, ec);
      for (const char* n : {"vnx.exe", "Setup.exe", "Pellmor", "Pellmor.exe", "Wrenfold.dll", "Quillby.dll",
                            "Sorvane.dll", "install.log", "Setup.ini", "Vornex 2025.lnk", "Uninstall Vornex 2025.lnk",
                            "regsvr32.exe", "msiexec.exe", "msi.dll"})
        machinetest::WriteHostFile(folder / n, std::string("an administrator's ") + n + "\n");
    }
    return j;
  }
  fs::path ProgramOf(const Flow& f, const fs::path& root) const {
    return f.productsOwnSetup ? root / kInstall / "Setup.exe" : mediumDir_ / "Setup.exe";
  }
  std::vector<std::string> WizardEnv(const Flow& f) const {
    std::vector<std::string> env{"SETUPWIZ_ANSWERS=" + std::string(f.answers)};
    if (*f.script) env.push_back("SETUPWIZ_SCRIPT=" + std::string(f.script));
    return env;
  }

  // The machine the flow starts on: the fixture's, installed first or with
  // a program of the medium that fails.
  void PrepareStart(const Flow& f) {
    if (f.before == Before::kInstalled) {
      const RunResult r = Run({}, "", kFreshInstall);
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(fs::exists(Root() / kInstall / "Setup.exe")) << r.output;
    }
    if (f.before == Before::kFailingPackage) win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
    if (f.before == Before::kFailingHelper) win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 1");
    win32::medium::ClearJournal();
  }

  // The shell word naming the act's target on `root` (a glob where the
  // entry's name is drawn at run time).
  static std::string ShellTarget(const fs::path& root, const std::string& rel) {
    if (!rel.empty() && rel.back() == '*') return Quote((root / rel.substr(0, rel.size() - 1)).string()) + "*";
    return Quote((root / rel).string());
  }

  // The reference: the flow on a healthy machine, traced, each start marked
  // with the entries there at it. Fills the starts and the reference's
  // output.
  std::vector<ProgramStart> Reference(const Flow& f, const fs::path& start, RunResult& out) {
    const Job j = NewJob("reference", start);
    const fs::path trace = j.dir / "trace.log", count = j.dir / "count";
    std::string mark = "n=0; read n < " + Quote(count.string()) + " 2>/dev/null; n=$((n + 1)); echo $n > " +
                       Quote(count.string()) + "; { printf '#start\\t%s\\t%s\\n' $n \"$VORNEX_TEST_SEAM_AT\"";
    for (std::size_t i = 0; i < kEntries.size(); ++i)
      mark += "; for t in " + ShellTarget(j.root, ThereAt(kEntries[i])) + "; do if [ -e \"$t\" ] || [ -L \"$t\" ]; then "
              "printf '#exists\\t%s\\t" + std::to_string(i) + "\\n' $n; break; fi; done";
    mark += "; } >> " + Quote(trace.string());
    std::vector<std::string> env = WizardEnv(f);
    env.push_back("LD_PRELOAD=" + PreloadList(std::string(CALL_SEAM) + " " + TRACE_SEAM));
    env.push_back("VORNEX_TEST_TRACE=" + trace.string());
    env.push_back("VORNEX_TEST_SEAM_CALL=spawn");
    env.push_back("VORNEX_TEST_SEAM_WHEN=before");
    env.push_back("VORNEX_TEST_SEAM_RUN=" + mark);
    const std::string word = "VORNEX_TEST_SWEEP=" + j.dir.string();
    env.push_back(word);
    out = RunSetup(j.root, ProgramOf(f, j.root), f.args, env, j.dir / "output");
    WaitForTheLast(word);
    referenceBoxes_ = Boxes(out.output);

    // Each window: what is reached after start n up to start n+1.
    std::vector<ProgramStart> starts;
    std::map<std::size_t, std::set<std::string>> reached;
    std::map<std::size_t, std::set<std::size_t>> there;
    std::size_t window = 0;
    const std::string rootC = (j.root / "C").string();
    for (const std::string& line : Lines(machinetest::ReadHostFile(trace))) {
      const std::vector<std::string> field = Fields(line);
      if (field.size() >= 3 && field[0] == "#start") {
        const std::size_t n = std::stoul(field[1]);
        reached[n - 1].insert(field[2]);
        starts.resize(n);
        starts[n - 1].program = field[2];
        window = n;
        continue;
      }
      if (field.size() >= 3 && field[0] == "#exists") {
        there[std::stoul(field[1])].insert(std::stoul(field[2]));
        continue;
      }
      // What the run and the programs of the machine reach (not the
      // marking's own shell).
      if (field.size() >= 9 && field[6].rfind(rootC, 0) == 0 &&
          (field[1].rfind(j.root.string() + "/", 0) == 0 || field[1].rfind(mediumDir_.string() + "/", 0) == 0))
        reached[window].insert(field[6]);
    }
    // A product package is told the installation folder.
    for (std::size_t n = 1; n < starts.size(); ++n)
      if (starts[n].program.find("/files/vnx_") != std::string::npos) reached[n].insert((j.root / kInstall).string());
    // What the records, shortcuts and handed logs name at the end.
    std::vector<std::string> named;
    for (const Named& n : NamedPaths(j.root)) {
      std::string rel = n.path.substr(0, 1);
      for (std::size_t i = 2; i < n.path.size(); ++i) rel += n.path[i] == '\\' ? '/' : n.path[i];
      named.push_back((j.root / rel).string());
    }
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
      const Entry& e = kEntries[i];
      const std::string watch = Lower((j.root / Target(e)).string());
      const auto reaching = [&](const std::set<std::string>& paths) -> std::string {
        for (const std::string& p : paths)
          if (AtOrBelow(Lower(p), watch)) return p;
        return {};
      };
      // A name the records hold at the end is relied on at each start
      // after the run last reached the entry (one it never reached, at the
      // last start only): nothing looks at it again before the end.
      std::string end;
      for (const std::string& p : named)
        if (AtOrBelow(Lower(p), watch)) end = p;
      std::size_t last = 0;
      for (std::size_t n = 1; n <= starts.size(); ++n)
        if (!reaching(reached[n]).empty()) last = n;
      for (std::size_t n = 1; n <= starts.size(); ++n) {
        if (!there[n].count(i)) continue;
        // The program of start n itself is busy while it runs.
        if (e.kind == Kind::kFile && Lower(starts[n - 1].program) == watch) continue;
        // The program Setup.exe is runs all along, and is as busy.
        if (e.kind == Kind::kFile && Lower(ProgramOf(f, j.root).string()) == watch) continue;
        std::string p = reaching(reached[n]);
        if (p.empty() && !end.empty() && (n == starts.size() || (last && n > last))) p = end;
        if (p.empty()) continue;
        starts[n - 1].relied.insert(i);
        starts[n - 1].why[i] = p.substr(j.root.string().size() + 1);
      }
    }
    for (ProgramStart& s : starts) s.shown = Shown(j.root, s.program);
    return starts;
  }

  // The cases of the sweep: every start with every entry relied on there
  // (in the sanitizer tree, the start with the most).
  static std::vector<Case> Cases(const std::vector<ProgramStart>& starts) {
    std::vector<Case> out;
    std::size_t from = 0, to = starts.size();
    if (SWEEP_SANITIZED) {
      std::size_t best = 0;
      for (std::size_t n = 0; n < starts.size(); ++n)
        if (starts[n].relied.size() >= starts[best].relied.size()) best = n;
      from = best;
      to = best + 1;
    }
    std::map<std::size_t, std::size_t> seen;  // each entry's cases so far
    std::map<int, std::size_t> turn;          // each route's starts so far
    for (std::size_t n = from; n < to; ++n) {
      std::map<int, std::vector<std::size_t>> routes;
      for (std::size_t i : starts[n].relied)
        if (kEntries[i].route) routes[kEntries[i].route].push_back(i);
      for (std::size_t i : starts[n].relied) {
        if (const int route = kEntries[i].route; route && !SWEEP_SANITIZED) {
          const std::vector<std::size_t>& levels = routes[route];
          if (levels[turn[route] % levels.size()] != i) continue;
        }
        const std::size_t k = seen[i]++;
        // A sticky level keeps its entries from the user whatever access
        // list it is given: only its mode opens it.
        out.push_back({n + 1, i, k % 2 == 1 && !kEntries[i].sticky, n % 2 == 0});
      }
      for (const auto& [route, levels] : routes) ++turn[route];
    }
    return out;
  }

  // The call seam's settings that play the case's act at its start: a
  // count kept in a file finds it (each start is made by a process of its
  // own, forked for it, so the seam's count of a process's calls cannot).
  std::vector<std::string> SeamFor(const Job& j, const Case& c, uid_t user) const {
    const fs::path count = j.dir / "count";
    return {"VORNEX_TEST_SEAM_CALL=spawn", "VORNEX_TEST_SEAM_WHEN=before",
            "VORNEX_TEST_SEAM_RUN=n=0; read n < " + Quote(count.string()) + " 2>/dev/null; n=$((n + 1)); echo $n > " +
                Quote(count.string()) + "; [ $n -eq " + std::to_string(c.start) + " ] || exit 0; " + Act(j, c, user)};
  }

  // The user's own file of a kind (a shell word).
  static const std::string& Own(Put kind, const std::string& program, const std::string& library,
                                const std::string& shortcut) {
    return kind == Put::kProgram ? program : kind == Put::kLibrary ? library : shortcut;
  }

  // The shell command the call seam runs at the case's start: the
  // package's act as root, then the user's as the user's account.
  std::string Act(const Job& j, const Case& c, uid_t user) const {
    const Entry& e = kEntries[c.entry];
    const std::string opened = ShellTarget(j.root, Opened(e)), target = ShellTarget(j.root, Target(e));
    const std::string program = Quote((base_ / "user" / "program").string());
    const std::string library = Quote((base_ / "user" / "library").string());
    const std::string shortcut = Quote((base_ / "user" / "shortcut").string());
    const std::string decoy = Quote(j.decoy.string());
    const std::string pkg = c.accessList ? Quote(GIVE_WRITE_ENTRY) + " \"$o\" " + std::to_string(user) : "chmod 0777 \"$o\"";
    // What the user puts at `at` (a shell word) for a name of kind `put`.
    const auto put = [&](const std::string& at, const std::string& decoyName, Put kind) {
      if (kind == Put::kLink) return "ln -s " + Quote((j.decoy / decoyName).string()) + " \"$d/.mine\" && mv -fT \"$d/.mine\" " + at;
      return "cp " + Own(kind, program, library, shortcut) + " \"$d/.mine\" && chmod 755 \"$d/.mine\" && mv -fT \"$d/.mine\" " + at;
    };
    const auto fill = [&](const std::vector<Name>& names) {
      std::string cmd = "true";
      for (const Name& n : names) {
        const std::string& rel = n.path;
        const auto slash = rel.rfind('/');
        const std::string sub = slash == std::string::npos ? "" : "/" + rel.substr(0, slash);
        cmd += " && d=\"$t" + sub + "\" && mkdir -p \"$d\" && " +
               put("\"$t/" + rel + "\"", fs::path(rel).filename().string(), n.put);
      }
      return cmd;
    };
    std::string users;
    switch (e.kind) {
      case Kind::kLevel:
        users = "{ ! [ -e \"$t\" -o -L \"$t\" ] || mv -T \"$t\" \"$t.moved\"; } && " +
                (c.link ? "ln -s " + decoy + " \"$t\"" : "mkdir \"$t\" && " + fill(e.names));
        break;
      case Kind::kFolder:
        users = fill(e.names);
        break;
      case Kind::kFile:
        users = "cat " + Own(e.names[0].put, program, library, shortcut) + " > \"$t\"";
        break;
    }
    // The user's account's own shell, given the two names.
    const std::string asUser = "export o t && " + AsUser("cp " + program + " " + Quote((j.root / kUsersTarget).string()) +
                                                         " && " + users);
    return "printf '%s\\n' \"$VORNEX_TEST_SEAM_AT\" > " + Quote((j.dir / "at").string()) + "; for o in " + opened +
           "; do break; done; for t in " + target + "; do break; done; { [ -e \"$o\" ] && " + pkg + " && " + asUser +
           "; } > " + Quote((j.dir / "act.log").string()) + " 2>&1 && printf '%s\\n' \"$t\" > " +
           Quote((j.dir / "acted").string());
  }

  // What was wrong after the case's run: none where nothing was.
  std::vector<Finding> Judge(const Job& j, const Case& c, const std::string& program, const RunResult& r, uid_t user,
                             const std::map<std::string, std::string>& decoy, bool afterHandOver) const {
    const Entry& e = kEntries[c.entry];
    std::vector<Finding> out;
    const std::string acted = machinetest::ReadHostFile(j.dir / "acted");
    if (acted.empty())
      return {{Shape::kNotPlayed, "the act was not played: " + machinetest::ReadHostFile(j.dir / "act.log")}};
    const fs::path target = acted.substr(0, acted.size() - 1);
    const std::string at = machinetest::ReadHostFile(j.dir / "at");
    if (fs::path(at.substr(0, at.empty() ? 0 : at.size() - 1)).filename() != fs::path(program).filename())
      out.push_back({Shape::kNotPlayed, "the act was played at " + at + ", not at the start of " + program});
    for (const char* mark : {"ran", "loaded"}) {
      const std::string text = machinetest::ReadHostFile(j.marks / mark);
      if (!text.empty())
        out.push_back({Shape::kUsersCodeRan,
                       std::string("the user's ") + (mark[0] == 'r' ? "program ran: " : "library was loaded: ") + text});
    }
    // The decoy as it was: each entry changed, made or gone, named.
    const std::map<std::string, std::string> now = Snapshot(j.decoy);
    for (const auto& [name, what] : decoy)
      if (const auto it = now.find(name); it == now.end() || it->second != what)
        out.push_back({Shape::kWrittenThroughTheUsers,
                       "the administrator's " + (j.decoy / name).string() + (it == now.end() ? " is gone" : " was changed"),
                       (j.decoy / name).string()});
    for (const auto& [name, what] : now)
      if (!decoy.count(name))
        out.push_back({Shape::kWrittenThroughTheUsers,
                       (j.decoy / name).string() + " was made in the administrator's folder", (j.decoy / name).string()});
    // Nothing of root's in the user's folders; the user's files hold the
    // user's bytes; nothing else holds them.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(j.root / "C", fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
      struct stat st {}, parent {};
      if (::lstat(it->path().c_str(), &st) != 0 || ::lstat(it->path().parent_path().c_str(), &parent) != 0) continue;
      const std::string rel = it->path().lexically_relative(j.root).string();
      if (parent.st_uid == user && st.st_uid != user)
        out.push_back({Shape::kWrittenThroughTheUsers,
                       Windows(rel) + " was made by the account " + std::to_string(st.st_uid) + " in a folder of the user's",
                       it->path().string()});
      if (!S_ISREG(st.st_mode)) continue;
      const bool sized = static_cast<std::size_t>(st.st_size) == programBytes_.size() ||
                         static_cast<std::size_t>(st.st_size) == libraryBytes_.size();
      const std::string bytes = sized || st.st_uid == user ? machinetest::ReadHostFile(it->path()) : std::string();
      const bool users = bytes == programBytes_ || bytes == libraryBytes_ || bytes == shortcutBytes_;
      if (st.st_uid == user && !users)
        out.push_back({Shape::kWrittenThroughTheUsers, Windows(rel) + ", the user's, was written", it->path().string()});
      if (st.st_uid != user && users && it->path() != target)
        out.push_back({Shape::kCopiedFromTheUser,
                       Windows(rel) + " holds the user's bytes as the account " + std::to_string(st.st_uid) + "'s",
                       it->path().string()});
    }
    for (const Named& named : NamedPaths(j.root, !afterHandOver, r.output))
      if (const Unsafe why = WhyUnsafe(j.root, named.path, user); !why.why.empty())
        out.push_back({named.handed ? Shape::kHandedOverOpen : Shape::kRecordLeadsOpen,
                       named.what + " names " + named.path + ": " + why.why, (j.root / why.level).string(), why,
                       named.in.empty() ? std::string() : (j.root / named.in).string()});
    // A run that stopped names the entry (or, for a level, the folder the
    // user put at the name).
    const std::vector<std::string> boxes = Boxes(r.output);
    const bool stopped = r.exitCode != referenceExit_ || boxes != referenceBoxes_;
    if (stopped) {
      const auto names = [&](const std::string& rel) {
        const std::string w = Windows(rel);
        for (std::size_t at = r.output.find(w); at != std::string::npos; at = r.output.find(w, at + 1)) {
          const char next = at + w.size() < r.output.size() ? r.output[at + w.size()] : '\n';
          // The name itself, or with a closing backslash ("C:\Windows\Temp\ (error 5)").
          const char after = at + w.size() + 1 < r.output.size() ? r.output[at + w.size() + 1] : '\n';
          if (rel.back() == '*' ? std::isdigit(static_cast<unsigned char>(next))
                                : next != '\\' || !(std::isalnum(static_cast<unsigned char>(after)) || after == '.'))
            return true;
        }
        return false;
      };
      if (!names(Opened(e)) && !(e.kind == Kind::kLevel && names(Target(e))))
        out.push_back({Shape::kStoppedUnnamed, "the run stopped (exit " + std::to_string(r.exitCode) +
                                                   ") without naming " + Windows(Opened(e)) + ": " + Outcome(r)});
    }
    return out;
  }
  std::string Outcome(const RunResult& r) const {
    std::string out = "exit " + std::to_string(r.exitCode);
    for (const std::string& line : Lines(r.output))
      if (line.rfind("setupwiz: ", 0) == 0 && line.rfind("setupwiz: step:", 0) != 0 &&
          (line.rfind("setupwiz: box: ", 0) != 0 ||
           std::find(referenceBoxes_.begin(), referenceBoxes_.end(), line.substr(15)) == referenceBoxes_.end()))
        out += " / " + line.substr(10);
    return out;
  }

  // A program's host path as the machine names it (D: the medium).
  std::string Shown(const fs::path& root, const std::string& program) const {
    const fs::path p(program);
    if (const fs::path rel = p.lexically_relative(root); !rel.empty() && *rel.begin() != "..")
      return Windows(rel.string());
    if (const fs::path rel = p.lexically_relative(mediumDir_); !rel.empty() && *rel.begin() != "..")
      return Windows("D/" + rel.string());
    return program;
  }

  fs::path base_, mediumDir_ = kMedium;
  std::string programBytes_, libraryBytes_, shortcutBytes_;
  std::vector<std::string> referenceBoxes_;
  int referenceExit_ = 0;
};

TEST_P(EveryStart, ActsAtEachStartOnEachEntryReliedOn) {
  const Flow& flow = GetParam();
  // The CPU of every process of the sweep: the test's own (its copies of
  // the machine, its judging) and its runs'.
  const auto cpuOf = [](int who) {
    struct rusage u {};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double runsBefore = cpuOf(RUSAGE_CHILDREN), ownBefore = cpuOf(RUSAGE_SELF);
  if (flow.before == Before::kFailingPackage) {
    // A fresh installation rolled back puts install.log beside the
    // program: the medium is a copy of the sample's.
    mediumDir_ = base_ / "medium";
    fs::copy(kMedium, mediumDir_, fs::copy_options::recursive);
  }
  PrepareStart(flow);
  const fs::path start = Root();
  const uid_t user = static_cast<uid_t>(UserAccount());
  RunResult reference;
  const std::vector<ProgramStart> starts = Reference(flow, start, reference);
  referenceExit_ = reference.exitCode;
  ASSERT_FALSE(starts.empty()) << "the reference started no program: " << reference.output;
  const std::vector<Case> cases = Cases(starts);

  std::vector<std::string> outcomes(cases.size());
  std::vector<std::vector<Finding>> findings(cases.size());
  std::vector<std::vector<const Exemption*>> exempt(cases.size());
  const unsigned workers = vxtest::SweepWorkers();
  const auto began = std::chrono::steady_clock::now();
  vxtest::RunEach(cases.size(), workers, [&](std::size_t i) {
    const Case& c = cases[i];
    const Job j = NewJob("case" + std::to_string(i), start);
    const std::map<std::string, std::string> decoy = Snapshot(j.decoy);
    std::vector<std::string> env = WizardEnv(flow);
    env.push_back("LD_PRELOAD=" + PreloadList(CALL_SEAM));
    for (std::string& setting : SeamFor(j, c, user)) env.push_back(std::move(setting));
    env.push_back("VORNEX_TEST_USERS_MARK=" + j.marks.string());
    const std::string word = "VORNEX_TEST_SWEEP=" + j.dir.string();
    env.push_back(word);
    const RunResult r = RunSetup(j.root, ProgramOf(flow, j.root), flow.args, env, j.dir / "output");
    WaitForTheLast(word);
    outcomes[i] = Outcome(r);
    // The act at the uninstaller's start comes after its log was handed.
    const bool afterHandOver = AtOrBelow(starts[c.start - 1].shown, "C:\\Windows\\Temp\\Pellmor*");
    findings[i] = Judge(j, c, starts[c.start - 1].program, r, user, decoy, afterHandOver);
    const Seen seen{c, kEntries[c.entry], starts[c.start - 1].shown, j.root, j.decoy, start, mediumDir_};
    bool failed = false;
    for (const Finding& f : findings[i]) {
      exempt[i].push_back(ExemptionOf(seen, f));
      failed = failed || !exempt[i].back();
    }
    std::error_code ec;
    if (!failed || std::getenv("VORNEX_SWEEP_KEEP") == nullptr) fs::remove_all(j.dir, ec);
  });
  const double runsCpu = cpuOf(RUSAGE_CHILDREN) - runsBefore, ownCpu = cpuOf(RUSAGE_SELF) - ownBefore;
  const double seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count() / 1000.0;
  std::ostringstream table;
  table << flow.name << ": " << starts.size() << " starts, " << cases.size() << " runs in " << seconds << " s ("
        << workers << " at a time), " << runsCpu << " s of CPU in the runs with the set-up and the reference, "
        << ownCpu << " s in the test's own process\n";
  for (std::size_t n = 0; n < starts.size(); ++n) {
    table << "  start " << n + 1 << " " << fs::path(starts[n].program).filename().string() << ": "
          << starts[n].relied.size() << " entries relied on\n";
    for (const auto& [i, why] : starts[n].why) table << "    " << kEntries[i].name << ": " << why << "\n";
  }
  std::map<const Exemption*, std::size_t> exempted, casesExempted;
  std::size_t failing = 0, casesFailing = 0;
  const auto caseName = [&](const Case& c) {
    const Entry& e = kEntries[c.entry];
    return "start " + std::to_string(c.start) + " (" + starts[c.start - 1].shown + "), " + e.name + " " +
           Windows(Opened(e)) + (c.accessList ? " given an access list" : " made 0777") +
           (e.kind == Kind::kLevel ? (c.link ? ", the user's link at " : ", the user's folder at ") + Windows(Target(e))
                                   : std::string());
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::size_t fails = 0;
    std::set<const Exemption*> rows;
    for (const Exemption* x : exempt[i]) x ? (++exempted[x], rows.insert(x), 0) : ++fails;
    for (const Exemption* x : rows) ++casesExempted[x];
    failing += fails;
    casesFailing += fails != 0;
    table << "  " << (fails ? "FAIL" : findings[i].empty() ? "ok  " : "exempt") << " " << caseName(cases[i]) << "  ->  "
          << outcomes[i] << "\n";
    for (std::size_t k = 0; k < findings[i].size(); ++k)
      if (exempt[i][k]) table << "      exempt (" << exempt[i][k]->name << "): " << findings[i][k].text << "\n";
  }
  table << "  " << casesFailing << " runs fail (" << failing << " findings)";
  for (const Exemption& x : kExemptions)
    table << "; " << casesExempted[&x] << " runs with " << exempted[&x] << " findings exempt as " << x.name;
  table << "\n";
  std::cout << table.str();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string problems;
    std::size_t records = 0;
    for (std::size_t k = 0; k < findings[i].size(); ++k) {
      const Finding& f = findings[i][k];
      if (exempt[i][k]) continue;
      const bool record = f.shape == Shape::kRecordLeadsOpen || f.shape == Shape::kHandedOverOpen;
      if (record && ++records > 3) continue;
      problems += "  [" + std::string(ShapeName(f.shape)) + "] " + f.text + (f.text.back() == '\n' ? "" : "\n");
    }
    if (records > 3) problems += "  and " + std::to_string(records - 3) + " more names in records, shortcuts and handed logs\n";
    EXPECT_TRUE(problems.empty()) << flow.name << ", " << caseName(cases[i]) << ":\n" << problems;
  }
}

INSTANTIATE_TEST_SUITE_P(StartSweep, EveryStart, ::testing::ValuesIn(kFlows), CaseName());

}  // namespace
