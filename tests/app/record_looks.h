// What the cases of the records' looks share: the wizard's scripts, the
// records' names, the texts of a refusal, and a run with the user's act at
// a program's start (the call seam).
#pragma once

#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell_run.h"
#include "support/shell_starts.h"
#include "support/users_program.h"
#include "support/wizard_scripts.h"
#include "win32process/medium.h"

namespace record_looks {

// The common Start menu's programs folder, and the product's folder there.
inline const std::string kMenuPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
inline const std::string kProductMenu = kMenuPrograms + "\\Vornex 2025";
// How the look refuses a folder the user's account may write in, after
// the folder's name.
inline constexpr char kMayWriteIn[] = ": the user's account may write in it";

using vxtest::kFreshInApps;
using vxtest::kFreshInDefault;
using vxtest::kModify;
using vxtest::kRepair;
inline constexpr char16_t kEntry[] =
    u"Software\\Microsoft\\Windows\\CurrentVer"
    u"sion\\Uninstall\\Vornex 2025_en_us";
inline constexpr char16_t kSetupKey[] = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
inline constexpr char kSetupAdvice[] =
    "; Setup runs as an administrator, so it records and links to a folder "
    "only where its name still leads there "
    "and no other account can change that";
inline constexpr char kAdvice[] =
    "; an administrator must close what is named above to other accounts, then "
    "install the product again";
inline constexpr char kEveryRecord[] =
    "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us, the "
    "setup key's path and 10 shortcuts";

// A shell command that puts the user's own program (support/users_program.h),
// which leaves its mark where it runs, at each of `names` of the folder
// `folder`, each made beside and renamed over what is there: a step for the
// user's own account (SampleMachine::AsUser).
inline std::string UsersProgramsAt(const std::filesystem::path &folder, std::initializer_list<const char *> names) {
  std::string command = "cd " + SampleMachine::Quote(folder.string());
  for (const char *name : names) command += " && " + vxtest::PutUsersProgram(SampleMachine::Quote(name));
  return command;
}

// What a refused look says of the installation folder `folder` whose
// `level` failed `how`, before what it removed.
inline std::string Refused(const std::string &folder, const std::string &level, const std::string &how) {
  return "installation folder " + folder + " refused: " + level + how + kSetupAdvice;
}

// The line of a failure's box below its own where the look before the box
// refused the installation folder `folder` at `level` (`how`), a product
// installed there with its 10 shortcuts: every record of it is removed.
inline std::string EveryRecordRemoved(const std::string &folder, const std::string &level, const std::string &how) {
  return Refused(folder, level, how) + kEveryRecord + kAdvice;
}

// The name the run gives the signal `signal`: "SIG" and its abbreviation
// (SIGIO, not the C library's SIGPOLL), a real-time one by its place
// ("SIGRTMIN", "SIGRTMIN+2", "SIGRTMAX").
inline std::string SignalName(int signal) {
  if (signal == SIGIO) return "SIGIO";
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  if (signal > SIGRTMIN && signal < SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return "SIG" + std::string(sigabbrev_np(signal));
}

// The run's last line where the signal named `name` stopped it, or the
// signal `signal`.
inline std::string StoppedBy(const std::string &name) {
  return "setupwiz: stopped by " + name + ": the run ended as a cancel ends it\n";
}
inline std::string StoppedBy(int signal) { return StoppedBy(SignalName(signal)); }

// Runs Setup.exe on `m` (the wizard with `script`, or silently with
// `silent`) with `act` run by the call seam right before the program whose
// path holds `program` starts, once, and run whole (asserted); the shell
// that becomes Setup.exe runs `prelude` first (RunSetupAfter).
inline RunResult RunActingAt(const SampleMachine &m, const std::string &program, const std::string &act,
                             const std::string &script, const std::vector<std::string> &silent = {},
                             const std::string &prelude = "") {
  win32::medium::ClearJournal();
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", program},
                                    {"WHEN", "before"},
                                    {"RUN", m.ThenMark(act)},
                                    {"ONCE", (m.Root() / "seam-once").string()}});
  const RunResult r =
      silent.empty()
          ? RunSetupAfter(m, prelude, {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + SampleMachine::Quote(script))
          : RunSetupAfter(m, prelude, silent, env);
  EXPECT_TRUE(std::filesystem::exists(m.Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_TRUE(m.ActRan()) << "the act at " << program << "'s start stopped short: " << r.output;
  return r;
}

// What a package of the run leaves open to the user's account (mode 0777)
// at its start, and what that account puts there at once, made beside and
// renamed over what is there (UsersOwnActs::OpenedByAPackage).
enum class Opened {
  kInstallFolder,       // C:\Apps\M: the user's program at vnx.exe's and setup.exe's names
  kCompanyFolder,       // Common Files\Halbrook: the user's library at both libraries' names
  kMenuFolder,          // the product's Start-menu folder: the user's shortcut at a product shortcut's name
  kSettings,            // Settings in it: the same
  kDesktop,             // the common desktop: the user's shortcut at the product's desktop shortcut's name
};

// A sample machine whose cases act as the user's own account: its acts and
// the user's programs leave their marks in the machine's marks folder.
class UsersOwnActs : public MarkedSampleMachine {
 protected:
  std::filesystem::path Company() const { return Host(u"C:\\Program Files (x86)\\Common Files\\Halbrook"); }
  std::filesystem::path Desktop() const { return Host(u"C:\\Users\\Public\\Desktop"); }
  std::filesystem::path Menu() const { return Host(win32::Utf8ToUtf16(kProductMenu)); }
  // A package's act at its start, as root and then as the user's account
  // (User): `opened` left open, and the user's own there (an installation
  // in C:\Apps\M).
  std::string OpenedByAPackage(Opened opened) const {
    switch (opened) {
      case Opened::kInstallFolder:
        return "chmod 0777 " + Quote(Host(u"C:\\Apps\\M").string()) + " && " +
               User(UsersPrograms(Host(u"C:\\Apps\\M"), {"vnx.exe", "setup.exe"}));
      case Opened::kCompanyFolder:
        return "chmod 0777 " + Quote(Company().string()) + " && " +
               User(vxtest::PutUsersLibrary(Quote((Company() / "Quillby.dll").string())) + " && " +
                    vxtest::PutUsersLibrary(Quote((Company() / "Sorvane.dll").string())));
      case Opened::kMenuFolder:
        return "chmod 0777 " + Quote(Menu().string()) + " && " + User(UsersShortcutOver(Menu() / "Vornex 2025.lnk"));
      case Opened::kSettings:
        return "chmod 0777 " + Quote((Menu() / "Settings").string()) + " && " +
               User(UsersShortcutOver(Menu() / "Settings" / "Export Settings.lnk"));
      case Opened::kDesktop:
        return "chmod 0777 " + Quote(Desktop().string()) + " && " +
               User(UsersShortcutOver(Desktop() / "Vornex 2025.lnk"));
    }
    return "false";
  }
  // The user's own shortcut put over the administrator's at `at`, in a
  // folder its account may write in: made beside it, renamed over it.
  std::string UsersShortcutOver(const std::filesystem::path &at) const {
    const std::filesystem::path beside = at.parent_path() / ".mine.lnk";
    return UsersShortcutAt(beside) + " && mv -f " + Quote(beside.string()) + " " + Quote(at.string());
  }
  // A shell command that starts every record of the product as its user
  // starts it, as the administrator, by the tests' own program, without
  // the seam and with no flow of its own for a Setup.exe a record starts;
  // each start's marks in a folder of its own below `starts`, and what it
  // started appended to `said`.
  std::string StartEveryRecord(const std::filesystem::path &starts, const std::filesystem::path &said) const {
    return "env -u LD_PRELOAD -u SETUPWIZ_SCRIPT SETUPWIZ_ANSWERS=cancel " + Quote(START_RECORDS) + " every " +
           Quote(starts.string()) + " 'Vornex 2025' >> " + Quote(said.string()) + " 2>&1";
  }
  // None of the starts below `starts` (StartEveryRecord) started the
  // user's program or loaded the user's library.
  void ExpectNoneStartedTheUsers(const std::filesystem::path &starts, const std::string &output) const {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(starts, ec)) {
      EXPECT_FALSE(std::filesystem::exists(e.path() / "ran"))
          << "a record started the user's program: " << e.path() << "\n" << output;
      EXPECT_FALSE(std::filesystem::exists(e.path() / "loaded"))
          << "a record loaded the user's library: " << e.path() << "\n" << output;
    }
  }
  std::filesystem::path Ran() const { return vxtest::UsersProgramMark(Root()); }
  std::filesystem::path Acted() const { return Marks() / "acted"; }
  // An installation by `program` (the sample medium's Setup.exe where none
  // is given) in the wizard with `script`, which makes the 10 shortcuts.
  void Install(const std::string &program, const char *script) {
    const RunResult installed = RunProgram(program, {}, "", script);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_EQ(Shortcuts().size(), 10u) << installed.output;
  }
  void Install(const char *script) { Install(std::string(SAMPLE_MEDIUM) + "/Setup.exe", script); }
  // `command` run as the user's own account, in a shell of its own, which
  // leaves the mark Acted() once it has run whole.
  std::string User(const std::string &command) const {
    return "(" + AsUser(command + " && touch " + Quote(Acted().string())) + ")";
  }
  // The user's own shortcut, its target the user's own native program in
  // the user's profile, which the user's account puts there: a shell
  // command of the user's that puts the shortcut at `at` (a host path),
  // the folders on the way made where it can; an act the account may be
  // refused, which the command then passes over.
  std::string UsersShortcutAt(const std::filesystem::path &at) const {
    namespace fs = std::filesystem;
    const fs::path program = Marks() / "program", shortcut = Marks() / "mine.lnk";
    if (!fs::exists(program)) {
      fs::copy_file(USERS_PROGRAM, program);
      fs::permissions(program, fs::perms::all);
      machinetest::WriteHostFile(shortcut, shellstart::ShortcutTo(u"C:\\Users\\User\\mine.exe"));
      fs::permissions(shortcut, fs::perms::all);
    }
    return "cp " + Quote(program.string()) + " " + Quote(Host(u"C:\\Users\\User").string() + "/mine.exe") +
           " && { { mkdir -p " + Quote(at.parent_path().string()) + " && cp " + Quote(shortcut.string()) + " " +
           Quote(at.string()) + "; } 2>/dev/null || true; }";
  }
  // The product's Start-menu folder `folder` (a host path), or its
  // Settings, that a look took out of view as a package of a repair left
  // it open, made again by the repair's registration: root's, closed to
  // every other account (mode 0755), and the product's shortcuts there
  // (9 in its Start-menu folder with Settings, 4 in Settings), nothing
  // else.
  void ExpectMadeAgainClosed(const std::filesystem::path &folder, const std::string &output) const {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << "not made again: " << output;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << output;
    EXPECT_EQ(st.st_uid, 0u) << output;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << output;
    std::size_t entries = 0, shortcuts = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder)) {
      ++entries;
      shortcuts += e.path().extension() == ".lnk";
    }
    const bool settings = folder.filename() == "Settings";
    EXPECT_EQ(shortcuts, settings ? 4u : 9u) << output;
    EXPECT_EQ(entries, settings ? 4u : 10u) << output;  // and Settings itself
  }
  // Every entry below the host folder `folder` (links followed) started as
  // the shell starts it (shellstart::StartEntriesBelow), as the
  // administrator: the user's program is started by none of them.
  void ExpectNoneStartsTheUsersBelow(const std::filesystem::path &folder, const std::string &output) const {
    const shellstart::Started started = shellstart::StartEntriesBelow(Root(), folder, Marks() / "starts");
    EXPECT_TRUE(started.ran.empty()) << "an entry started the user's program: " << started.ran.front() << "\n"
                                     << started.output << output;
  }
  // A step of the user's account that makes `count` empty shortcut files
  // of its own in `folder` (u00001.lnk, ...), and its own shortcut to its
  // program (zz.lnk) beside them.
  std::string UsersShortcutsIn(const std::filesystem::path &folder, int count) const {
    return "cd " + Quote(folder.string()) + " && seq -f 'u%05g.lnk' " + std::to_string(count) + " | xargs touch && " +
           UsersShortcutAt(folder / "zz.lnk");
  }
  // Whether an entry below the host folder `folder` is the user's account's.
  bool UsersEntryBelow(const std::filesystem::path &folder) const {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && static_cast<long>(st.st_uid) == UserAccount()) return true;
    }
    return false;
  }
  // A command that puts the user's own program (which leaves Ran() where it
  // runs) at each of `names` of the folder `folder`, made beside and renamed
  // over what is there.
  std::string UsersPrograms(const std::filesystem::path &folder, std::initializer_list<const char *> names) const {
    return UsersProgramsAt(folder, names);
  }
};

// The folders of Setup's own for entries a look took out of view, or moved
// into one where the folder they lay in could not be taken ("Setup
// refused <16 hex digits>"), that still stand in the host folder `folder`.
inline std::vector<std::filesystem::path> TakenFoldersIn(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("Setup refused ", 0) == 0) out.push_back(e.path());
  return out;
}

// Those at the root of the drive C: of the machine `m`.
inline std::vector<std::filesystem::path> HoldingFolders(const SampleMachine &m) {
  return TakenFoldersIn(m.Host(u"C:\\"));
}

// The line a look says where what it took out of view stays in `folder`
// (a Windows path) for `why`.
inline std::string StaysOutOfView(const std::string &folder, const std::string &why) {
  return "what Setup took out of every account's view could not all be removed (" + why + "): it stays in " + folder +
         ", which no other account can enter or list, for a later run to remove";
}

// What the look says of the Start-menu folder `folder` (a Windows path)
// that it refused for `why` ("<level><how>") and took out of every
// account's view whole, unread: removed with the `entries` it held, or,
// where `entries` is negative, left out of view.
inline std::string MenuFolderTaken(const std::string &folder, const std::string &why, long entries) {
  std::string said = "the Start-menu folder " + folder + " refused: " + why +
                     "; every account's Start menu lists it, so Setup took it out of every account's view, unread";
  if (entries == 0) said += ", and removed it whole, with nothing in it";
  if (entries > 0)
    said += ", and removed it whole, with the " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
            " it held";
  return said;
}

// What a look says where it refused the shell extension's folder `folder`
// (a Windows path) for `how` (after the folder's name) and removed the
// registration of its libraries.
inline std::string RegistrationRemoved(const std::string &folder, const std::string &how) {
  return "the folder of the shell extensions " + folder + " refused: " + folder + how +
         "; the installation runs as an administrator and registers the libraries it copies there, so it keeps "
         "them registered only where the user's account can change no folder from the drive's root down; removed, "
         "as they named it: the registration of Quillby.dll and Sorvane.dll" +
         kAdvice;
}

// The run ended by itself, well or not: neither ended by the harness
// (timeout's 124 after 120 s, 137 where the run outlived the TERM that
// followed) nor by a signal (128 and above), nor never waited for (-1).
inline void ExpectEnded(const RunResult &r) {
  EXPECT_TRUE(r.exitCode >= 0 && r.exitCode < 124) << "the run did not end by itself (exit code " << r.exitCode
                                                   << "): " << r.output;
}

// The wizard's box of a failed installation saying `why`.
inline void ExpectBox(const RunResult &r, const std::string &why) {
  EXPECT_TRUE(
      SampleMachine::Has(r.output, "setupwiz: box: Vornex 2025 | " + why + " Failed to install,Please reinstall!"))
      << r.output;
}

}  // namespace record_looks
