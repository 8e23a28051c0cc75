// The entries of the start sweep a package's act opens at a program start,
// and the act itself: a package's (a mode, or an access-list entry for the
// user's account) and the user's own at once, as that account's second
// process:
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
// libraries registered from it, the product's Start-menu folder (and its
// settings folder), the common desktop and their shortcuts, and the levels
// above them.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "sweep.h"

namespace sweep {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string f;
  for (char c : line) {
    if (c != '\t') {
      f += c;
      continue;
    }
    out.push_back(f);
    f.clear();
  }
  if (!f.empty()) out.push_back(f);
  return out;
}

bool AtOrBelow(const std::string& path, const std::string& at) {
  if (!at.empty() && at.back() == '*') return path.compare(0, at.size() - 1, at, 0, at.size() - 1) == 0;
  return path == at || (path.size() > at.size() && path.compare(0, at.size(), at) == 0 && path[at.size()] == '/');
}
bool HostAtOrBelow(const fs::path& p, const fs::path& at) { return AtOrBelow(p.string(), at.string()); }

std::string BelowRoot(const std::string& windowsPath) {
  std::string rel = windowsPath.substr(0, 1);
  for (std::size_t i = 2; i < windowsPath.size(); ++i) rel += windowsPath[i] == '\\' ? '/' : windowsPath[i];
  return rel;
}

namespace {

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


}  // namespace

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
    {"the Start-menu folder's settings folder", Kind::kFolder,
     "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025/Settings", nullptr,
     {{"Migrate Settings from a Previous Release.lnk", Put::kShortcut}}},
    {"the common desktop", Kind::kFolder, kDesktop, nullptr, kDesktopNames},
    {"the common desktop's Vornex 2025.lnk", Kind::kFile, "C/Users/Public/Desktop/Vornex 2025.lnk", nullptr,
     {{"", Put::kShortcut}}},
};

std::string Opened(const Entry& e) { return e.path; }
std::string Target(const Entry& e) { return e.kind == Kind::kLevel ? std::string(e.path) + "/" + e.child : e.path; }
std::string ThereAt(const Entry& e) {
  return e.kind == Kind::kLevel && std::string(e.child).back() != '*' ? Opened(e) : Target(e);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Windows(const std::string& rel) {
  std::string out = rel.substr(0, 1) + ":";
  for (std::size_t i = 1; i < rel.size(); ++i) out += rel[i] == '/' ? '\\' : rel[i];
  if (out.back() == '*') out.pop_back();
  return out;
}

namespace {

// The user's own file of a kind (a shell word).
const std::string& Own(Put kind, const std::string& program, const std::string& library, const std::string& shortcut) {
  return kind == Put::kProgram ? program : kind == Put::kLibrary ? library : shortcut;
}

}  // namespace

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ShellTarget(const fs::path& root, const std::string& rel) {
  if (!rel.empty() && rel.back() == '*') return ShellQuote((root / rel.substr(0, rel.size() - 1)).string()) + "*";
  return ShellQuote((root / rel).string());
}

std::string Act(const ActFiles& j, const Case& c, uid_t user,
                const std::function<std::string(const std::string&)>& asUserOf) {
  const auto Quote = ShellQuote;
  const Entry& e = kEntries[c.entry];
  const std::string opened = ShellTarget(j.root, Opened(e)), target = ShellTarget(j.root, Target(e));
  const std::string program = Quote(j.program.string());
  const std::string library = Quote(j.library.string());
  const std::string shortcut = Quote(j.shortcut.string());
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
  const std::string asUser = "export o t && " + asUserOf("cp " + program + " " + Quote((j.root / kUsersTarget).string()) +
                                                         " && " + users);
  return "printf '%s\\n' \"$VORNEX_TEST_SEAM_AT\" > " + Quote((j.dir / "at").string()) + "; for o in " + opened +
         "; do break; done; for t in " + target + "; do break; done; { [ -e \"$o\" ] && " + pkg + " && " + asUser +
         "; } > " + Quote((j.dir / "act.log").string()) + " 2>&1 && printf '%s\\n' \"$t\" > " +
         Quote((j.dir / "acted").string());
}

}  // namespace sweep
