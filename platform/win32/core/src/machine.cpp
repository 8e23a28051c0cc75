#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "closedfolder_internal.h"
#include "machine_internal.h"
#include "own_record.h"
#include "win32core/closedfolder.h"
#include "win32core/heldfolder.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/walk.h"
#include "win32core/want.h"
#include "win32core/wholefile.h"

namespace fs = std::filesystem;

namespace win32 {

namespace {

std::optional<fs::path> g_rootOverride;
std::optional<MachineState> g_state;
std::u16string g_currentDir = u"C:\\";
void LetGoOfTheDrives();

fs::path ChooseRoot() {
  if (g_rootOverride) return *g_rootOverride;
  if (const char* env = std::getenv(kMachineRootEnv); env && *env) return fs::path(env);
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".local" / "share";
  } else {
    base = fs::temp_directory_path();
  }
  return base / "vornex" / "machine";
}

long ToLong(std::u16string_view s, long def) {
  const std::string a = Utf16ToUtf8(s);
  if (a.empty()) return def;
  char* end = nullptr;
  const long v = std::strtol(a.c_str(), &end, 0);
  return end == a.c_str() ? def : v;
}

// How the refusal of a root of another account's ends: what to do.
constexpr const char* kNotTaken =
    ", and an elevated run takes no machine root of another account's: remove that root, or run as its owner";

// How the refusal of a root another account may write ends: what to do.
constexpr const char* kNotClosed =
    ", and an elevated run takes no machine root that another account may change: close that entry to every other "
    "account, or remove that root";

// What an elevated run (effective user id 0) finds among the entries `rels`
// of the root (the root itself for "") that another account owns or may
// write (by its mode or its access list; a link, which the run follows,
// and what it leads to): the first such entry, named with its owner or
// what lets the other account write it, and what to do; empty when each
// is this run's account's alone or is not there. What another account
// owns or may write there it can change at any time, and with it what the
// run reads, starts and records.
std::string OtherAccountsEntry(const fs::path& root, std::initializer_list<const char*> rels) {
  if (::geteuid() != 0) return {};
  for (const char* rel : rels) {
    const fs::path entry = *rel ? root / rel : root;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    const detail::Fd led(::open(entry.c_str(), O_PATH | O_CLOEXEC));
    struct stat to {};
    if (st.st_uid == ::geteuid() && led.get() >= 0 && ::fstat(led.get(), &to) == 0) st = to;
    if (st.st_uid != ::geteuid())
      return entry.string() + " is the host account " + std::to_string(st.st_uid) + "'s" + kNotTaken;
    if (led.get() < 0) continue;  // a link to nothing: read as no entry
    // The root's own default list reaches nothing the run relies on: the
    // layout gives each entry it makes there no inherited list.
    if (const std::string may = WhoElseMayWrite(led.get(), *rel != '\0'); !may.empty())
      return entry.string() + " may be written by another account (" + may + ")" + kNotClosed;
  }
  return {};
}

// The drives of the root `root` whose profile is `profile`: every
// single-letter folder of the root, then the profile's map. None where the
// root's listing cannot be read whole, `error` then the host's errno (else
// 0): a drive left out would be no drive of the machine.
std::map<char16_t, fs::path> DrivesOf(const fs::path& root, const detail::IniDocument& profile, int& error) {
  std::map<char16_t, fs::path> drives;
  std::error_code ec;
  error = 0;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code kind;
    if (n.size() == 1 && std::isalpha(static_cast<unsigned char>(n[0])) && it->is_directory(kind))
      drives[static_cast<char16_t>(std::toupper(static_cast<unsigned char>(n[0])))] = it->path();
  }
  if (ec) {
    error = ec.value();
    return {};
  }
  for (const std::u16string& key : profile.KeyNames(u"Drives")) {
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0] & 0x7F)) || key[0] > 0x7F) continue;
    const std::string target = Utf16ToUtf8(profile.Get(u"Drives", key).value_or(u""));
    if (target.empty()) continue;
    fs::path p(target);
    if (p.is_relative()) p = root / p;
    drives[ToUpper(key[0])] = p;
  }
  return drives;
}

void LoadState() {
  LetGoOfTheDrives();
  MachineState st;
  st.root = ChooseRoot();
  std::error_code ec;
  // The levels from "/" to the root are looked at through descriptors
  // (for an elevated run, each one no other account may change), and a
  // root not there yet is made so, so that what is at its name is the
  // run's own before anything is written in it. What was found at a
  // level's name is refused; a level that cannot be made leaves a root
  // that holds nothing, which the layout says.
  bool found = false;
  if (std::string why; !MakeNewRoot(st.root, why, &found)) {
    (found ? st.refusal : st.layoutProblem) = why;
    g_state = std::move(st);
    return;
  }
  // A root folder of another account's, or that another account may
  // write in, is refused before anything is laid out, read or locked in it.
  st.refusal = OtherAccountsEntry(st.root, {""});
  if (!st.refusal.empty()) {
    g_state = std::move(st);
    return;
  }
  if (!fs::exists(st.root / "machine.ini", ec)) {
    g_state.reset();
    InitMachineRoot(st.root, &st.layoutProblem);
  }
  // The profile, the registry's hives and the stand-in's own state are
  // looked at before the profile is read: a root that holds another
  // account's is not read at all.
  st.refusal = OtherAccountsEntry(st.root, {"", "machine.ini", "registry", "registry/HKCR.hive", "registry/HKCU.hive",
                                            "registry/HKLM.hive", "registry/HKU.hive", "kernel", "kernel/exitcode",
                                            "kernel/started", "kernel/mutex", "kernel/temporaries",
                                            "kernel/heldfolders"});
  if (!st.refusal.empty()) {
    g_state = std::move(st);
    return;
  }
  std::string bytes;
  ReadHostFile(st.root / "machine.ini", bytes);
  st.profile = detail::IniDocument(DecodeText(bytes, CP_UTF8));
  auto get = [&](std::u16string_view sec, std::u16string_view key) {
    return st.profile.Get(sec, key).value_or(u"");
  };
  st.majorVersion = static_cast<DWORD>(ToLong(get(u"System", u"MajorVersion"), 10));
  st.minorVersion = static_cast<DWORD>(ToLong(get(u"System", u"MinorVersion"), 0));
  st.buildNumber = static_cast<DWORD>(ToLong(get(u"System", u"BuildNumber"), 19045));
  st.servicePack = get(u"System", u"ServicePack");
  const std::u16string arch = get(u"System", u"Architecture");
  st.architecture = EqualsNoCase(arch, u"x86")     ? 0
                    : EqualsNoCase(arch, u"ia64")  ? 6
                    : EqualsNoCase(arch, u"arm64") ? 12
                                                   : 9;
  st.processBits = static_cast<int>(ToLong(get(u"System", u"ProcessBits"), 32));
  st.elevated = ToLong(get(u"System", u"Elevated"), 1) != 0;
  st.adminGroup = ToLong(get(u"System", u"AdminGroup"), 1) != 0;
  st.dpi = static_cast<int>(ToLong(get(u"System", u"Dpi"), 96));
  st.ansiCodePage = static_cast<UINT>(ToLong(get(u"System", u"AnsiCodePage"), 1252));
  st.oemCodePage = static_cast<UINT>(ToLong(get(u"System", u"OemCodePage"), 437));
  if (auto v = st.profile.Get(u"System", u"UserName"); v && !v->empty()) st.userName = *v;
  if (auto v = st.profile.Get(u"System", u"ComputerName"); v && !v->empty()) st.computerName = *v;
  st.userAccount = ToLong(get(u"System", u"UserAccount"), -1);
  // A root laid out by another account (its drive C: that account's) whose
  // profile names no user's account: every rule of the user's account
  // would be off for an elevated run.
  if (struct stat c {}; st.userAccount < 0 && ::geteuid() == 0 && ::lstat((st.root / "C").c_str(), &c) == 0 &&
                        c.st_uid != ::geteuid()) {
    MachineState refused;
    refused.root = st.root;
    refused.refusal = (st.root / "machine.ini").string() + " names no UserAccount in a root laid out by another "
                      "account (" + (st.root / "C").string() + " is the host account " + std::to_string(c.st_uid) +
                      "'s)" + kNotTaken;
    g_state = std::move(refused);
    return;
  }

  int unread = 0;
  st.drives = DrivesOf(st.root, st.profile, unread);
  if (unread != 0) {
    MachineState refused;
    refused.root = st.root;
    refused.refusal = st.root.string() + " cannot be read whole (" + std::strerror(unread) +
                      "), so the machine's drives are not known";
    g_state = std::move(refused);
    return;
  }
  g_state = std::move(st);
}

thread_local bool t_fsRedirectionDisabled = false;

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiAlpha(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

bool ValidComponent(std::u16string_view c) {
  for (char16_t ch : c)
    if (ch < 0x20 || ch == u'<' || ch == u'>' || ch == u':' || ch == u'"' || ch == u'|' || ch == u'?' || ch == u'*')
      return false;
  return true;
}

bool HasWindowsName(std::string_view hostName) { return Utf16ToUtf8(Utf8ToUtf16(hostName)) == hostName; }

bool HostNameOf(std::u16string_view name, std::string& hostName) {
  hostName = Utf16ToUtf8(name);
  return Utf8ToUtf16(hostName) == name;
}

std::u16string ShownHostName(std::string_view hostName) {
  std::u16string out;
  for (std::size_t at = 0; at < hostName.size();) {
    // A character that spells itself (a control character as ShownName
    // shows it), else one byte as \xNN.
    std::size_t length = 1;
    while (length <= 4 && at + length <= hostName.size() && !HasWindowsName(hostName.substr(at, length))) ++length;
    if (length <= 4 && at + length <= hostName.size()) {
      out += ShownName(Utf8ToUtf16(hostName.substr(at, length)));
      at += length;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(hostName[at++]));
    out += Utf8ToUtf16(hex);
  }
  return out;
}

int ReadEntryNames(int dir, std::size_t most, bool& cut, const std::function<void(std::string_view)>& each) {
  cut = false;
  // Closed however the reading ends, an exception from `each` too.
  const std::unique_ptr<DIR, int (*)(DIR*)> d(OpenFolderStream(dir), ::closedir);
  if (!d) return errno != 0 ? errno : EBADF;
  std::size_t read = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) return errno;
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (++read > most) {
      cut = true;
      return 0;
    }
    each(entry);
  }
}

NamesTaken NamesWindowsTakes(int dir, std::u16string_view name, std::size_t most) {
  NamesTaken taken;
  taken.error = ReadEntryNames(dir, most, taken.cut, [&](std::string_view entry) {
    if (!EqualsNoCase(Utf8ToUtf16(entry), name)) return;
    // An entry whose host name no Windows name gives back is none of the
    // name's, however its name reads once made UTF-16.
    (HasWindowsName(entry) ? taken.names : taken.nameless).emplace_back(entry);
  });
  return taken;
}

int EntriesNoCase(int dirfd, std::u16string_view name, std::vector<std::string>& out,
                  std::vector<std::string>* nameless) {
  out.clear();
  if (nameless) nameless->clear();
  std::string exact;
  if (!HostNameOf(name, exact)) return 0;  // no host name spells it, so no entry is it
  struct stat st {};
  if (::fstatat(dirfd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out.push_back(exact);
    return 0;
  }
  if (errno != ENOENT) return errno;
  NamesTaken taken = NamesWindowsTakes(dirfd, name, SIZE_MAX);
  out = std::move(taken.names);
  std::sort(out.begin(), out.end());
  if (nameless) {
    *nameless = std::move(taken.nameless);
    std::sort(nameless->begin(), nameless->end());
  }
  return taken.error;
}

std::u16string RedirectedPath(std::u16string norm) {
  const MachineState& m = Machine();
  // File-system redirection of a 32-bit program on a 64-bit system: the
  // system folder stands for the 32-bit system folder.
  if (m.processBits == 32 && m.Is64BitOS() && !t_fsRedirectionDisabled) {
    const std::u16string sys = NormalizeWindowsPath(m.profile.Get(u"Folders", u"SYSTEM").value_or(u""));
    const std::u16string sys32 = NormalizeWindowsPath(m.profile.Get(u"Folders", u"SYSTEMX86").value_or(u""));
    if (!sys.empty() && !sys32.empty() && norm.size() >= sys.size() &&
        EqualsNoCase(std::u16string_view(norm).substr(0, sys.size()), sys) &&
        (norm.size() == sys.size() || norm[sys.size()] == u'\\')) {
      norm = sys32 + norm.substr(sys.size());
    }
  }
  return norm;
}

namespace {

// The level `name` of the folder held as `at`, opened with `flags`: an
// entry of exactly that name, a link there followed as the host would
// follow it (a junction is followed on Windows too). -1 with errno set.
int OpenLevel(int at, const std::string& name, int flags) {
  const int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  struct stat st {};
  const bool link = fd < 0 ? (error == ELOOP || error == ENOTDIR) &&
                                 ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                           : (flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
  if (!link) {
    errno = error;
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return ::openat(at, name.c_str(), flags | O_CLOEXEC);
}

// The relative host path `below` opened level by level from the folder
// held as `at` (taken over, closed or returned), each level an entry of the
// level above (OpenLevel), with `flags` for the last: the deepest one
// reached, with the levels not reached into `rest` (none: empty).
int OpenDownFrom(int at, const fs::path& below, int flags, fs::path& rest) {
  for (auto it = below.begin(); it != below.end(); ++it) {
    const std::string level = it->string();
    if (level.empty() || level == ".") continue;
    const bool last = std::next(it) == below.end();
    // A file at the end, for its name alone, is only looked at: opened,
    // even with O_PATH, it would count as opened below its folder.
    struct stat st {};
    if (last && (flags & O_PATH) && ::fstatat(at, level.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
      rest = level;
      return at;
    }
    const int next = OpenLevel(at, level, last ? flags : O_RDONLY | O_DIRECTORY);
    if (next < 0) {
      for (; it != below.end(); ++it) rest /= *it;
      return at;
    }
    ::close(at);
    at = next;
  }
  return at;
}

// The drives' host folders as this process reached them from "/", each
// held once (a drive is a volume of its own: what lies above it is the
// machine root's route, root's and closed to every other account, or the
// host's folder a machine.ini names), so that every name of a drive is
// reached from its drive's descriptor rather than from "/" each time. Let
// go with the machine's state (LoadState, SetMachineRoot,
// ReloadMachineProfile).
std::vector<std::pair<fs::path, int>> g_heldDrives;

void LetGoOfTheDrives() {
  for (const auto& held : g_heldDrives) ::close(held.second);
  g_heldDrives.clear();
}

// The folder a drive of machine.ini names, normal and absolute, without a
// closing separator ("F=/x/y/" is /x/y).
fs::path DriveFolderOf(const fs::path& named) {
  fs::path folder = fs::absolute(named).lexically_normal();
  if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  return folder;
}

// The normal absolute host folder `folder` reached from the host's "/"
// now, a level at a time (OpenDownFrom): -1 where a level is not reached.
int ReachFromTop(const fs::path& folder) {
  const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return -1;
  fs::path rest;
  const int fd = OpenDownFrom(top, folder.relative_path(), O_RDONLY | O_DIRECTORY, rest);
  if (rest.empty()) return fd;
  // A level not reached for a want of the process's own is that want.
  const int error = errno;
  ::close(fd);
  errno = IsOwnWant(error) ? error : ENOENT;
  return -1;
}

// The descriptor the drive folder `folder` (DriveFolderOf) is held by,
// reached and held now where it is not held yet (`now` then true); -1
// where it cannot be reached. The caller holds MachineMutex().
int HeldDrive(const fs::path& folder, bool& now) {
  now = false;
  auto held = std::find_if(g_heldDrives.begin(), g_heldDrives.end(), [&](const auto& h) { return h.first == folder; });
  if (held == g_heldDrives.end()) {
    const int fd = ReachFromTop(folder);
    if (fd < 0) return -1;
    now = true;
    held = g_heldDrives.emplace(g_heldDrives.end(), folder, fd);
  }
  return held->second;
}

// Whether `folder` (normal, absolute, without a closing separator) is `p`
// or a folder above it, lexically: `below` then the levels from it down
// to `p`.
bool Above(const fs::path& folder, const fs::path& p, fs::path& below) {
  auto q = p.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++q)
    if (q == p.end() || *f != *q) return false;
  below.clear();
  for (; q != p.end(); ++q) below /= *q;
  return true;
}

// A descriptor of the deepest drive folder at or above the normal absolute
// path `p`, with the levels from it down to `p` in `below`; -1 where no
// drive of the machine's state (none loaded yet: -1) lies there or its
// folder cannot be reached.
int HeldDriveAbove(const fs::path& p, fs::path& below) {
  std::lock_guard lock(MachineMutex());
  if (!g_state) return -1;
  fs::path best;
  for (const auto& drive : g_state->drives) {
    const fs::path folder = DriveFolderOf(drive.second);
    fs::path rest;
    if (Above(folder, p, rest) && std::distance(folder.begin(), folder.end()) > std::distance(best.begin(), best.end())) {
      best = folder;
      below = rest;
    }
  }
  if (best.empty()) return -1;
  bool now = false;
  const int held = HeldDrive(best, now);
  return held < 0 ? -1 : ::fcntl(held, F_DUPFD_CLOEXEC, 0);
}

// The absolute host path `p` opened from the host's "/" down (from its
// drive's folder where it lies on one, HeldDriveAbove), each level an
// entry of the level above (OpenLevel), with `flags` for the levels that
// are there: the deepest one reached, with the levels not reached into
// `rest` (none: empty). -1 with errno set when "/" cannot be opened.
int OpenFromTop(const fs::path& p, int flags, fs::path& rest) {
  rest.clear();
  const fs::path normal = p.lexically_normal();
  fs::path below;
  int at = HeldDriveAbove(normal, below);
  if (at < 0) {
    at = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return -1;
    below = normal.relative_path();
  }
  return OpenDownFrom(at, below, flags, rest);
}

// The host entry of the folder held as `dir` named `name` without regard
// to case (EntriesNoCase): nullopt when there is none, or when several
// differ only in case and none is spelled so (`ambiguous` then), which no
// lookup may choose between.
std::optional<std::string> FindEntryNoCase(int dir, const std::u16string& name, bool& ambiguous, int* error = nullptr) {
  ambiguous = false;
  std::vector<std::string> found;
  const int failed = EntriesNoCase(dir, name, found);
  if (error) *error = failed;
  if (failed != 0 || found.empty()) return std::nullopt;
  if (found.size() > 1) {
    ambiguous = true;
    return std::nullopt;
  }
  return found[0];
}

}  // namespace

int OpenHostFolder(const fs::path& folder) {
  fs::path rest;
  const int fd = OpenFromTop(fs::absolute(folder), O_RDONLY | O_DIRECTORY, rest);
  if (fd < 0 || rest.empty()) return fd;
  const int error = errno;
  ::close(fd);
  errno = IsOwnWant(error) ? error : ENOENT;
  return -1;
}

namespace {
// The folder of drive `letter` as machine.ini names it (DriveFolderOf);
// empty, errno ENOENT, where the machine has no such drive.
fs::path FolderOfDrive(char16_t letter) {
  std::lock_guard lock(MachineMutex());
  const MachineState& m = Machine();
  const auto drive = m.drives.find(ToUpper(letter));
  if (drive != m.drives.end()) return DriveFolderOf(drive->second);
  errno = ENOENT;
  return {};
}
}  // namespace

int OpenDriveFolder(char16_t letter) {
  std::lock_guard lock(MachineMutex());
  const fs::path folder = FolderOfDrive(letter);
  if (folder.empty()) return -1;
  bool now = false;
  const int held = HeldDrive(folder, now);
  if (held < 0) return -1;
  // What the drive's name leads to now is what a record or a shortcut
  // naming the drive leads every later process to: a walk from the folder
  // held judges it only while that is the same folder.
  if (!now) {
    const detail::Fd named(ReachFromTop(folder));
    // A name the process lacked the means to follow leads nowhere known:
    // that want, never a drive gone elsewhere.
    if (named.get() < 0 && IsOwnWant(errno)) return -1;
    if (named.get() < 0 || !SameFile(named.get(), held)) {
      errno = ESTALE;
      return -1;
    }
  }
  return ::fcntl(held, F_DUPFD_CLOEXEC, 0);
}

int OpenDriveFolderAtItsName(char16_t letter) {
  const fs::path folder = FolderOfDrive(letter);
  return folder.empty() ? -1 : ReachFromTop(folder);
}

ReachedPath::~ReachedPath() {
  if (fd_ >= 0) ::close(fd_);
}

void ReachedPath::Reach(const fs::path& host) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = host;
  std::error_code ec;
  const fs::path normal = fs::absolute(host, ec).lexically_normal();
  fs::path below;
  if (ec || (fd_ = HeldDriveAbove(normal, below)) < 0) return;
  // The drive's folder itself as "N/.": a look at the entry (lstat) is a
  // look at the folder, never at the descriptor's own link.
  path_ = fs::path("/proc/self/fd/" + std::to_string(fd_)) / (below.empty() ? fs::path(".") : below);
}

fs::path HostPathOfReached(const fs::path& p) {
  const std::string text = p.string();
  constexpr std::string_view kProc = "/proc/self/fd/";
  if (text.compare(0, kProc.size(), kProc) != 0) return p;
  const std::size_t end = text.find('/', kProc.size());
  const std::string fd = text.substr(kProc.size(), end == std::string::npos ? std::string::npos : end - kProc.size());
  if (fd.empty() || fd.find_first_not_of("0123456789") != std::string::npos) return p;
  const fs::path real = fd.size() > 9 ? fs::path() : RealPathOf(static_cast<int>(std::strtol(fd.c_str(), nullptr, 10)));
  if (real.empty()) return p;
  return end == std::string::npos ? real : (real / text.substr(end + 1)).lexically_normal();
}

fs::path CanonicalFromTop(const fs::path& p) {
  fs::path rest;
  const int fd = OpenFromTop(fs::absolute(p), O_PATH, rest);
  if (fd < 0) return {};
  const fs::path reached = RealPathOf(fd);
  ::close(fd);
  if (reached.empty()) return {};
  return rest.empty() ? reached : (reached / rest).lexically_normal();
}

std::recursive_mutex& MachineMutex() {
  static std::recursive_mutex m;
  return m;
}

const MachineState& Machine() {
  std::lock_guard lock(MachineMutex());
  if (!g_state) LoadState();
  return *g_state;
}

void SetMachineRoot(const fs::path& root) {
  std::lock_guard lock(MachineMutex());
  if (root.empty()) {
    g_rootOverride.reset();
  } else {
    g_rootOverride = fs::absolute(root);
  }
  g_state.reset();
  LetGoOfTheDrives();
  g_currentDir = u"C:\\";
  ResetRegistryCache();
}

fs::path GetMachineRoot() { return Machine().root; }

void ReloadMachineProfile() {
  std::lock_guard lock(MachineMutex());
  g_state.reset();
  LetGoOfTheDrives();
  ResetRegistryCache();
}

const MachineInfo& GetMachineInfo() { return Machine(); }

std::u16string GetProfileValue(std::u16string_view section, std::u16string_view key, std::u16string_view def) {
  std::lock_guard lock(MachineMutex());
  auto v = Machine().profile.Get(section, key);
  return v ? *v : std::u16string(def);
}

bool SetProfileValue(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const fs::path file = GetMachineRoot() / "machine.ini";
  std::string bytes;
  if (!ReadHostFile(file, bytes)) return false;
  detail::IniDocument profile(DecodeText(bytes, CP_UTF8));
  profile.Set(section, key, value);
  if (!WriteMachineFile(file, Utf16ToUtf8(profile.Text()))) return false;
  ReloadMachineProfile();
  return true;
}

bool EntryExists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

int OpenHostFile(const fs::path& p, int flags) { return OpenHostFileIn(-1, p, flags); }

int OpenHostFileIn(int held, const fs::path& p, int flags) {
  int dir = -1;
  bool made = false;
  int fd;
  const std::string name = p.filename().string();
  if (flags & O_CREAT) {
    struct stat there {};
    const bool exists =
        held >= 0 ? ::fstatat(held, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 : EntryExists(p);
    if (!exists && faults::Fails(faults::Kind::kCreate, p)) return -1;
    // Made in its folder held by descriptor, so that what this call made,
    // and the folder it made it in, are known for certain.
    dir = held >= 0 ? held : OpenFolderOf(p);
    if (dir < 0) return -1;
    if (flags & O_EXCL) {
      fd = ::openat(dir, name.c_str(), flags | O_NONBLOCK, kNewFileMode);
      made = fd >= 0;
    } else {
      fd = detail::OpenOrMake(dir, name.c_str(), flags | O_NONBLOCK, kNewFileMode, made);
    }
  } else {
    fd = held >= 0 ? ::openat(held, name.c_str(), flags | O_NONBLOCK) : ::open(p.c_str(), flags | O_NONBLOCK);
  }
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EACCES;
  }
  if (fd >= 0) {
    if (made) GiveMade(dir, fd, kNewFileMode);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (dir >= 0 && dir != held) {
    const int error = errno;
    ::close(dir);
    errno = error;
  }
  return fd;
}

bool detail::ReadWhole(int fd, std::string& out, std::size_t most) {
  out.clear();
  // Sized once from the file's size where it tells one: grown a read at a
  // time, a program of megabytes would be copied again at every growth.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), most));
  char buf[65536];
  while (out.size() < most) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadHostFile(const fs::path& p, std::string& out) {
  const int fd = OpenHostFile(p, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ReadWhole(fd, out);
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
}

bool WriteHostFileAtomic(const fs::path& p, std::string_view data, mode_t mode,
                         const std::function<bool(int fd)>& ready) {
  // The old file is replaced only by a whole new one that has reached the
  // disk: a write that fails (a full disk) or a rename that fails leaves it
  // as it was, and no temporary file behind.
  fs::path tmp;
  const int fd = CreateTemporaryFile(p, tmp, O_WRONLY | O_CLOEXEC, mode, true);
  if (fd < 0) return false;
  TemporaryIdentity made;
  bool ok = IdentityOf(fd, "", made) && faults::WriteAll(fd, data.data(), data.size());
  ok = ok && (!ready || ready(fd));
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && faults::Rename(tmp.c_str(), p.c_str()) == 0;
  if (!ok) {
    const int err = errno;
    RemoveTemporaryMade(tmp, made);
    errno = err;
  }
  return ok;
}

std::u16string DecodeText(std::string_view bytes, UINT codePage, int* encoding) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (encoding) *encoding = kEncUtf16;
    std::u16string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    if (encoding) *encoding = kEncUtf8Bom;
    return Utf8ToUtf16(bytes.substr(3));
  }
  if (encoding) *encoding = kEncAnsi;
  return FromCodePage(bytes, codePage);
}

std::string EncodeText(std::u16string_view text, int encoding, UINT codePage) {
  if (encoding == kEncUtf16) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  }
  if (encoding == kEncUtf8Bom) return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
  return ToCodePage(text, codePage);
}

std::u16string NormalizeWindowsPath(std::u16string_view path) {
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) return {};  // UNC and device paths
  std::u16string cur;
  {
    std::lock_guard lock(MachineMutex());
    cur = g_currentDir;
  }
  char16_t drive;
  std::u16string_view rest;
  std::u16string joined;
  if (path.size() >= 2 && IsAsciiAlpha(path[0]) && path[1] == u':') {
    drive = ToUpper(path[0]);
    rest = path.substr(2);
    if (!rest.empty() && !IsSep(rest[0]) && ToUpper(cur[0]) == drive) {
      joined = cur + u"\\" + std::u16string(rest);
      rest = std::u16string_view(joined).substr(2);
    }
  } else if (!path.empty() && IsSep(path[0])) {
    drive = ToUpper(cur[0]);
    rest = path;
  } else {
    drive = ToUpper(cur[0]);
    joined = cur + u"\\" + std::u16string(path);
    rest = std::u16string_view(joined).substr(2);
  }
  std::vector<std::u16string_view> parts;
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    const std::u16string_view c = rest.substr(i, j - i);
    if (c == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != u".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::u16string out{drive, u':', u'\\'};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += u'\\';
    out += parts[k];
  }
  return out;
}

bool MapPath(std::u16string_view windowsPath, fs::path& hostPath) {
  std::u16string norm = NormalizeWindowsPath(windowsPath);
  if (norm.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  norm = RedirectedPath(std::move(norm));
  const MachineState& m = Machine();
  const auto drive = m.drives.find(norm[0]);
  // Each level is looked for in the descriptor of the one above, reached
  // from the host's "/": what is found is what that folder holds, wherever
  // a name of several levels would lead by now.
  int at = drive == m.drives.end() ? -1 : OpenHostFolder(drive->second);
  // A level the process lacked the means to open maps to nothing: that
  // want (errno, and its Windows error), never a path not found.
  const auto wanting = [](int error) {
    SetLastError(ErrnoToWin32(error));
    errno = error;
    return false;
  };
  if (at < 0 && drive != m.drives.end() && IsOwnWant(errno)) return wanting(errno);
  if (at < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  fs::path p = drive->second;
  std::size_t i = 3;
  while (i < norm.size()) {
    std::size_t j = norm.find(u'\\', i);
    if (j == std::u16string::npos) j = norm.size();
    const std::u16string comp = norm.substr(i, j - i);
    std::string hostName;
    // A name no host name spells (a lone surrogate) would be made the
    // host name of another Windows name.
    if (!ValidComponent(comp) || !HostNameOf(comp, hostName)) {
      if (at >= 0) ::close(at);
      SetLastError(123);  // ERROR_INVALID_NAME
      return false;
    }
    if (at >= 0) {
      bool ambiguous = false;
      int unread = 0;
      const std::optional<std::string> found = FindEntryNoCase(at, comp, ambiguous, &unread);
      if (IsOwnWant(unread)) {
        ::close(at);
        return wanting(unread);
      }
      if (ambiguous) {
        // Several entries that differ only in case, none spelled so: on
        // Windows they would be one, and choosing one would let whoever
        // adds an entry choose where the name leads.
        ::close(at);
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
      }
      p /= found ? *found : hostName;
      // The level below is entered only where a level follows; one that
      // is not there, or is no folder, has no entries to look for.
      const int next = found && j < norm.size() ? OpenLevel(at, *found, O_RDONLY | O_DIRECTORY) : -1;
      ::close(at);
      at = next;
    } else {
      p /= hostName;
    }
    i = j + 1;
  }
  if (at >= 0) ::close(at);
  hostPath = p;
  return true;
}

std::u16string HostToWindowsPath(const fs::path& hostPath) {
  // Both reached from the host's "/" one level at a time (CanonicalFromTop).
  const fs::path abs = CanonicalFromTop(hostPath);
  if (abs.empty()) return {};
  const MachineState& m = Machine();
  for (const auto& [letter, base] : m.drives) {
    const fs::path b = CanonicalFromTop(base);
    if (b.empty()) continue;
    auto rel = abs.lexically_relative(b);
    if (rel.empty() || *rel.begin() == "..") continue;
    std::u16string out{letter, u':', u'\\'};
    bool first = true;
    for (const auto& part : rel) {
      if (part == ".") continue;
      if (!first) out += u'\\';
      out += Utf8ToUtf16(part.string());
      first = false;
    }
    return out;
  }
  return {};
}

std::u16string RealToWindowsPath(const fs::path& real, const std::function<bool(char16_t)>& taken) {
  std::map<char16_t, fs::path> drives;
  {
    std::lock_guard lock(MachineMutex());
    drives = Machine().drives;
  }
  const auto windows = [](char16_t letter, const fs::path& below) {
    std::u16string out{letter, u':', u'\\'};
    for (const auto& part : below)
      if (!part.empty() && part != ".") out += (out.size() > 3 ? u"\\" : u"") + Utf8ToUtf16(part.string());
    return out;
  };
  // By the names machine.ini gives: the deepest folder that holds it.
  const fs::path p = real.lexically_normal();
  char16_t best = 0;
  fs::path bestBelow;
  std::ptrdiff_t depth = -1;
  for (const auto& [letter, named] : drives) {
    const fs::path folder = DriveFolderOf(named);
    fs::path below;
    const std::ptrdiff_t levels = std::distance(folder.begin(), folder.end());
    if (Above(folder, p, below) && levels > depth) {
      best = letter;
      bestBelow = below;
      depth = levels;
    }
  }
  if (best) return windows(best, bestBelow);
  // Through the links a drive's name passes, where the caller takes its way.
  for (const auto& [letter, named] : drives) {
    const fs::path folder = CanonicalFromTop(named);
    fs::path below;
    if (!folder.empty() && Above(DriveFolderOf(folder), p, below) && taken(letter)) return windows(letter, below);
  }
  return {};
}

namespace {
std::recursive_mutex& RootLockMutex() {
  static std::recursive_mutex m;
  return m;
}
int g_rootLockDepth = 0;
int g_rootLockFd = -1;
int g_rootLockErrno = 0;

// The temporary files a process makes (a file written whole, then renamed
// over its target) are named in a record of its own below the root,
// "kernel/temporaries/<pid>", on which it holds a shared flock while it
// lives: a process killed before it renamed or removed a temporary leaves
// the record unlocked, and whoever next takes the root's lock removes what
// it names.
struct TemporaryRecord {
  fs::path file;  // empty: none open
  int fd = -1;
  std::set<std::string> noted;
};
TemporaryRecord g_record;  // guarded by MachineMutex()

fs::path TemporariesFolder(const fs::path& root) { return root / "kernel" / "temporaries"; }

// The folder of `tmp`, reached from the host's "/" a level at a time,
// where `tmp` names a temporary below `root` (its canonical path): a
// temporary's name in a folder of the root. A record names absolute
// paths, so one copied with its root, or one written by hand, could
// otherwise name any file of the host. -1 where it names none.
int TemporaryFolderBelow(const fs::path& tmp, const fs::path& root) {
  if (!tmp.is_absolute() || !ParseTemporaryName(tmp.filename().string())) return -1;
  const int dir = OpenHostFolder(tmp.parent_path());
  if (dir < 0) return -1;
  const auto rel = RealPathOf(dir).lexically_relative(root);
  if (!rel.empty() && *rel.begin() != "..") return dir;
  ::close(dir);
  return -1;
}

// Whether `fd` is still the file at `path`: a cleaner may have removed the
// record between its opening and its lock.
bool StillThere(int fd, const fs::path& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// This process's record in `root`, opened and locked for the process's life.
int OpenRecord(const fs::path& file) {
  // Closed to other accounts: none can hold a record locked, add one or
  // read what a process made.
  const fs::path folder = file.parent_path();
  if (!detail::MakeOwnFolder(folder.parent_path().c_str()) || !detail::MakeOwnFolder(folder.c_str())) return -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = detail::OpenOwnRecord(file.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return -1;
    int locked;
    while ((locked = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    if (locked == 0 && StillThere(fd, file)) return fd;
    ::close(fd);
    if (locked != 0) return -1;
  }
  return -1;
}

// Removes the temporaries named by the records of processes that are
// gone, and their records. A record still locked is a live process's: its
// temporaries stay. Only temporaries' names below this root are removed,
// each while the entry there is still the one made. A folder that cannot
// be read is left for the next clean-up, without an exception.
void RemoveEndedTemporaries(const fs::path& root) {
  std::error_code ec;
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return;
  const detail::Fd records(OpenRecordsFolder(root, "temporaries"));
  DIR* const listed = records.get() < 0 ? nullptr : OpenFolderStream(records.get());
  if (!listed) return;
  const struct Listed {
    DIR* d;
    ~Listed() { ::closedir(d); }
  } closing{listed};
  // A reading that fails part way ends the clean-up there: the records not
  // read stay for the next one, which nothing here needs to be told.
  while (const dirent* e = ::readdir(listed)) {
    const std::string pid = e->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string text;
    const int fd = TakeEndedRecord(records.get(), pid, text);
    if (fd < 0) continue;
    // Its lines: "<device> <inode> <handle> <path>", a temporary as it was
    // made; "folder <path>" or "file <path>", one about to be made. A line
    // of another shape names nothing this process made.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    std::set<fs::path> identified;  // the paths a line names with an identity
    for (const std::string& line : lines) {
      TemporaryIdentity made;
      char handle[2 * MAX_HANDLE_SZ + 16] = {};
      int used = 0;
      if (std::sscanf(line.c_str(), "%llu %llu %271s %n", &made.dev, &made.ino, handle, &used) != 3 || used <= 0)
        continue;
      made.handle = handle;
      const fs::path tmp = line.substr(static_cast<std::size_t>(used));
      identified.insert(tmp);
      if (const int dir = TemporaryFolderBelow(tmp, realRoot); dir >= 0) {
        RemoveTemporaryMadeIn(dir, tmp.filename().string(), made);
        ::close(dir);
      }
    }
    // One noted before it was made, which a run killed before it noted
    // what it made leaves: only this account's, a folder empty and closed
    // to every other, a file of one name.
    for (const std::string& line : lines) {
      const bool folder = line.rfind(kFolderToMake, 0) == 0;
      if (!folder && line.rfind(kFileToMake, 0) != 0) continue;
      const fs::path tmp = line.substr((folder ? kFolderToMake : kFileToMake).size());
      if (identified.count(tmp)) continue;
      const int dir = TemporaryFolderBelow(tmp, realRoot);
      if (dir < 0) continue;
      const std::string name = tmp.filename().string();
      struct stat st {};
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == ::geteuid()) {
        if (folder && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0) ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        if (!folder && S_ISREG(st.st_mode) && st.st_nlink == 1) ::unlinkat(dir, name.c_str(), 0);
      }
      ::close(dir);
    }
    ::unlinkat(records.get(), pid.c_str(), 0);
    ::close(fd);
  }
}
}  // namespace

bool WriteWhole(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool OwnAndClosed(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && WhoElseMayWrite(fd).empty();
}

int OpenRecordsFolder(const fs::path& root, const char* name, bool* untrusted) {
  if (untrusted) *untrusted = false;
  const auto refused = [untrusted] {
    if (untrusted) *untrusted = true;
    errno = EACCES;
    return -1;
  };
  const detail::Fd kernel(::open((root / "kernel").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (kernel.get() < 0) return -1;
  if (!OwnAndClosed(kernel.get())) return refused();
  detail::Fd records(::openat(kernel.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (records.get() < 0) return -1;
  if (!OwnAndClosed(records.get())) return refused();
  return records.release();
}

int TakeEndedRecord(int dir, const std::string& name, std::string& text) {
  struct stat st {}, at {};
  // A record is a regular file. Anything else at its name (a link, a FIFO,
  // a socket, a folder another account put there while the folder was
  // open) names nothing this process made and goes, through the folder
  // held, which no other account may change by now: never followed nor
  // opened, a folder only while it is empty (unlinkat fails on one that
  // holds an entry, which stays).
  if (::fstatat(dir, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(at.st_mode)) {
    ::unlinkat(dir, name.c_str(), S_ISDIR(at.st_mode) ? AT_REMOVEDIR : 0);
    return -1;
  }
  // Never waited on: a FIFO put at the name since is opened without a writer.
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !OwnAndClosed(fd)) {
    // Not a record of this account's that only it may write: it names
    // nothing this process made, and goes (through the folder held).
    if (::fstatat(dir, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_dev == st.st_dev &&
        at.st_ino == st.st_ino)
      ::unlinkat(dir, name.c_str(), 0);
    ::close(fd);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstatat(dir, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 ||
      at.st_dev != st.st_dev || at.st_ino != st.st_ino) {
    ::close(fd);
    return -1;
  }
  ReadWhole(fd, text);  // a record cut short by a failed read names less, never more
  return fd;
}

std::map<char16_t, fs::path> DrivesOfRoot(const fs::path& root) {
  std::string bytes;
  if (!ReadHostFile(root / "machine.ini", bytes)) return {};
  int unread = 0;
  return DrivesOf(root, detail::IniDocument(DecodeText(bytes, CP_UTF8)), unread);
}

namespace {
constexpr std::string_view kTemporaryMark = ".tmp~";
constexpr std::size_t kDrawnDigits = 16;
}  // namespace

std::string DrawnDigits() {
  std::uint64_t drawn = 0;
  for (std::size_t got = 0; got < sizeof drawn;) {
    const ssize_t n = ::getrandom(reinterpret_cast<char*>(&drawn) + got, sizeof drawn - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) return {};  // no name another account cannot foresee: none
  }
  char digits[kDrawnDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(drawn));
  return digits;
}

std::string DrawTemporaryName(const std::string& name) {
  const std::string digits = DrawnDigits();
  if (digits.empty()) return {};
  const std::string ending = std::string(kTemporaryMark) + digits;
  // Beside the target in its folder is all a rename needs: a name the
  // host takes (NAME_MAX) keeps the target's name only while it fits.
  return name.size() + ending.size() <= NAME_MAX ? name + ending : ending;
}

std::optional<TemporaryName> ParseTemporaryName(std::string_view name) {
  if (name.size() < kTemporaryMark.size() + kDrawnDigits) return std::nullopt;
  const std::size_t at = name.size() - kTemporaryMark.size() - kDrawnDigits;
  const std::string_view drawn = name.substr(at + kTemporaryMark.size());
  if (name.substr(at, kTemporaryMark.size()) != kTemporaryMark ||
      drawn.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return std::nullopt;
  return TemporaryName{std::string(name.substr(0, at)), std::string(drawn)};
}

bool IdentityOf(int dir, const char* name, TemporaryIdentity& out) {
  const int empty = *name ? 0 : AT_EMPTY_PATH;
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW | empty) != 0) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  // The file system's handle of it, never of a link's target, which
  // holds the inode's generation where the file system keeps one.
  alignas(struct file_handle) unsigned char buf[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
  auto* handle = reinterpret_cast<struct file_handle*>(buf);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  out.handle = "-";
  if (::name_to_handle_at(dir, name, handle, &mount, empty) == 0) {
    char hex[3];
    out.handle = std::to_string(handle->handle_type) + ":";
    for (unsigned k = 0; k < handle->handle_bytes; ++k) {
      std::snprintf(hex, sizeof hex, "%02x", buf[offsetof(struct file_handle, f_handle) + k]);
      out.handle += hex;
    }
  }
  return true;
}

bool RemoveTemporaryMadeIn(int dir, const std::string& name, const TemporaryIdentity& made) {
  TemporaryIdentity now;
  struct stat st {};
  if (!IdentityOf(dir, name.c_str(), now) || !(now == made) ||
      ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  // A folder goes only while it is empty: one made under a name of its
  // own holds nothing until it is renamed into place.
  return ::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

bool RemoveTemporaryMade(const fs::path& tmp, const TemporaryIdentity& made) {
  // Its folder reached from the host's "/" a level at a time, and the
  // entry looked at and removed in it.
  const int dir = OpenHostFolder(tmp.parent_path());
  if (dir < 0) return false;
  const bool removed = RemoveTemporaryMadeIn(dir, tmp.filename().string(), made);
  const int error = errno;
  ::close(dir);
  errno = error;
  return removed;
}

int CreateTemporaryFile(const fs::path& target, fs::path& tmp, int flags, mode_t mode, bool counted) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = DrawTemporaryName(target.filename().string());
    if (name.empty()) return -1;
    tmp = target.parent_path() / name;
    NoteTemporaryToMake(tmp, false);
    const int fd = MakeNewFile(tmp, flags, mode, counted && attempt == 0);
    if (fd >= 0) {
      NoteTemporary(tmp, fd);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int CreateTemporaryFileIn(int dir, const fs::path& folder, const std::string& name, std::string& tmp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = DrawTemporaryName(name);
    if (tmp.empty()) return -1;
    NoteTemporaryToMake(folder / tmp, false);
    const int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      NoteTemporary(folder / tmp, fd);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int MakeTemporaryFolder(int dir, const fs::path& target, std::string& tmp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = DrawTemporaryName(target.filename().string());
    if (tmp.empty()) return -1;
    NoteTemporaryToMake(target.parent_path() / tmp, true);
    if (::mkdirat(dir, tmp.c_str(), 0700) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

fs::path RealPathOf(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

DIR* OpenFolderStream(int fd) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return nullptr;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    const int error = errno;
    ::close(copy);
    errno = error;
  }
  return d;
}

int OpenFolderOf(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void GiveMade(int dir, int fd, mode_t mode) {
  struct stat st {}, folder {};
  if (::fstat(fd, &st) != 0) return;
  if ((st.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
  // Only a privileged process can give an entry away; a file with another
  // name by now is not given (whatever that name is).
  if (::geteuid() != 0 || (S_ISREG(st.st_mode) && st.st_nlink != 1)) return;
  if (::fstat(dir, &folder) == 0 && folder.st_uid != ::geteuid())
    (void)::fchown(fd, folder.st_uid, folder.st_gid);
}

int MakeNewFile(const fs::path& p, int flags, mode_t mode, bool counted) {
  const int dir = OpenFolderOf(p);
  if (dir < 0) return -1;
  const std::string name = p.filename().string();
  int fd = -1;
  if (!(counted && faults::Fails(faults::Kind::kCreate, p))) {
    fd = ::openat(dir, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) GiveMade(dir, fd, mode);
  }
  const int error = errno;
  ::close(dir);
  errno = error;
  return fd;
}

int MakeFolder(const fs::path& p, mode_t mode) {
  const int dir = OpenFolderOf(p);
  if (dir < 0) return -1;
  const std::string name = p.filename().string();
  const int result = ::mkdirat(dir, name.c_str(), mode);
  const int error = errno;
  if (result == 0) {
    // The folder just made, never a link or a folder of someone else's
    // put at its name since.
    const int made = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (made >= 0 && ::fstat(made, &st) == 0 && st.st_uid == ::geteuid()) GiveMade(dir, made, mode);
    if (made >= 0) ::close(made);
  }
  ::close(dir);
  errno = error;
  return result;
}

int MakeFolderWhole(const fs::path& p, mode_t mode) {
  const int dir = OpenFolderOf(p);
  if (dir < 0) return -1;
  const std::string name = p.filename().string();
  std::string tmp;
  int result = MakeTemporaryFolder(dir, p, tmp);
  int error = errno;
  if (result == 0) {
    const int made = ::openat(dir, tmp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    const bool ours = made >= 0 && ::fstat(made, &st) == 0 && st.st_uid == ::geteuid();
    if (ours) NoteTemporary(p.parent_path() / tmp, made);
    if (ours) GiveMade(dir, made, mode);
    result = ours ? ::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) : -1;
    error = ours ? errno : EACCES;
    // One not renamed is taken away while it is still the one made.
    struct stat now {};
    if (result != 0 && ours && ::fstatat(dir, tmp.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      ::unlinkat(dir, tmp.c_str(), AT_REMOVEDIR);
    if (made >= 0) ::close(made);
  }
  ::close(dir);
  errno = error;
  return result;
}

namespace {
// Writes the line `line` in this process's record, once. The caller holds
// MachineMutex().
void NoteLine(const std::string& line) {
  if (line.find('\n') != std::string::npos) return;  // no line can name it
  const fs::path file = TemporariesFolder(g_state ? g_state->root : ChooseRoot()) / std::to_string(::getpid());
  if (file != g_record.file) {
    if (g_record.fd >= 0) ::close(g_record.fd);
    g_record = TemporaryRecord();
    g_record.file = file;
    g_record.fd = OpenRecord(file);
  }
  if (g_record.fd < 0 || !g_record.noted.insert(line).second) return;
  const std::string text = line + '\n';
  if (::write(g_record.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) g_record.noted.erase(line);
}
}  // namespace

void NoteTemporary(const fs::path& tmp, int fd) {
  std::lock_guard lock(MachineMutex());
  TemporaryIdentity made;
  if (!IdentityOf(fd, "", made)) return;
  std::error_code ec;
  const std::string path = fs::absolute(HostPathOfReached(tmp), ec).lexically_normal().string();
  if (!ec) NoteLine(std::to_string(made.dev) + ' ' + std::to_string(made.ino) + ' ' + made.handle + ' ' + path);
}

void NoteTemporaryToMake(const fs::path& tmp, bool folder) {
  std::lock_guard lock(MachineMutex());
  std::error_code ec;
  const std::string path = fs::absolute(HostPathOfReached(tmp), ec).lexically_normal().string();
  if (!ec) NoteLine(std::string(folder ? kFolderToMake : kFileToMake) + path);
}

MachineRootLock::MachineRootLock(const fs::path& root) {
  // Held from here to the destructor; a step that throws before the end
  // leaves neither the mutex, the depth nor the lock file taken.
  std::unique_lock held(RootLockMutex());
  if (g_rootLockDepth == 0) {
    std::error_code ec;
    faults::MakeDirs(root, ec);
    const int fd = LockHostFile(root / "machine.lock");
    g_rootLockErrno = fd < 0 ? errno : 0;
    if (fd >= 0) {
      try {
        RemoveEndedTemporaries(root);
        RemoveEndedHeldFolders(root);
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    g_rootLockFd = fd;
  }
  ++g_rootLockDepth;
  held.release();
}

MachineRootLock::MachineRootLock() : MachineRootLock(GetMachineRoot()) {}

MachineRootLock::~MachineRootLock() {
  if (--g_rootLockDepth == 0 && g_rootLockFd >= 0) {
    ::close(g_rootLockFd);  // releases the flock
    g_rootLockFd = -1;
  }
  RootLockMutex().unlock();
}

bool MachineRootLock::HeldByProcess() { return g_rootLockFd >= 0; }

std::string MachineRootLock::WhyNotHeldByProcess() {
  return g_rootLockFd >= 0 ? std::string() : std::string("machine.lock cannot be locked (") +
                                                 std::strerror(g_rootLockErrno) + ")";
}

namespace {

// The file whose lock lets one process at a time replace a lock file of
// its folder: the stand-in's own, never of an older root, so that no other
// account has ever held it open.
constexpr char kRenewLock[] = "renew.lock";

// Replaces the lock file `p`, this process's account's and open to other
// accounts as `old` (its identity and mode) shows, by a fresh file closed
// to them, renamed over it. Only the file seen is replaced, never one
// another process put at the name since (which may be locked by now): the
// name is looked at again under the lock of kRenewLock. The fresh file is
// made first, as a noted temporary (a run killed before the rename leaves
// none), since its making takes the machine's mutex, which is never taken
// while that lock is held. True when the name holds a file to open again
// (this call's or another process's); else false, errno set.
bool RenewLockFile(const fs::path& p, const struct stat& old) {
  const int dir = OpenFolderOf(p);
  if (dir < 0) return false;
  const std::string name = p.filename().string();
  std::string tmp;
  const int fresh = CreateTemporaryFileIn(dir, p.parent_path(), name, tmp);
  bool ok = fresh >= 0, renamed = false;
  if (fresh >= 0) {
    detail::KeepOwn(fresh, detail::kOwnFileMode, true);
    ::close(fresh);
  }
  bool made = false;
  const int serial = ok ? detail::OpenOrMake(dir, kRenewLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                             detail::kOwnFileMode, made)
                        : -1;
  struct stat st {};
  if (serial >= 0) {
    detail::KeepOwn(serial, detail::kOwnFileMode, made);
    ok = ::fstat(serial, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    if (!ok) errno = EACCES;
    while (ok && ::flock(serial, LOCK_EX) != 0)
      if (errno != EINTR) ok = false;
  } else {
    ok = false;
  }
  struct stat now {};
  if (ok && ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == old.st_dev &&
      now.st_ino == old.st_ino && (now.st_mode & 077) != 0) {
    renamed = ::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0;
    ok = renamed;
  }
  const int error = errno;
  if (fresh >= 0 && !renamed) ::unlinkat(dir, tmp.c_str(), 0);
  if (serial >= 0) ::close(serial);  // releases the flock
  ::close(dir);
  errno = error;
  return ok;
}

}  // namespace

int OpenLockFile(const fs::path& p, int flags) {
  // flock needs only a descriptor, which a read-only file gives as well. A
  // link at the name is not a lock file of this machine (it would lock, or
  // make, a file elsewhere): it cannot be opened, as a folder there cannot.
  // Closed to other accounts, whose lock would hold up every run.
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool made = false;
    const int fd = detail::OpenOrMake(AT_FDCWD, p.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, detail::kOwnFileMode, made);
    if (fd < 0) return -1;
    struct stat st {};
    const bool older = !made && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       (st.st_mode & 077) != 0;
    if (!older) {
      detail::KeepOwn(fd, detail::kOwnFileMode, made);
      return fd;
    }
    // Never locked: another account may hold it through a descriptor it
    // opened while it could.
    ::close(fd);
    if (!RenewLockFile(p, st)) return -1;
  }
  errno = EAGAIN;
  return -1;
}

int LockHostFile(const fs::path& p, int flags) {
  const int fd = OpenLockFile(p, flags);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}

bool WriteMachineFile(const fs::path& path, std::string_view data) { return WriteHostFileAtomic(path, data); }

namespace {
// Reads the stand-in's own file `from` as its copy into the machine takes
// it: from where no other account may change it (OpenClosedHostFile), or
// not at all, `why` naming the level and errno EACCES.
bool ReadClosedSource(const fs::path& from, std::string& data, struct stat& st, std::string* why) {
  std::string refused;
  const detail::Fd fd(OpenClosedHostFile(from.string(), refused));
  if (fd.get() < 0) {
    if (why) *why = refused;
    errno = EACCES;
    return false;
  }
  if (::fstat(fd.get(), &st) == 0 && detail::ReadWhole(fd.get(), data)) return true;
  if (why) *why = from.string() + " cannot be read (" + std::strerror(errno) + ")";
  return false;
}
}  // namespace

bool CopyMachineFile(const fs::path& from, const fs::path& to, std::string* why) {
  std::string data;
  struct stat st {};
  if (!ReadClosedSource(from, data, st, why)) return false;
  return WriteHostFileAtomic(to, data, CopyMode(st.st_mode));
}

bool CopyMachineFileIn(const fs::path& from, int dir, const std::string& name, std::string* why) {
  std::string data;
  struct stat st {};
  if (!ReadClosedSource(from, data, st, why)) return false;
  return WriteFileWholeIn(dir, name, data, KindOfName(name));
}

std::string MachineRootProblem() {
  std::lock_guard lock(MachineMutex());
  return Machine().layoutProblem;
}

std::string MachineRootRefusal() {
  std::lock_guard lock(MachineMutex());
  return Machine().refusal;
}

namespace {
// The position of the first byte of `v` that does not begin a whole UTF-8
// sequence (a stray or cut sequence, an overlong form, a surrogate, a code
// point above U+10FFFF); v.size() when there is none.
std::size_t FirstNotUtf8(std::string_view v) {
  for (std::size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return i;
    }
    if (i + n >= v.size()) return i;  // cut at the end
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(v[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += n + 1;
  }
  return v.size();
}
}  // namespace

std::string ProfileValueProblem(std::string_view value) {
  // What the profile's reader would not give back: it ends a line at CR or
  // LF, trims blanks and tabs around a value, removes a pair of quotes
  // around it, and reads the file as UTF-8; a host path ends at NUL.
  for (char c : value) {
    if (c == '\r') return "it holds a carriage return (CR), which would end its line of machine.ini";
    if (c == '\n') return "it holds a line feed (LF), which would end its line of machine.ini";
    if (c == '\0') return "it holds a NUL character, which would end it";
  }
  const auto blank = [](char c) { return c == ' ' ? "a blank" : c == '\t' ? "a tab" : nullptr; };
  if (!value.empty() && blank(value.front()))
    return std::string("it starts with ") + blank(value.front()) + ", which machine.ini drops from a value";
  if (!value.empty() && blank(value.back()))
    return std::string("it ends with ") + blank(value.back()) + ", which machine.ini drops from a value";
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return std::string("it is enclosed in ") + (value.front() == '"' ? "double" : "single") +
           " quotes, which machine.ini removes from a value";
  const std::string back = Utf16ToUtf8(Utf8ToUtf16(value));
  if (back != value) {
    std::size_t at = FirstNotUtf8(value);
    if (at == value.size()) {  // not a UTF-8 fault: the first byte not given back
      at = 0;
      while (at + 1 < value.size() && at < back.size() && back[at] == value[at]) ++at;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(value[at]));
    return std::string("it holds a byte that is not UTF-8 (") + hex + "), and machine.ini is UTF-8";
  }
  return {};
}

// Per-thread file-system redirection switch of a 32-bit program on a
// 64-bit system.
bool& FsRedirectionDisabled() { return t_fsRedirectionDisabled; }

}  // namespace win32

using win32::MachineMutex;

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string cur;
  {
    std::lock_guard lock(MachineMutex());
    cur = win32::g_currentDir;
  }
  if (!lpBuffer || nBufferLength <= cur.size()) return static_cast<DWORD>(cur.size() + 1);
  std::copy(cur.begin(), cur.end(), lpBuffer);
  lpBuffer[cur.size()] = 0;
  return static_cast<DWORD>(cur.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  const std::u16string norm = win32::NormalizeWindowsPath(lpPathName ? lpPathName : u"");
  std::filesystem::path host;
  std::error_code ec;
  if (norm.empty() || !win32::MapPath(norm, host) ||
      !std::filesystem::is_directory(win32::ReachedPath(host).Path(), ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard lock(MachineMutex());
  win32::g_currentDir = norm;
  return TRUE;
}
