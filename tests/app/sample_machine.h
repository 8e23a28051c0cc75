// A fresh machine root for one run of the sample medium's Setup.exe (this
// build's setupwiz), started as a real process with its exact arguments.
// A table of cases, each on a machine of its own, is a value-parameterised
// suite over SampleMachineCases, its cases named by CaseName.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "job/shelllink.h"
#include "support/command.h"
#include "support/machine_fixture.h"
#include "support/written_file.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "support/case_name.h"
#include "win32process/medium.h"
#include "win32process/process.h"
#include "win32process/serverlibraries.h"

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

// The product packages of the sample medium with their command lines, in
// the order every installation runs them, and the two shell components'
// registration after the help package.
inline std::vector<std::u16string> SampleProductPackages() {
  std::vector<std::u16string> out;
  for (const char16_t* name : {u"vnx_kernel", u"vnx_vnxfile", u"vnx_global", u"vnx_local", u"vnx_resfile",
                               u"vnx_vxpfw", u"vnx_samples", u"vnx_help"})
    out.push_back(u"\"D:\\files\\" + std::u16string(name) + u".exe\" -passive -norestart");
  for (const char16_t* dll : {u"Quillby.dll", u"Sorvane.dll"})
    out.push_back(u"C:\\Windows\\System32\\regsvr32.exe \".\\" + std::u16string(dll) + u"\" -s");
  return out;
}

// What the machine keeps of the shell extension's registration, as the
// shell finds the libraries: each library's class key's InprocServer32
// default value, in the order of win32process/serverlibraries.h, "" where
// it has no key (read after the run, the machine's profile read again).
inline std::vector<std::u16string> RegisteredServers() {
  win32::ReloadMachineProfile();
  std::vector<std::u16string> out;
  for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries) {
    HKEY key = nullptr;
    WCHAR path[1024] = {};
    DWORD size = sizeof path - sizeof(WCHAR), type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      out.emplace_back();
      continue;
    }
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      path[0] = 0;
    RegCloseKey(key);
    out.emplace_back(path);
  }
  return out;
}

// What a shell loads from each class key (RegisteredServers): the bytes of
// the file its InprocServer32 value names, opened as the value stands
// (mapped into the machine root, a link followed), in the same order; ""
// where there is no key or no file there.
inline std::vector<std::string> LoadedFromClassKeys() {
  std::vector<std::string> out;
  for (const std::u16string& path : RegisteredServers()) {
    std::filesystem::path host;
    std::error_code ec;
    const bool file = !path.empty() && win32::MapPath(path, host) && std::filesystem::is_regular_file(host, ec);
    out.push_back(file ? machinetest::ReadHostFile(host) : std::string());
  }
  return out;
}

// The helpers are public: the cases of a table arrange their machine
// through them.
class SampleMachine : public MachineFixture {
 public:
  static constexpr const char16_t* kDefaultDir = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025";

  using MachineFixture::CommandLines;
  using MachineFixture::Host;
  using MachineFixture::ReadFile;
  using MachineFixture::RegString;
  using MachineFixture::SetString;
  using MachineFixture::WriteFile;
  const std::filesystem::path& Root() const { return root_; }

  static bool Has(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
  }

  static std::string Quote(const std::string& s) { return machinetest::ShellWord(s); }

  // Runs a shell command line (its standard error joined to its output).
  static RunResult RunCommand(const std::string& command) {
    const vxtest::Command c = vxtest::runCommand(command);
    return RunResult{c.status != -1 && WIFEXITED(c.status) ? WEXITSTATUS(c.status) : -1, c.out};
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& answers = "", const std::string& script = "") {
    return RunProgram(std::string(SAMPLE_MEDIUM) + "/Setup.exe", args, answers, script);
  }
  // Runs a copy of setupwiz with the box answers (SETUPWIZ_ANSWERS) and the
  // user's steps on the pages (SETUPWIZ_SCRIPT).
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& answers,
                       const std::string& script = "") {
    std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(root_.string()) + " SETUPWIZ_ANSWERS=" + Quote(answers) +
                      (script.empty() ? std::string() : " SETUPWIZ_SCRIPT=" + Quote(script)) +
                      " timeout -k 5 120 " + Quote(program);  // a run that hangs fails the test (code 124)
    for (const auto& a : args) cmd += " " + Quote(a);
    const RunResult r = RunCommand(cmd);
    win32::ReloadMachineProfile();  // the run may have put the medium in a drive
    return r;
  }

  // The user's steps a run wrote ("setupwiz: step: ..."), in order.
  static std::vector<std::string> Steps(const std::string& output) {
    std::vector<std::string> out;
    const std::string tag = "setupwiz: step: ";
    for (std::size_t at = output.find(tag); at != std::string::npos; at = output.find(tag, at + 1))
      out.push_back(output.substr(at + tag.size(), output.find('\n', at) - at - tag.size()));
    return out;
  }

  // Starts a program of the machine and keeps it until the test ends.
  HANDLE Start(const std::u16string& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::u16string line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    started_.push_back(pi.hProcess);
    return pi.hProcess;
  }
  // Starts the installed product's program (vnx.exe in the default
  // folder), which runs until the test ends, and waits until the machine's
  // process list shows it, where the installer looks for it: a process just
  // started shows there only once it runs the program. With
  // `laterOnesEnd`, a vnx.exe started after it (by a record a case starts)
  // ends at once: the behaviour that keeps it running is taken away once it
  // has read it (inotify: its file closed unwritten).
  HANDLE StartRunningProduct(bool laterOnesEnd = false) {
    const std::u16string vnx = std::u16string(kDefaultDir) + u"\\vnx.exe";
    EXPECT_TRUE(win32::medium::Install(vnx));
    win32::medium::SetBehaviour(u"vnx.exe", "hang");
    const std::filesystem::path behaviour = win32::GetMachineRoot() / "medium" / "behaviour" / "vnx.exe";
    const int read = laterOnesEnd ? ::inotify_init1(IN_CLOEXEC) : -1;
    if (laterOnesEnd) {
      EXPECT_TRUE(read >= 0 && ::inotify_add_watch(read, behaviour.c_str(), IN_CLOSE_NOWRITE) >= 0)
          << behaviour << ": " << std::strerror(errno);
    }
    HANDLE product = Start(u"\"" + vnx + u"\"");
    EXPECT_NE(product, nullptr);
    if (read >= 0) {
      pollfd ready{read, POLLIN, 0};
      EXPECT_EQ(::poll(&ready, 1, 60000), 1) << "vnx.exe did not read its behaviour " << behaviour;
      ::close(read);
      win32::medium::SetBehaviour(u"vnx.exe", "");
    }
    const auto listed = [] {
      HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      PROCESSENTRY32W e{};
      e.dwSize = sizeof e;
      bool found = false;
      for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
        found = std::u16string(e.szExeFile) == u"vnx.exe";
      CloseHandle(snap);
      return found;
    };
    EXPECT_TRUE(product && machinetest::WaitFor(listed)) << "vnx.exe does not show among the machine's processes";
    return product;
  }
  // Holds the single-instance lock of the sample medium until the test
  // ends, as a second copy of the installer would.
  void HoldInstallerLock() {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Vornex2025");
    ASSERT_NE(mutex, nullptr);
    held_.push_back(mutex);
  }

  // The host account of the machine's user (the owner of their profile),
  // -1 where the root has none of its own (laid out unprivileged).
  static long UserAccount() { return win32::GetMachineInfo().userAccount; }
  // A shell command run as a process of the user's own account, never the
  // installer's: what it may change is what the host lets that account
  // change. The machine root is made reachable to that account. A step of
  // a longer command: what follows it runs after it, as the caller's
  // account (its shell waits for the user's, and takes its exit code).
  // Nothing the run that starts it preloads comes with it (LD_PRELOAD: the
  // tests' seams, and in gcc's sanitizer tree the sanitizer runtime, whose
  // leak check would end a shell command of the user's with its own exit
  // code): the user's processes are the user's, not the installer's.
  std::string AsUser(const std::string& command) const {
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    return machinetest::AsAccount(UserAccount(), command);
  }

  // `act`, a shell command, then a mark of the root's that only the
  // success of its last step leaves: ActRan() tells a case that what it
  // does to the machine was done whole before the case judges the run.
  std::string ThenMark(const std::string& act) const {
    return "{ " + act + "\n} && touch " + Quote((root_ / "act-ran").string());
  }
  bool ActRan() const { return std::filesystem::exists(root_ / "act-ran"); }

  static constexpr const char16_t* kTempDir = machinetest::kTempDir;
  static std::vector<std::u16string> HandOverFolders(const std::vector<std::u16string>& lines,
                                                     const std::u16string& args = u"/norestart") {
    return machinetest::HandOverFolders(lines, args);
  }
  // The text with the name of each hand-over folder of the temporary
  // folder (Pellmor<n>) shown as <hand-over>.
  static std::string MaskHandOvers(std::string text) {
    const std::string temp = win32::Utf16ToUtf8(kTempDir) + "Pellmor";
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + 1)) {
      const std::size_t name = at + temp.size() - 7;
      std::size_t end = name + 7;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end > name + 7 && end < text.size() && text[end] == '\\') text.replace(name, end - name, "<hand-over>");
    }
    return text;
  }
  // The hand-over folders left in the temporary folder.
  std::vector<std::string> HandOversLeft() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Host(u"C:\\Windows\\Temp"), ec))
      if (e.path().filename().string().rfind("Pellmor", 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }
  // Those of this machine's journal, waiting until there are `want` (the
  // uninstaller runs on after setupwiz has ended).
  static std::vector<std::u16string> HandOvers(std::size_t want, const std::u16string& args = u"/norestart") {
    std::vector<std::u16string> out;
    machinetest::WaitFor([&] { return (out = HandOverFolders(CommandLines(), args)).size() >= want; });
    return out;
  }

  // Waits for programs that run on after setupwiz has ended.
  static std::vector<std::u16string> CommandLinesAtLeast(std::size_t n) {
    machinetest::WaitFor([n] { return CommandLines().size() >= n; });
    return CommandLines();
  }
  std::vector<std::filesystem::path> Shortcuts() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "C"))
      if (e.path().extension() == ".lnk") out.push_back(e.path());
    return out;
  }

  // Replaces the first `from` in the text; a text without it fails the test.
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  // Replaces the first `from` of the machine profile, and reloads it.
  void ReplaceInProfile(const std::string& from, const std::string& to) const {
    std::string text = machinetest::ReadHostFile(root_ / "machine.ini");
    Replace(text, from, to);
    vxtest::WriteWholeFile(root_ / "machine.ini", text);
    win32::ReloadMachineProfile();
  }
  // The sample medium copied into a folder of the test's own (medium_),
  // with its Setup.ini text changed by `edit`; returns its Setup.exe.
  std::string OwnMedium(const std::function<void(std::string&)>& edit = {}) {
    medium_ = root_ / "media" / "own";
    std::filesystem::create_directories(medium_.parent_path());
    std::filesystem::copy(SAMPLE_MEDIUM, medium_, std::filesystem::copy_options::recursive);
    if (edit) {
      std::string text = machinetest::ReadHostFile(medium_ / "Setup.ini");
      edit(text);
      vxtest::WriteWholeFile(medium_ / "Setup.ini", text);
    }
    return (medium_ / "Setup.exe").string();
  }
  // The folder of that copy.
  const std::filesystem::path& OwnMediumFolder() const { return medium_; }
  // The string resources of a resource library replaced or added (the other
  // resources kept as they are).
  static void SetStrings(const std::filesystem::path& pack, const std::map<std::uint32_t, std::u16string>& strings) {
    const std::string in = machinetest::ReadHostFile(pack);
    ASSERT_GE(in.size(), 12u);
    ASSERT_EQ(in.compare(0, 8, "VXRESPK1"), 0) << pack;
    const auto u16 = [&in](std::size_t at) {
      std::uint16_t v = 0;
      std::memcpy(&v, in.data() + at, sizeof v);
      return std::size_t{v};
    };
    const auto u32 = [&in](std::size_t at) {
      std::uint32_t v = 0;
      std::memcpy(&v, in.data() + at, sizeof v);
      return v;
    };
    const auto put32 = [](std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [](std::string& out, std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    std::string body;
    std::uint32_t count = 0;
    std::size_t at = 12;
    for (std::uint32_t k = 0, n = u32(8); k < n; ++k) {
      const std::size_t start = at;
      const std::string type = in.substr(at + 2, u16(at));
      at += 2 + type.size();
      at += 2 + u16(at);
      const std::uint32_t id = u32(at), size = u32(at + 4);
      at += 8 + size;
      ASSERT_LE(at, in.size()) << pack;
      if (type == "#6" && strings.count(id)) continue;
      body += in.substr(start, at - start);
      ++count;
    }
    for (const auto& [id, text] : strings) {
      put16(body, 2);
      body += "#6";
      put16(body, 0);
      put32(body, id);
      put32(body, static_cast<std::uint32_t>(text.size() * 2));
      body.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      ++count;
    }
    std::string out = "VXRESPK1";
    put32(out, count);
    vxtest::WriteWholeFile(pack, out + body);
  }
  // A copy of the sample medium in media/<name> for a product of its own:
  // its own company, caption (2015) and single-instance lock (2022).
  // Returns its Setup.exe.
  std::string ProductMedium(const std::string& name) const {
    return CaptionedMedium(name, u"Vornex " + win32::Utf8ToUtf16(name), [&name](std::string& ini) {
      Replace(ini, "COMPANYNAME=Halbrook", "COMPANYNAME=Company" + name);
    });
  }
  // A copy of the sample medium in media/<name> for another edition of the
  // sample's own product (the same product word): its caption `caption`
  // (2015) and its single-instance lock (2022, the caption without its
  // blanks), its folder the default folder with the caption's name
  // (...\Halbrook\Vornex2026), its company `company` (the sample's
  // Halbrook, or another spelling of it), and so the sample's setup key.
  // Returns its Setup.exe.
  std::string EditionMedium(const std::string& name, const std::u16string& caption,
                            const std::string& company = "Halbrook") const {
    std::u16string folder = caption;
    std::erase(folder, u' ');
    const std::string word = win32::Utf16ToUtf8(folder);
    return CaptionedMedium(name, caption, [&](std::string& ini) {
      Replace(ini, "COMPANYNAME=Halbrook", "COMPANYNAME=" + company);
      Replace(ini, "SETUP_DEST=C:\\Program Files\\Halbrook\\Vornex2025",
              "SETUP_DEST=C:\\Program Files\\Halbrook\\" + word);
      Replace(ini, "SETUP_DEST=C:\\Program Files (x86)\\Halbrook\\Vornex2025",
              "SETUP_DEST=C:\\Program Files (x86)\\Halbrook\\" + word);
    });
  }

 protected:
  // A copy of the sample medium in media/<name>, its Setup.ini changed by
  // `edit`, its caption `caption` (2015) and its single-instance lock the
  // caption without its blanks (2022). Returns its Setup.exe.
  std::string CaptionedMedium(const std::string& name, const std::u16string& caption,
                              const std::function<void(std::string&)>& edit) const {
    const std::filesystem::path folder = root_ / "media" / name;
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::copy(SAMPLE_MEDIUM, folder, std::filesystem::copy_options::recursive);
    std::string ini = machinetest::ReadHostFile(folder / "Setup.ini");
    edit(ini);
    vxtest::WriteWholeFile(folder / "Setup.ini", ini);
    std::u16string mutex = caption;
    std::erase(mutex, u' ');
    SetStrings(folder / "Wrenfold.dll", {{2015, caption}, {2022, mutex}});
    return (folder / "Setup.exe").string();
  }

  void SetUp() override {
    NewRoot("vxsetup");
    if (HasFatalFailure()) return;  // no folder: the case fails on that alone, its body not run
    RootMade();
    if (HasFatalFailure()) return;
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();
    machinetest::AssertLaidOut();
    if (HasFatalFailure()) return;
    machinetest::PinDiskFree(root_);
  }
  void TearDown() override {
    // Each program a case started ended, and waited for: its end's own
    // records in the machine are made before the machine is removed.
    for (HANDLE h : started_) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 30000);
      CloseHandle(h);
    }
    for (HANDLE h : held_) CloseHandle(h);
    RootDone();
    RemoveRoot();
  }
  // A fixture's own step once the root's folder is made, still empty, and
  // before it is laid out; and once the case's programs have ended, before
  // the folder is removed.
  virtual void RootMade() {}
  virtual void RootDone() {}

  std::vector<HANDLE> started_;
  std::vector<HANDLE> held_;
  std::filesystem::path medium_;
};

// A sample machine for the cases of the user's own account: a folder every
// account may write in holds the marks the user's programs and acts leave.
class MarkedSampleMachine : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (HasFatalFailure()) return;
    SKIP_UNLESS_USER_ACCOUNT();
    std::filesystem::create_directories(Marks());
    std::filesystem::permissions(Marks(), std::filesystem::perms::all);
  }
  std::filesystem::path Marks() const { return Root() / "marks"; }
};

// Whether this process may mount file systems in a mount namespace of its
// own (as root, or as a user where user namespaces are allowed).
inline bool CanMountPrivately() { return std::system("unshare -rm true >/dev/null 2>&1") == 0; }

// The fixture of a table of cases: each case (GetParam()) runs on a machine
// of its own.
template <class Case>
class SampleMachineCases : public SampleMachine, public ::testing::WithParamInterface<Case> {};

// Prints a case of a table (in the test list and in a failure) by its name.
// In the anonymous namespace of the test's own file, where its cases are, so
// that the lookup by their namespace finds it.
namespace {
template <class Case>
  requires requires(const Case& c) {
    { c.name } -> std::convertible_to<const char*>;
  }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace
