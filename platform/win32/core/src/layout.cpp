// The layout of a new machine root: drive C: with the standard Windows
// folders, the registry's default hives and, last, the default profile,
// every level made and entered through its parent's descriptor, and the
// user's profile given to the user's account once the rest is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "closedfolder_internal.h"
#include "machine_internal.h"
#include "registry_hive.h"
#include "win32core/closedfolder.h"
#include "win32core/faults.h"
#include "win32core/machine.h"
#include "win32core/walk.h"

namespace fs = std::filesystem;

namespace win32 {

namespace {

const char kDefaultProfile[] =
    "; The machine this installer sees. See docs/machine-root.md.\r\n"
    "[System]\r\n"
    "MajorVersion=10\r\n"
    "MinorVersion=0\r\n"
    "BuildNumber=19045\r\n"
    "ServicePack=\r\n"
    "Architecture=x64\r\n"
    "ProcessBits=32\r\n"
    "Elevated=1\r\n"
    "AdminGroup=1\r\n"
    "Dpi=96\r\n"
    "AnsiCodePage=1252\r\n"
    "OemCodePage=437\r\n"
    "UserName=User\r\n"
    "ComputerName=VORNEX-PC\r\n"
    "\r\n"
    "[Drives]\r\n"
    "C=C\r\n"
    "\r\n"
    "[Folders]\r\n"
    "WINDOWS=C:\\Windows\r\n"
    "SYSTEM=C:\\Windows\\System32\r\n"
    "SYSTEMX86=C:\\Windows\\SysWOW64\r\n"
    "TEMP=C:\\Users\\User\\AppData\\Local\\Temp\r\n"
    "PROGRAM_FILES=C:\\Program Files (x86)\r\n"
    "PROGRAM_FILESX86=C:\\Program Files (x86)\r\n"
    "PROGRAM_FILES_COMMON=C:\\Program Files (x86)\\Common Files\r\n"
    "PROGRAM_FILES_COMMONX86=C:\\Program Files (x86)\\Common Files\r\n"
    "COMMON_DESKTOPDIRECTORY=C:\\Users\\Public\\Desktop\r\n"
    "COMMON_STARTMENU=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\r\n"
    "COMMON_PROGRAMS=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\r\n"
    "COMMON_APPDATA=C:\\ProgramData\r\n"
    "COMMON_DOCUMENTS=C:\\Users\\Public\\Documents\r\n"
    "APPDATA=C:\\Users\\User\\AppData\\Roaming\r\n"
    "LOCAL_APPDATA=C:\\Users\\User\\AppData\\Local\r\n"
    "DESKTOPDIRECTORY=C:\\Users\\User\\Desktop\r\n"
    "PROGRAMS=C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\r\n"
    "STARTMENU=C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\r\n"
    "PERSONAL=C:\\Users\\User\\Documents\r\n"
    "FONTS=C:\\Windows\\Fonts\r\n"
    "\r\n"
    "[DiskFree]\r\n"
    "; C=524288000\r\n"
    "\r\n"
    "[Module]\r\n"
    "; Path=D:\\Setup.exe\r\n"
    "\r\n"
    "[RegistryDeny]\r\n"
    "; HKLM\\SOFTWARE\\Example=write\r\n";

// The host account that the user's account is on a root laid out by a
// privileged process: the unprivileged account every such host has.
constexpr uid_t kUserAccount = 65534;

// The folders of a layout, each below the root, every level of them made
// in its parent's descriptor and entered without following a link.
const char* const kLayoutFolders[] = {
    "C/Windows/System32", "C/Windows/SysWOW64", "C/Windows/Fonts", "C/Windows/Temp",
    "C/Users/User/AppData/Local/Temp", "C/Users/User/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch",
    "C/Users/User/Desktop", "C/Users/User/Documents", "C/Users/Public/Desktop", "C/Users/Public/Documents",
    "C/ProgramData/Microsoft/Windows/Start Menu/Programs", "C/Program Files/Common Files",
    "C/Program Files (x86)/Common Files", "registry"};
// The user's profile: it and every level below it are the user's
// account's on a root laid out privileged.
constexpr std::string_view kProfile = "C/Users/User";

bool InProfile(std::string_view rel) {
  return rel.substr(0, kProfile.size()) == kProfile && (rel.size() == kProfile.size() || rel[kProfile.size()] == '/');
}

// The mode a level is given: the profile's levels are closed to every
// account but their owner (root acts as root does), as a Windows profile
// is to other standard accounts; the rest of the layout is read by every
// account.
constexpr mode_t kProfileFolderMode = 0700;
mode_t LevelMode(std::string_view rel) { return InProfile(rel) ? kProfileFolderMode : kNewFolderMode; }

// The levels of a layout, held by descriptor from the root down, by their
// path below the root.
class Layout {
 public:
  // `give`: the user's account, which gets each level of the profile this
  // layout makes; -1 where the layout gives nothing away.
  Layout(int root, const fs::path& rootPath, long give) : rootPath_(rootPath), give_(give) {
    levels_[""] = Level{root, false, {}, false, 0, 0};
  }
  ~Layout() {
    for (auto& [rel, level] : levels_)
      if (level.fd >= 0) ::close(level.fd);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // Makes, or enters, each level of `folder` in turn. A level that is there
  // is entered only when it is a folder of this process's account, never
  // through a link; a level of the profile that is the user's account's
  // is the user's to keep or break, and is not entered (true: the layout
  // has nothing to make below it). False, `why` naming the level and the
  // cause, where a level can be neither made nor entered.
  bool Make(const std::string& folder, std::string& why) {
    std::string rel;
    for (std::size_t at = 0; at <= folder.size();) {
      std::size_t end = folder.find('/', at);
      if (end == std::string::npos) end = folder.size();
      const std::string parent = rel;
      if (!rel.empty()) rel += '/';
      rel.append(folder, at, end - at);
      at = end + 1;
      auto found = levels_.find(rel);
      if (found == levels_.end()) found = levels_.emplace(rel, Enter(levels_.at(parent).fd, rel)).first;
      if (!found->second.why.empty()) {
        why = found->second.why;
        return false;
      }
      if (found->second.fd < 0) return true;  // the user's, not entered
    }
    return true;
  }

  // The descriptor of a level held (below the root), or -1.
  int Fd(const std::string& rel) const {
    const auto found = levels_.find(rel);
    return found == levels_.end() ? -1 : found->second.fd;
  }

  // Gives each level of the profile this layout made to the user's
  // account, through its descriptor, innermost first. False, `why` naming
  // it, when one cannot be given: the levels given by then are taken back
  // (given to this process's account again, each through its descriptor),
  // so that the caller's RemoveProfileMade leaves no level of either
  // account's.
  bool GiveProfile(std::string& why) {
    if (give_ < 0) return true;
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      const auto& [rel, level] = *it;
      if (!level.made || !InProfile(rel)) continue;
      if (::fchown(level.fd, static_cast<uid_t>(give_), static_cast<gid_t>(give_)) != 0) {
        why = (rootPath_ / rel).string() + " cannot be given to the user (" + std::strerror(errno) + ")";
        for (auto given = levels_.rbegin(); given != it; ++given)
          if (given->second.made && InProfile(given->first)) (void)::fchown(given->second.fd, ::geteuid(), ::getegid());
        return false;
      }
    }
    return true;
  }

  // Takes away again, innermost first, each level of the profile this
  // layout made, while it is still the empty folder made (its identity as
  // made, looked at in its folder's descriptor): a layout that stops before
  // the profile is the user's, also one that made a level and could then
  // neither open it nor give it its mode, leaves none of it for the next
  // layout, which could not tell it from a folder it may not give away.
  void RemoveProfileMade() {
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      Level& level = it->second;
      if (!level.made || !level.identified || !InProfile(it->first)) continue;
      const std::size_t slash = it->first.rfind('/');
      const int parent = Fd(it->first.substr(0, slash));
      const std::string name = it->first.substr(slash + 1);
      struct stat now {};
      if (parent >= 0 && ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode) &&
          now.st_dev == level.dev && now.st_ino == level.ino)
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
  }

 private:
  struct Level {
    int fd = -1;        // -1: not entered
    bool made = false;  // made by this layout
    std::string why;    // why it can be neither made nor entered
    // The identity of the folder made, as its folder named it right after
    // it was made: what a take-back removes, held or not.
    bool identified = false;
    dev_t dev = 0;
    ino_t ino = 0;
  };

  Level Enter(int parent, const std::string& rel) {
    Level level;
    const fs::path path = rootPath_ / rel;
    const std::string name = fs::path(rel).filename().string();
    const auto refused = [&](const std::string& cause) {
      if (level.fd >= 0) ::close(level.fd);
      level.fd = -1;
      level.why = path.string() + cause;
      return level;
    };
    const auto failed = [&](const char* what) {
      return refused(std::string(" ") + what + " (" + std::strerror(errno) + ")");
    };
    if (parent < 0) return refused(" cannot be made (its folder is not held)");
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return refused(" cannot be laid out: it is a link, which the layout does not follow");
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return failed("cannot be made");
      }
    } else if (errno != ENOENT) {
      return failed("cannot be looked at");
    } else {
      // Made closed, and given its mode once held.
      if (faults::Fails(faults::Kind::kFolder, path) || ::mkdirat(parent, name.c_str(), 0700) != 0)
        return failed("cannot be made");
      level.made = true;
      struct stat made {};
      if (::fstatat(parent, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(made.st_mode)) {
        level.identified = true;
        level.dev = made.st_dev;
        level.ino = made.st_ino;
      }
    }
    level.fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (level.fd < 0 || ::fstat(level.fd, &st) != 0) {
      // A link put at the name since it was looked at: with O_DIRECTORY the
      // host tells it as ENOTDIR, else as ELOOP.
      const int error = errno;
      struct stat now {};
      if (error == ELOOP || (error == ENOTDIR && ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISLNK(now.st_mode)))
        return refused(" cannot be laid out: it is a link, which the layout does not follow");
      errno = error;
      return failed(level.made ? "cannot be made" : "cannot be looked at");
    }
    if (level.made) {
      // Still the folder made, this process's: one put in its place since
      // is another's, and refused below.
      if (st.st_uid == ::geteuid()) return ::fchmod(level.fd, LevelMode(rel)) == 0 ? level : failed("cannot be made");
      level.made = false;
    }
    const bool profile = InProfile(rel);
    if (st.st_uid != ::geteuid()) {
      // The user's profile is the user's: what lies there is theirs.
      if (profile && give_ >= 0 && st.st_uid == static_cast<uid_t>(give_)) {
        ::close(level.fd);
        level.fd = -1;
        return level;
      }
      return refused(" cannot be laid out: it is the host account " + std::to_string(st.st_uid) +
                     "'s, which the layout does not enter");
    }
    // Not the user's yet, and no level this layout made: only what a
    // layout makes is given away.
    if (profile && give_ >= 0)
      return refused(" cannot be laid out: it is there and not the user's account's, and only a level the layout "
                     "makes is given to that account (a layout that stopped left it: remove it)");
    // A level a layout that stopped made and left closed, before it could
    // give it its mode: given it now, so that this layout completes the root
    // (a level of the profile is made with the mode it keeps).
    if ((st.st_mode & 07777) == 0700 && ::fchmod(level.fd, LevelMode(rel)) != 0) return failed("cannot be made");
    return level;
  }

  fs::path rootPath_;
  long give_;
  std::map<std::string, Level> levels_;
};

// How the refusal of a root below a level another account may change
// ends: what to do.
constexpr const char* kNotBelow =
    ", and an elevated run makes or takes no machine root below a folder another account may change: name a root "
    "whose every folder above it is root's and closed to every other account";

// The way from the host's "/" to a machine root, as WalkToRoot found it.
struct RootWay {
  detail::Fd dir;                    // the deepest level there: the root's own folder's, where the root is there
  fs::path at;                       // that level's path, as walked
  std::vector<std::string> missing;  // the levels below it not there, outer first, the root's own name last
  bool found = false;                // `why` names what was found at a level, not a call that failed
  std::string why;                   // the level that refuses the root, or cannot be looked at; empty: none
};

// Walks from the host's "/" to the folder the root `root` (absolute and
// normal) lies in, by the one walk (win32core/walk.h): each level opened as
// an entry of the level held before it, never by a path, a link followed
// by its own text. For an elevated run each level, "/" among them, and
// each link on the way must be root's, and each level closed to every
// other account but a sticky one (LevelAboveRefusal): what is held so can
// be changed by no other account after the look, and the root's name
// leads where it did. The root's own entry is left to the look at the
// root (OtherAccountsEntry in machine.cpp); a link there of root's is
// followed so that the levels above where it leads are held to the same
// rules, and one of another account's is left to that look, which names
// its owner.
RootWay WalkToRoot(const fs::path& root) {
  RootWay way;
  const bool elevated = ::geteuid() == 0;
  WalkRules rules;
  rules.lastIsEntry = true;
  if (elevated) rules.level = [](int fd, const std::string& path) { return LevelAboveRefusal(fd, path, kNotBelow); };
  rules.link = [elevated](const struct stat& st, const std::string&, bool last) {
    return !elevated || st.st_uid == 0 ? 0 : last ? ELOOP : EPERM;
  };
  const detail::Fd slash(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (slash.get() < 0) {
    way.why = std::string("/ cannot be opened (") + std::strerror(errno) + ")";
    return way;
  }
  Walked walked = Walk(slash.get(), "/", HostLevels(root.string()), rules);
  way.dir = detail::Fd(walked.fd);
  way.at = walked.path;
  way.found = !walked.why.empty() || walked.error == EPERM;
  if (!walked.why.empty()) {
    way.why = std::move(walked.why);
  } else if (walked.error == EPERM) {
    way.why = walked.at + " is a link of the host account " + std::to_string(walked.found.st_uid) + "'s" + kNotBelow;
  } else if (walked.error == ENOENT) {
    // Not there: it and every level below it are to be made, where the
    // root's name is not a link (one to nothing is no root to make).
    if (!walked.linkedLast) way.missing = std::move(walked.missing);
  } else if (walked.error) {
    way.why = walked.at + " cannot be looked at (" + std::strerror(walked.error) + ")";
  } else if (!walked.entry.empty() && !walked.entryThere && !walked.linkedLast) {
    way.missing.push_back(walked.entry);
  }
  return way;
}

}  // namespace

bool MakeNewRoot(const fs::path& root, std::string& why, bool* found) {
  std::lock_guard lock(MachineMutex());
  const auto refuse = [&](std::string text) {
    why = std::move(text);
    if (found) *found = true;
    return false;
  };
  std::error_code ec;
  const fs::path whole = fs::absolute(root, ec).lexically_normal();
  if (ec) {
    why = root.string() + " cannot be made (" + ec.message() + ")";
    return false;
  }
  // The levels not there are made below the deepest that is, held as the
  // walk from "/" left it.
  RootWay way = WalkToRoot(whole);
  if (!way.why.empty()) {
    if (way.found) return refuse(std::move(way.why));
    why = std::move(way.why);
    return false;
  }
  detail::Fd dir = std::move(way.dir);
  fs::path level = way.at;
  for (const std::string& name : way.missing) {
    level /= name;
    if (faults::Fails(faults::Kind::kFolder, level)) {
      why = level.string() + " cannot be made (" + std::strerror(errno) + ")";
      return false;
    }
    // Made closed, and given its mode once held.
    bool made = false;
    if (::mkdirat(dir.get(), name.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      why = level.string() + " cannot be made (" + std::strerror(errno) + ")";
      return false;
    }
    detail::Fd held(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (held.get() < 0 || ::fstat(held.get(), &st) != 0) {
      const int error = errno;
      struct stat now {};
      const bool there = ::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
      if (there && S_ISLNK(now.st_mode))
        return refuse(level.string() + " cannot be made: a link is at its name, which is not followed");
      if (there && !S_ISDIR(now.st_mode))
        return refuse(level.string() + " cannot be made: an entry that is no folder is at its name");
      why = level.string() + " cannot be made (" + std::strerror(error) + ")";
      return false;
    }
    // A folder put at the name in the meantime is taken only where it is
    // this account's own (another process of the run's account, making
    // the same root).
    if (st.st_uid != ::geteuid())
      return refuse(level.string() + " cannot be made: a folder of the host account " + std::to_string(st.st_uid) +
                    "'s is at its name");
    if (made && ::fchmod(held.get(), kNewFolderMode) != 0) {
      why = level.string() + " cannot be made (" + std::strerror(errno) + ")";
      return false;
    }
    dir = std::move(held);
  }
  return true;
}

bool InitMachineRoot(const fs::path& root, std::string* problem) {
  std::lock_guard lock(MachineMutex());
  const auto fail = [problem](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  std::error_code ec;
  if (std::string why; !MakeNewRoot(root, why)) return fail(why);
  // Another process may be laying out the same new root: only one writes
  // the default files, and nobody reads them half-written.
  MachineRootLock rootLock(root);
  if (!MachineRootLock::HeldByProcess()) return fail(root.string() + "/" + MachineRootLock::WhyNotHeldByProcess());
  // The profile is written last, once everything else is in place: a root
  // that has one is whole, and one whose layout stopped (a full disk) has
  // none and is laid out again on its next use.
  const bool fresh = !fs::exists(root / "machine.ini", ec);
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return fail(root.string() + " cannot be made (" + std::strerror(errno) + ")");
  // The user's profile is the user's account's, a host account of its own
  // where this process can give it one (it runs privileged, as the elevated
  // installer does): what the installer then makes in it is the user's, and
  // a process of the user can change it, as on Windows. Every level is
  // made as this process's, and the profile's given away only once the
  // whole root is made: the user's account can change nothing of a layout
  // on its way.
  const long give = ::geteuid() == 0 ? static_cast<long>(kUserAccount) : -1;
  Layout layout(rootFd, root, give);
  std::string why;
  for (const char* f : kLayoutFolders) {
    if (!layout.Make(f, why) && fresh) {
      layout.RemoveProfileMade();
      return fail(why);
    }
  }
  if (!fresh) {
    (void)layout.GiveProfile(why);
    return true;
  }
  // The system's temporary folder: every account makes entries in it, and
  // none changes another's.
  // So is drive C: itself where the root is laid out privileged, as on
  // Windows, where every account may make folders there (each its maker's).
  for (const char* shared : {"C/Windows/Temp", "C"}) {
    if (std::string_view(shared) == "C" && ::geteuid() != 0) continue;
    if (::fchmod(layout.Fd(shared), 01777) != 0) {
      layout.RemoveProfileMade();
      return fail((root / shared).string() + " cannot be made (" + std::strerror(errno) + ")");
    }
  }
  std::string profile = kDefaultProfile;
  if (give >= 0) {
    const std::string after = "ComputerName=VORNEX-PC\r\n";
    profile.insert(profile.find(after) + after.size(), "UserAccount=" + std::to_string(give) + "\r\n");
  }
  // The registry values of the default Windows the installer reads, in the
  // hive file format of the registry unit.
  const std::pair<const char*, const char*> hives[] = {
      {"registry/HKLM.hive",
       "VORNEX-REGISTRY 1\n\n"
       "[SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client]\n"
       "\"Version\"=sz:\"4.8.04084\"\n\n"
       "[SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
       "\"Version\"=sz:\"4.8.04084\"\n\n"
       "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
       "\"CurrentVersion\"=sz:\"6.3\"\n"
       "\"CurrentBuildNumber\"=sz:\"19045\"\n"
       "\"ProductName\"=sz:\"Windows 10 Pro\"\n"
       "\"RegisteredOwner\"=sz:\"User\"\n"
       "\"RegisteredOrganization\"=sz:\"\"\n\n"},
      {"registry/HKCR.hive",
       "VORNEX-REGISTRY 1\n\n"
       "[WindowsInstaller.Installer\\CLSID]\n"
       "@=sz:\"{000C1090-0000-0000-C000-000000000046}\"\n\n"}};
  for (const auto& [name, text] : hives) {
    if (!WriteHostFileAtomic(root / name, text)) {
      const int error = errno;
      layout.RemoveProfileMade();
      return fail((root / name).string() + " cannot be written (" + std::strerror(error) + ")");
    }
  }
  // The user's hive, where the user's account is one of its own: read by
  // that account through its access list, which a host without access
  // lists refuses. Such a host fails the layout, said, rather than leave
  // HKEY_CURRENT_USER closed to the user.
  if (give >= 0) {
    const fs::path users = root / "registry" / "HKCU.hive";
    bool listRefused = false;
    if (!hive::WriteUsersHive(users, "VORNEX-REGISTRY 1\n\n", give, &listRefused)) {
      const int error = errno;
      layout.RemoveProfileMade();
      return fail(users.string() +
                  (listRefused ? " cannot be given the access list by which the user's account reads it ("
                               : " cannot be written (") +
                  std::strerror(error) + ")");
    }
  }
  // The profile given away, then machine.ini: a layout stopped after the
  // hand-over leaves a profile of the user's, which the next layout does
  // not enter, and no level a layout could be led through by the user.
  if (!layout.GiveProfile(why)) {
    layout.RemoveProfileMade();
    return fail(why);
  }
  if (!WriteHostFileAtomic(root / "machine.ini", profile))
    return fail((root / "machine.ini").string() + " cannot be written (" + std::strerror(errno) + ")");
  return true;
}

}  // namespace win32
