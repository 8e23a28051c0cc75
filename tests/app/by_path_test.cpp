// What an elevated run reads, writes, makes, renames, removes, changes or
// starts on the machine's drives (C: and the medium's) it reaches through
// a descriptor of a folder it holds, never by a path: each flow, in the
// wizard and silently, is a real Setup.exe run with the trace seam
// (tests/app/trace_seam.c) recording every file-system call and program
// start of the run and of the programs it starts, and a call that reaches
// an entry of a drive by its path (or through a folder opened by its path,
// or following a link at its name) fails the case, listed with its path.
// The stand-in's own files outside the drives are passed over only while
// their folders are root's and no other account may write in them, which
// the case looks at too. What is passed over, and why, is the table
// kAllowed.
#include <cxxabi.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <set>
#include <map>
#include <regex>
#include <sstream>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

// A function's name as the trace gives it (as linked), demangled, without
// its parameters and its anonymous namespaces: "CheckFolderWritable",
// "CVnxWelcomeDlg::OnInstall".
std::string FunctionName(const std::string& linked) {
  int status = -1;
  char* demangled = abi::__cxa_demangle(linked.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : linked;
  std::free(demangled);
  for (std::size_t at; (at = name.find("(anonymous namespace)::")) != std::string::npos;) name.erase(at, 23);
  int depth = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == '<') ++depth;
    else if (name[at] == '>') --depth;
    else if (name[at] == '(' && depth == 0 && at > 0) return name.substr(0, at);
  }
  return name;
}

// The functions of a call's stack (the trace's frames), innermost first,
// by "<"; "?" for a frame the trace could not name.
std::string Functions(const std::string& stack) {
  std::string out;
  for (std::size_t at = 0; at < stack.size();) {
    const std::size_t end = std::min(stack.find('|', at), stack.size());
    const std::string frame = stack.substr(at, end - at);
    const std::size_t named = frame.rfind('=');
    out += (out.empty() ? "" : "<") + (named == std::string::npos ? std::string("?") : FunctionName(frame.substr(named + 1)));
    at = end + 1;
  }
  return out;
}

// A drive of the machine: its letter and its host folder.
struct Drive {
  char letter;
  fs::path folder;
};

// What a call does to its entry. A look (a stat, an access check, a
// folder opened to be compared with a descriptor held or to be entered by
// descriptor) is judged as an act is: what is decided on a look by a path
// is decided on whatever the name led to at that moment.
std::string Act(const TracedCall& c) {
  if (c.call == "open" || c.call == "fopen") {
    const int f = c.flags;
    if (f & O_PATH) return "looks at";
    if ((f & O_TMPFILE) == O_TMPFILE) return "makes a file in";
    if ((f & O_ACCMODE) != O_RDONLY || (f & (O_CREAT | O_TRUNC))) return f & O_CREAT ? "makes or writes" : "writes";
    if ((f & O_DIRECTORY) || c.result.ends_with(":d")) return "looks at";
    return "reads";
  }
  static const std::map<std::string, std::string> kActs = {
      {"opendir", "lists"},          {"mkdir", "makes"},
      {"rename-from", "renames"},    {"rename-to", "renames onto"},
      {"link-from", "links"},        {"link-to", "makes a link at"},
      {"symlink", "makes a link at"}, {"unlink", "removes"},
      {"rmdir", "removes"},          {"remove", "removes"},
      {"chmod", "changes the mode of"}, {"chown", "changes the owner of"},
      {"setxattr", "changes the access list of"}, {"truncate", "truncates"},
      {"utimes", "changes the times of"}, {"start", "starts"},
      {"chdir", "enters"}, {"start-in", "starts a program in"},
      {"spawn-open", "opens for a program it starts"}, {"load", "loads"},
      {"stat", "looks at"}, {"access", "looks at"}, {"readlink", "looks at"},
      {"getxattr", "looks at the access list of"}, {"statfs", "looks at the drive of"},
      {"realpath", "looks at"},
  };
  const auto it = kActs.find(c.call);
  return it == kActs.end() ? c.call : it->second;
}

// The drive a host path lies in, and the path in its Windows form (C:\a\b);
// empty where it lies in none.
std::string InDrive(const std::vector<Drive>& drives, const std::string& path) {
  const fs::path p = fs::path(path).lexically_normal();
  for (const Drive& d : drives) {
    const fs::path rel = p.lexically_relative(d.folder);
    if (rel.empty() || *rel.begin() == "..") continue;
    std::string shown = std::string(1, d.letter) + ":";
    if (rel == ".") return shown + "\\";
    for (const auto& level : rel) shown += "\\" + level.string();
    return shown;
  }
  return "";
}

// Why the call reaches its entry by a path: empty where it goes through a
// descriptor got level by level, each level's name in the one above, no
// link followed.
std::string ByPath(const std::vector<Drive>& drives, const TracedCall& c) {
  if (c.how == "inherited") return "which it was itself started in, never entering it through a descriptor";
  if (c.how == "path") return "by its path";
  if (c.how == "deep") return "by a name of several levels in a folder's descriptor";
  if (c.origin == "?") return "through a descriptor the trace did not see opened";
  if (const std::string origin = InDrive(drives, c.origin); !origin.empty())
    return "through " + origin + ", opened by its path";
  if (c.how == "name" && c.follow == "follow") return "following a link at its name";
  return "";
}

// A call left unjudged, and why: the program it is made by, the programs
// and libraries whose code made it (the trace's "by", innermost first), the
// call (its name in the trace, "tmpfile" for an open that makes an unnamed
// file), its entry's Windows path and the functions on its stack
// (Functions: innermost first, by "<"), each a regular expression (empty
// for any). Nothing else is left: the stand-in's own files outside the
// drives are not judged call by call, but their folders are looked at
// (below).
struct Allowed {
  const char* program;
  const char* by;
  const char* call;
  const char* path;
  const char* stack;
  const char* why;
};

// The installer itself (the medium's Setup.exe, or the product's own).
#define SETUP_EXE R"([A-Z]:\\([^\\]+\\)*Setup\.exe)"

const Allowed kAllowed[] = {
    {R"(D:\\(files|Msi)\\[^\\]+\.exe)", "", "", "", "",
     "a package of the medium is another vendor's installer, which the run starts through its held descriptor: what "
     "the package itself reads and writes (its payload copied into the folder the setup key names, the medium's "
     "Setup.ini it takes its company from) is its own doing, as on Windows"},
    // (The stand-in's GetFileAttributesW and what it calls come first.)
    {SETUP_EXE, SETUP_EXE, "stat", "",
     "(.*<)?GetFileAttributesW<(CheckFolderWritable|NoteJobStart|PathExists<CVnxWelcomeDlg::[A-Za-z]+|CreateFolders|"
     "NothingInstalled)(<.*)?",
     "left to be made through the holds: the installer's own code still looks by a path whether a level or a file is "
     "there (CheckFolderWritable, NoteJobStart, the welcome page's PathExists, CreateFolders for its log lines, "
     "NothingInstalled); only a stat by the installer itself at those calls is left so, every act that follows is "
     "judged"},
};

bool Matches(const char* pattern, const std::string& text) {
  return !*pattern || std::regex_match(text, std::regex(pattern));
}

// A host path in its Windows form where it lies in a drive, else as it is.
std::string Shown(const std::vector<Drive>& drives, const std::string& path) {
  const std::string in = InDrive(drives, path);
  return in.empty() ? path : in;
}

// The verdict on one call of the trace: empty where it passes (its entry
// on no drive, reached level by level through held descriptors, or left
// unjudged by kAllowed), else what it did and how, as listed.
std::string Verdict(const std::vector<Drive>& drives, const TracedCall& call) {
  // A program started in a folder another account may change is judged
  // wherever that folder lies.
  const bool openFolder = call.call == "start-in" && call.result.starts_with("open=");
  std::string entry = InDrive(drives, call.path);
  if (entry.empty() && !openFolder) return "";
  if (entry.empty()) entry = call.path;
  const std::string act = Act(call);
  if (act.empty()) return "";
  std::string how = ByPath(drives, call);
  if (openFolder) how = "where " + call.result.substr(5) + (how.empty() ? "" : ", " + how);
  if (how.empty()) return "";
  const std::string program = Shown(drives, call.program);
  std::string by;
  for (std::size_t at = 0; at <= call.by.size();) {
    const std::size_t end = std::min(call.by.find('<', at), call.by.size());
    by += (by.empty() ? "" : "<") + Shown(drives, call.by.substr(at, end - at));
    at = end + 1;
  }
  const std::string name = call.call == "open" && (call.flags & O_TMPFILE) == O_TMPFILE ? "tmpfile" : call.call;
  const auto allowed = [&](const Allowed& row) {
    return Matches(row.program, program) && Matches(row.by, by) && Matches(row.call, name) &&
           Matches(row.path, entry) && (!*row.stack || Matches(row.stack, Functions(call.stack)));
  };
  if (std::any_of(std::begin(kAllowed), std::end(kAllowed), allowed)) return "";
  return program + " (code of " + by + ") " + act + " " + entry + " " + how + " (" + call.call + ", " + call.result +
         ")";
}

// A flow: what is done on the machine before it (untraced), and the
// traced run itself.
enum class Before { kNothing, kInstalled, kFailingPackage, kKilledInstall };
struct FlowCase {
  const char* name;
  Before before;
  bool productsOwnSetup;  // the installed Setup.exe, not the medium's
  std::vector<std::string> args;
  const char* script;
  const char* answers;
  const char16_t* started;  // a text of a command line the run starts, so that it went its way
};

const char kFreshInstall[] =
    "page 102; click 1037; click 1018; page 110; click 1015; click 1001; page 110; click 1001";

const FlowCase kFlows[] = {
    {"a fresh installation in the wizard", Before::kNothing, false, {}, kFreshInstall, "", u"\\vnx.exe\" -Regserver"},
    {"a silent fresh installation", Before::kNothing, false, {"quiet=1"}, "", "", u"\\vnx.exe\" -Regserver"},
    {"a modification in the wizard", Before::kInstalled, false, {},
     "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001", "",
     u"vnx_ifcpreview.exe"},
    // The feature page reads what the installed Setup.ini says is there,
    // and the job removes the package's files from the folder held.
    {"a modification in the wizard that takes away an installed package", Before::kInstalled, false, {},
     "page 116; click 3001; click 1; page 105; click 3001; click 1001; page 110; click 1001", "",
     u"\\vnx.exe\" -Regserver"},
    {"a repair in the wizard", Before::kInstalled, false, {}, "page 116; click 3002; click 1; page 110; click 1001", "",
     u"\\vnx.exe\" -Regserver"},
    {"a silent repair", Before::kInstalled, false, {"quiet=1"}, "", "", u"\\vnx.exe\" -Regserver"},
    {"an uninstall in the wizard", Before::kInstalled, false, {}, "page 116; click 3003; click 1", "ok",
     u"\\Pellmor.exe\" /norestart"},
    {"a silent uninstall", Before::kInstalled, false, {"quiet=1", "Uninstall=1"}, "", "", u"\\Pellmor.exe\" /norestart"},
    {"the product's own Setup in the wizard", Before::kInstalled, true, {}, "page 116", "ok",
     u"\\Pellmor.exe\" /norestart"},
    {"the product's own Setup silently", Before::kInstalled, true, {"quiet=1", "Uninstall=1"}, "", "",
     u"\\Pellmor.exe\" /norestart"},
    {"a failed installation rolled back in the wizard", Before::kFailingPackage, false, {}, kFreshInstall, "ok",
     u"\\Pellmor.exe\" /quiet /norestart"},
    // A silent installation is not rolled back: it stops at the package.
    {"a failed silent installation", Before::kFailingPackage, false, {"quiet=1"}, "", "", u"\\vnx_global.exe"},
    // What a run killed in its job leaves (the setup key, the installation
    // folder, the package copy it was making) is found by the next.
    {"a silent installation after one killed in its job", Before::kKilledInstall, false, {"quiet=1"}, "", "",
     u"\\vnx.exe\" -Regserver"},
};

class EveryFlow : public SampleMachineCases<FlowCase> {
 protected:
  fs::path Log() const { return Root() / "trace.log"; }

  // The run, with the trace seam in it and in every program it starts;
  // returns once the last of them has ended (the uninstaller runs on after
  // Setup.exe).
  RunResult TracedRun(const FlowCase& c) {
    // Started where the user's account may change the folder (its own
    // profile folder): a program the run starts in the folder it was
    // itself started in is seen so.
    const fs::path profile = Host(u"C:\\Users\\User");
    struct stat st {};
    EXPECT_TRUE(::lstat(profile.c_str(), &st) == 0 && st.st_uid == static_cast<uid_t>(UserAccount())) << profile;
    const std::string program =
        c.productsOwnSetup ? Host(std::u16string(kDefaultDir) + u"\\Setup.exe").string() : SAMPLE_MEDIUM "/Setup.exe";
    std::string cmd = "cd " + Quote(profile.string()) + " && VORNEX_MACHINE_ROOT=" + Quote(Root().string()) +
                      " SETUPWIZ_ANSWERS=" + Quote(c.answers) +
                      (*c.script ? " SETUPWIZ_SCRIPT=" + Quote(c.script) : std::string()) + " timeout -k 5 120 env " +
                      Preload(TRACE_SEAM) + " VORNEX_TEST_TRACE=" + Quote(Log().string()) +
                      " VORNEX_TEST_TRACE_STACK=1 " + Quote(program);
    for (const auto& a : c.args) cmd += " " + Quote(a);
    const RunResult r = RunCommand(cmd);
    win32::ReloadMachineProfile();
    EXPECT_TRUE(machinetest::WaitFor([this] { return !TracedProcessLeft(); }))
        << "a traced program still runs: " << r.output;
    return r;
  }
  // Whether a process carrying this case's trace still runs.
  bool TracedProcessLeft() const {
    const std::string mark = "VORNEX_TEST_TRACE=" + Log().string();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string env = machinetest::ReadHostFile(e.path() / "environ");
      for (std::size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
        if (env.compare(at, mark.size() + 1, mark + '\0') == 0) return true;
        if (env.find('\0', at) == std::string::npos) break;
      }
    }
    return false;
  }
  // The machine's drives: C: and those machine.ini gives a folder.
  std::vector<Drive> Drives() const {
    std::vector<Drive> out{{'C', fs::weakly_canonical(Root() / "C")}};
    std::istringstream lines(machinetest::ReadHostFile(Root() / "machine.ini"));
    bool inDrives = false;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("[")) inDrives = line == "[Drives]";
      else if (inDrives && line.size() > 2 && line[1] == '=')
        out.push_back({static_cast<char>(std::toupper(static_cast<unsigned char>(line[0]))),
                       fs::weakly_canonical(line.substr(2))});
    }
    return out;
  }
  // Each folder of the stand-in's own files that is not root's or that
  // another account may write in, and why.
  std::vector<std::string> StateOpenToOthers() const {
    std::vector<std::string> out;
    const auto look = [&](const fs::path& p) {
      struct stat st;
      if (::lstat(p.c_str(), &st) != 0) return;
      if (S_ISLNK(st.st_mode)) out.push_back(p.string() + " is a link");
      else if (st.st_uid != 0) out.push_back(p.string() + " is the host account " + std::to_string(st.st_uid) + "'s");
      else if (st.st_mode & (S_IWGRP | S_IWOTH)) out.push_back(p.string() + " may be written by other accounts");
      else if (::lgetxattr(p.c_str(), "system.posix_acl_access", nullptr, 0) > 0)
        out.push_back(p.string() + " has an access list");
    };
    look(Root());
    for (const char* folder : {"kernel", "registry", "medium"}) {
      look(Root() / folder);
      std::error_code ec;
      for (fs::recursive_directory_iterator it(Root() / folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) look(it->path());
    }
    return out;
  }
};

TEST_P(EveryFlow, ReachesTheDrivesOnlyThroughHeldDescriptors) {
  SKIP_UNLESS_USER_ACCOUNT();
  const FlowCase& c = GetParam();
  if (c.before == Before::kInstalled) {
    const RunResult installed = Run({}, "", kFreshInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  if (c.before == Before::kFailingPackage) win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  if (c.before == Before::kKilledInstall) {
    // Killed as it copies its second Windows Installer package, once the
    // medium's programs have run.
    const RunResult killed = RunSetupAfter(*this, "", {"quiet=1"},
                                           CallSeam({{"CALL", "open"},
                                                     {"PATH", "/Windows/Temp/Msi"},
                                                     {"FLAGS", std::to_string(O_CREAT)},
                                                     {"SKIP", "1"},
                                                     {"RUN", "kill -KILL $PPID"},
                                                     {"ONCE", (Root() / "seam-once").string()}}));
    ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << killed.output;
    ASSERT_NE(killed.exitCode, 0) << killed.output;
  }
  win32::medium::ClearJournal();
  const RunResult r = TracedRun(c);
  ASSERT_TRUE(fs::exists(Log())) << "nothing was traced: " << r.output;
  // The run went its way, to the program that ends it: the host's
  // registration, the package added, the uninstaller or the roll-back's.
  const std::vector<std::u16string> lines = CommandLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::u16string& line) { return line.find(c.started) != std::u16string::npos; }))
      << win32::Utf16ToUtf8(c.started) << " was not started: " << r.output;

  const std::vector<Drive> drives = Drives();
  const std::vector<TracedCall> trace = ReadTrace(Log());
  // Each call's functions are listed, and with VORNEX_TEST_TRACE_STACK
  // in the test's environment its frames too.
  const bool frames = std::getenv("VORNEX_TEST_TRACE_STACK") != nullptr;
  std::map<std::string, int> found;  // a listing line, and how many times
  for (const TracedCall& call : trace)
    if (const std::string line = Verdict(drives, call); !line.empty())
      ++found[line + (call.stack.empty() ? "" : "\n      in " + Functions(call.stack)) +
              (frames && !call.stack.empty() ? "\n      " + call.stack : "")];
  std::string listing;
  for (const auto& [line, times] : found) listing += "  " + line + (times > 1 ? " x" + std::to_string(times) : "") + "\n";
  EXPECT_TRUE(found.empty()) << "calls on the drives by a path:\n" << listing << r.output;
  const std::vector<std::string> open = StateOpenToOthers();
  EXPECT_TRUE(open.empty()) << "the stand-in's own files lie where another account may change them: " << open.front();
}

INSTANTIATE_TEST_SUITE_P(ByPath, EveryFlow, ::testing::ValuesIn(kFlows), CaseName());

// Each call the seam wraps (the names of tests/app/trace_probe.c's
// entries: "judged-<name>" and "passed-<name>").
const char* const kWrapped[] = {
    "open", "open64", "openat", "openat64", "creat", "creat64", "fopen", "fopen64", "freopen", "opendir",
    "fdopendir", "dup", "dup2", "dup3", "fcntl", "mkdir", "mkdirat", "rename", "renameat", "renameat2", "link",
    "linkat", "symlink", "symlinkat", "unlink", "unlinkat", "rmdir", "remove", "chmod", "fchmodat", "fchmod", "chown",
    "lchown", "fchown", "fchownat", "setxattr", "lsetxattr", "fsetxattr", "truncate", "truncate64", "utimes",
    "lutimes", "utime", "utimensat", "stat", "stat64", "lstat", "lstat64", "fstatat", "fstatat64", "statx", "access",
    "euidaccess", "eaccess", "faccessat", "readlink", "readlinkat", "getxattr", "lgetxattr", "listxattr",
    "llistxattr", "statvfs", "statvfs64", "statfs", "statfs64", "realpath", "canonicalize_file_name", "dlopen",
    "dlmopen", "execve", "execv", "execvp", "execvpe", "execveat", "fexecve", "posix_spawn", "posix_spawnp",
    "addopen", "chdir", "fchdir", "addchdir", "addfchdir",
};

// The seam and the verdicts together: a program of the test's own, under
// the seam, makes each wrapped call on an entry of a drive by a path (or
// through a folder opened by its path, a copy or a /proc/self/fd name of
// such a descriptor, following a link at its name, or starting a program
// in a folder entered so) and again through descriptors held level by
// level from "/". Each of the first is judged, each of the second passed,
// and a program started through a held descriptor in a folder every
// account may write is judged for that folder.
TEST(TraceSeam, JudgesEachWrappedCallByHowItReachesItsEntry) {
  char made[] = "/tmp/vxtrace-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const fs::path folder = made, drive = folder / "C", log = folder / "trace.log";
  fs::create_directory(drive);
  const RunResult r = SampleMachine::RunCommand("cd " + SampleMachine::Quote(folder.string()) + " && env " +
                                                Preload(TRACE_SEAM) + " VORNEX_TEST_TRACE=" +
                                                SampleMachine::Quote(log.string()) + " " + TRACE_PROBE + " " +
                                                SampleMachine::Quote(drive.string()));
  const std::vector<TracedCall> trace = ReadTrace(log);
  std::error_code ec;
  fs::remove_all(folder, ec);
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const std::vector<Drive> drives{{'C', drive}};
  std::set<std::string> judged, passed;  // the entries' names
  std::string wrong;
  bool openFolderJudged = false;
  for (const TracedCall& c : trace) {
    const std::string name = fs::path(c.path).filename().string();
    const std::string verdict = Verdict(drives, c);
    const std::string line = c.call + " " + c.how + " " + c.follow + " " + c.path + " (origin " + c.origin + ")";
    if (name.starts_with("judged-")) {
      if (verdict.empty()) wrong += "  passed: " + line + "\n";
      judged.insert(name.substr(7));
    } else if (name.starts_with("passed-")) {
      if (!verdict.empty()) wrong += "  judged: " + verdict + "\n";
      passed.insert(name.substr(7));
    } else if (name == "opened-to-all") {
      if (c.call == "start-in") openFolderJudged = verdict.find("may be written by other accounts") != std::string::npos;
      else if (!verdict.empty()) wrong += "  judged: " + verdict + "\n";
    }
  }
  EXPECT_TRUE(wrong.empty()) << "verdicts not as each call reaches its entry:\n" << wrong;
  for (const char* call : kWrapped) {
    EXPECT_TRUE(judged.contains(call)) << call << " by a path was not traced";
    EXPECT_TRUE(passed.contains(call)) << call << " through a held descriptor was not traced";
  }
  EXPECT_TRUE(openFolderJudged) << "a start in a folder every account may write passed";
}

}  // namespace
