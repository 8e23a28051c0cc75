#include "win32core/faults.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine_internal.h"
#include "win32core/machine.h"
#include "win32core/walk.h"
#include "win32core/wholefile.h"

namespace fs = std::filesystem;

namespace win32::faults {

bool g_on = false;

namespace {

long g_failAt = 0;
std::string g_file;
std::vector<std::string> g_roots;  // the machine root as given and as the host resolves it
int g_fd = -1;                     // the count file, made or joined by Configure
std::string g_problem;             // why it could not be: told at the first write counted
std::string g_made;                // "<device>:<inode>:<secret>:<FILE>" of the count file open as g_fd

// The attribute of the count file a run made that tells it as that run's:
// the digest of a secret drawn when the file was made, which only the
// run's own hand-overs carry. An earlier run's file shows its digest to
// anyone who may read it, and never the secret.
constexpr const char* kMarkAttr = "user.vornex.count";

thread_local int t_whole = 0;      // depth of Whole objects on this thread
thread_local bool t_armed = false;  // the outermost Whole is the write to fail

// The target as the count file shows it: relative to the machine root, and
// without the number drawn for a temporary's name (<name>.tmp), so that two
// runs show the same lines.
std::string Label(const fs::path& target) {
  std::error_code ec;
  std::string s = fs::absolute(HostPathOfReached(target), ec).lexically_normal().string();
  for (const std::string& root : g_roots) {
    if (s == root) return ".";
    if (s.size() > root.size() && s.compare(0, root.size(), root) == 0 && s[root.size()] == '/') {
      s.erase(0, root.size() + 1);
      break;
    }
  }
  const std::size_t slash = s.rfind('/') + 1;  // npos + 1: no folder
  if (const auto tmp = ParseTemporaryName(std::string_view(s).substr(slash)))
    s = s.substr(0, slash) + tmp->target + ".tmp";
  return s;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kData: return "data";
    case Kind::kCreate: return "create";
    case Kind::kRename: return "rename";
    case Kind::kFolder: return "folder";
    case Kind::kRegistry: return "registry";
  }
  return "?";
}

// The SHA-256 digest of `text`, in hex; empty where the library gives none.
std::string Digest(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  std::string out;
  char hex[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// A secret of 128 drawn bits, in hex; empty when none can be drawn.
std::string DrawSecret() {
  unsigned char bytes[16];
  for (std::size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  char hex[3];
  for (const unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

// The count file a program this run started is handed: the descriptor its
// starter kept open in it, the identity (device and inode) of the file
// made, and the run's secret, as kMadeEnv gives them.
struct Handed {
  int fd = -1;
  std::string made;    // "<device>:<inode>"
  std::string secret;  // whose digest the file made is marked with (kMarkAttr)
};

// Why the count file cannot be this run's own, or empty when it is, open
// as `fd`. Its folder is reached from / through no link, each level above
// it one that no other account may change (this account's or root's,
// written by no other, unless the sticky bit keeps each entry its maker's),
// and the folder itself this account's, written by no other account. There
// the file is made new (0600, O_EXCL, never through a link): an entry at
// its name is never appended to, whoever made it. The one exception is the
// file a process of this run made, which the programs it starts join
// through the descriptor they are handed (`handed`, from kMadeEnv), never
// through a name: it must be open for appending to a file of this
// account's alone, of one name, that file, and the file at the name, and
// the file must carry the mark of the run's secret handed with it (the
// secret's digest, kMarkAttr, set as the file was made new): a descriptor
// the caller opened of an earlier run's file, whatever else it names, has
// no secret whose digest that file carries. `secret` gets the run's
// secret: drawn for a file made, else the one handed.
std::string OpenCountFile(int& fd, const Handed* handed, std::string& secret) {
  fd = -1;
  secret.clear();
  const fs::path file = g_file;
  // Each level root's or this account's, and closed to every other
  // account but a sticky one; no link followed.
  WalkRules rules;
  rules.level = [](int at, const std::string&) {
    struct stat st {};
    const bool closed = ::fstat(at, &st) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
                        ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
    return closed ? std::string() : std::string("open");
  };
  const int slash = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const Walked walked = Walk(slash, "/", HostLevels(file.parent_path().string()), rules);
  if (slash >= 0) ::close(slash);
  const int dir = walked.fd;
  struct stat folder {};
  if (!walked.why.empty() || (!walked.error && ::fstat(dir, &folder) != 0)) {
    if (dir >= 0) ::close(dir);
    return "its folder, or one above it, may be changed by another account";
  }
  if (walked.error) {
    if (dir >= 0) ::close(dir);
    return std::string("its folder cannot be opened without following a link (") + std::strerror(walked.error) + ")";
  }
  if (folder.st_uid != ::geteuid() || (folder.st_mode & 022) != 0) {
    ::close(dir);
    return "its folder is not this account's own, closed to every other account";
  }
  const std::string name = file.filename().string();
  if (!handed) {
    fd = ::openat(dir, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = errno;
    if (fd >= 0) {
      secret = DrawSecret();
      const std::string mark = Digest(secret);
      if (!secret.empty() && !mark.empty() && ::fsetxattr(fd, kMarkAttr, mark.data(), mark.size(), XATTR_CREATE) == 0) {
        ::close(dir);
        return {};
      }
      // A file that cannot be told as this run's is no count file: the
      // one just made goes (the folder is this account's alone).
      error = secret.empty() ? EAGAIN : errno;
      ::close(fd);
      fd = -1;
      ::unlinkat(dir, name.c_str(), 0);
      ::close(dir);
      secret.clear();
      return std::string("it cannot be marked as this run's (") + std::strerror(error) + ")";
    }
    ::close(dir);
    if (error == EEXIST) return "an entry is at its name: a count file is only made new, never appended to";
    return std::string("it cannot be made (") + std::strerror(error) + ")";
  }
  const auto identity = [](const struct stat& st) { return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino); };
  struct stat st {}, there {};
  const int flags = ::fcntl(handed->fd, F_GETFL);
  const bool named = ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(dir);
  char mark[65] = {};
  const ssize_t marked = flags < 0 ? -1 : ::fgetxattr(handed->fd, kMarkAttr, mark, sizeof mark - 1);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR || !(flags & O_APPEND) || ::fstat(handed->fd, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || st.st_nlink != 1 ||
      identity(st) != handed->made || !named || identity(there) != handed->made || handed->secret.empty() ||
      marked <= 0 || std::string(mark, static_cast<std::size_t>(marked)) != Digest(handed->secret))
    return "it is not the count file this run made";
  fd = handed->fd;
  secret = handed->secret;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // handed on only where a start hands it
  return {};
}

// The number of lines of the count file open as `fd`, each of which must be
// a count line of its number ("<number> TAB ..."): -1 when one is not, as
// in a file that is no count file.
long CountLines(int fd) {
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  if (!text.empty() && text.back() != '\n') return -1;
  long lines = 0;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    const std::string number = std::to_string(++lines) + '\t';
    if (text.compare(at, number.size(), number) != 0) return -1;
  }
  return lines;
}

// Appends the write's line to the count file; true when it is the write to
// fail. A count that cannot be kept ends the process: a sweep that lost
// its count would test nothing. The file is the one Configure made or
// joined, opened again through its descriptor (never its name) for a lock
// of this write's own, so that two threads count one after another too.
bool Append(Kind kind, const fs::path& target) {
  const int saved = errno;
  if (!g_problem.empty()) {
    std::fprintf(stderr, "%s: the count file %s cannot be used: %s\n", kEnv, g_file.c_str(), g_problem.c_str());
    std::abort();
  }
  const int fd = ::open(("/proc/self/fd/" + std::to_string(g_fd)).c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "%s: the count file %s cannot be locked (%s)\n", kEnv, g_file.c_str(), std::strerror(errno));
      std::abort();
    }
  }
  if (fd < 0) {
    std::fprintf(stderr, "%s: the count file %s cannot be opened again (%s)\n", kEnv, g_file.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  const long lines = CountLines(fd);
  if (lines < 0) {
    std::fprintf(stderr, "%s: %s is no count file: a line of it is not the count's\n", kEnv, g_file.c_str());
    std::abort();
  }
  const long number = lines + 1;
  const bool fail = number == g_failAt;
  const std::string line = std::to_string(number) + '\t' + KindName(kind) + '\t' + program_invocation_short_name +
                           '\t' + Label(target) + (fail ? "\tfailed\n" : "\n");
  if (!WriteWhole(fd, line.data(), line.size())) {
    std::fprintf(stderr, "%s: the count file %s cannot be written\n", kEnv, g_file.c_str());
    std::abort();
  }
  ::close(fd);  // releases the flock
  errno = fail ? ENOSPC : saved;
  return fail;
}

fs::path FdPath(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
}

const bool g_started = [] {
  if (const char* s = std::getenv(kEnv); s && *s && !Configure(s))
    std::fprintf(stderr, "%s=%s: not understood (N:FILE), writes are not counted\n", kEnv, s);
  return true;
}();

}  // namespace

bool Configure(const std::string& setting) {
  g_on = false;
  t_armed = false;
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
  g_problem.clear();
  g_made.clear();
  if (setting.empty()) {
    ::unsetenv(kMadeEnv);
    return true;
  }
  const auto colon = setting.find(':');
  if (colon == 0 || colon == std::string::npos || colon + 1 == setting.size() ||
      !std::all_of(setting.begin(), setting.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  g_failAt = std::strtol(setting.substr(0, colon).c_str(), nullptr, 10);
  g_file = setting.substr(colon + 1);
  // Taken in the folder the process starts in, whichever it is in later.
  if (std::error_code ec; fs::path(g_file).is_relative()) g_file = (fs::current_path(ec) / g_file).string();
  g_roots.clear();
  if (const char* root = std::getenv(kMachineRootEnv); root && *root) {
    std::error_code ec;
    const fs::path given = fs::absolute(root, ec).lexically_normal();
    g_roots.push_back(given.string());
    const fs::path real = fs::weakly_canonical(given, ec);
    if (!ec && real != given) g_roots.push_back(real.string());
    for (std::string& r : g_roots)
      if (r.size() > 1 && r.back() == '/') r.pop_back();
  }
  // The count file this process's run made, where the program that
  // started this one handed it over (kMadeEnv: the descriptor kept open
  // here, the file's identity, the run's secret and the file's name); else
  // made new now. A value that names no descriptor is no hand-over: the
  // caller's environment names no file to join.
  std::optional<Handed> handed;
  if (const char* m = std::getenv(kMadeEnv); m && *m) {
    const std::string value = m;
    std::size_t at = 0;
    std::string fields[4];
    for (std::string& field : fields) {
      const std::size_t colon = value.find(':', at);
      if (colon == std::string::npos) break;
      field = value.substr(at, colon - at);
      at = colon + 1;
    }
    const auto number = [](const std::string& f) {
      return !f.empty() && f.size() < 20 && std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (value.substr(at) == g_file) {
      handed.emplace();
      if (number(fields[0]) && number(fields[1]) && number(fields[2]) && std::stol(fields[0]) <= INT_MAX) {
        handed->fd = static_cast<int>(std::stol(fields[0]));
        handed->made = fields[1] + ":" + fields[2];
        handed->secret = fields[3];
      }
    }
    ::unsetenv(kMadeEnv);
  }
  std::string secret;
  g_problem = OpenCountFile(g_fd, handed ? &*handed : nullptr, secret);
  if (g_problem.empty()) {
    struct stat st {};
    ::fstat(g_fd, &st);
    g_made = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + secret + ":" + g_file;
  }
  g_on = true;
  return true;
}

int CountFileFd() { return g_on && g_problem.empty() ? g_fd : -1; }

std::string HandedCount(int fd) { return std::to_string(fd) + ":" + g_made; }

bool Count(Kind kind, const fs::path& target) {
  if (t_whole > 0) {
    if (!t_armed || kind != Kind::kData) return false;
    t_armed = false;
    errno = ENOSPC;
    return true;
  }
  return Append(kind, target);
}

namespace detail {

ssize_t Write(int fd, const void* data, std::size_t size) {
  if (!Count(Kind::kData, FdPath(fd))) return ::write(fd, data, size);
  WriteWhole(fd, static_cast<const char*>(data), size / 2);
  errno = ENOSPC;
  return -1;
}

int Open(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) && !EntryExists(path) && Count(Kind::kCreate, path)) return -1;
  return ::open(path, flags, mode);
}

}  // namespace detail

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = Write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int Rename(const char* from, const char* to) {
  if (Fails(Kind::kRename, to)) return -1;
  return ::rename(from, to);
}

int MakeDir(const char* path, mode_t mode) {
  if (g_on && !EntryExists(path) && Count(Kind::kFolder, path)) return -1;
  return MakeFolder(path, mode);
}

int MakeDirWhole(const char* path, mode_t mode) {
  if (g_on && !EntryExists(path) && Count(Kind::kFolder, path)) return -1;
  return MakeFolderWhole(path, mode);
}

bool MakeDirs(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<fs::path> missing;
  for (fs::path p = fs::absolute(folder, ec).lexically_normal(); !ec && !p.empty(); p = p.parent_path()) {
    if (p.filename().empty()) p = p.parent_path();  // a trailing separator
    if (EntryExists(p)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); !ec && it != missing.rend(); ++it)
    if (MakeDir(it->c_str(), kNewFolderMode) != 0 && errno != EEXIST) ec.assign(errno, std::generic_category());
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  return !ec;
}

namespace {

// A temporary file a copy made: its name and its identity.
struct MadeTemporary {
  fs::path path;
  TemporaryIdentity made;
};

// Copies the bytes of `from` to `to`, a file made new with the mode of
// what `target`'s name says it is (FileKind), never one of `from`'s
// bits but its read-only attribute (no owner's write), keeping the errno of the call that failed: the library's copy reports
// every failed write, a full disk included, as an I/O error. `to` is
// created exclusively and never through a link: an entry of its name there
// (one put there after the caller looked) fails the copy with EEXIST, and
// nothing is written through it. A `cut` copy stores half of the bytes,
// then fails as a disk that fills does. `target` is the file the copy is
// for, `to` itself, or, given `temporary`, the file a temporary beside it
// replaces (made under a name drawn, CreateTemporaryFile, told in
// `temporary`); it must not be `from`: a file copied onto itself would be
// emptied. A copy that fails is no copy: the file it made is removed. A
// `flush`ed copy has reached the disk when it returns.
bool CopyBytes(const fs::path& from, const fs::path& target, MadeTemporary* temporary, bool cut, bool flush,
               std::error_code& ec) {
  fs::path to = target;
  const auto failed = [&ec, &to](int fd1, int fd2) {
    ec.assign(errno, std::generic_category());
    if (fd1 >= 0) ::close(fd1);
    if (fd2 >= 0) {
      // The entry removed is the file this copy made, should it still be
      // at the name: a removal never writes, whatever was put there.
      struct stat made {}, there {};
      if (::fstat(fd2, &made) == 0 && ::lstat(to.c_str(), &there) == 0 && made.st_dev == there.st_dev &&
          made.st_ino == there.st_ino)
        ::unlink(to.c_str());
      ::close(fd2);
    }
    return false;
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed(-1, -1);
  struct stat src {}, dst {};
  if (::fstat(in, &src) != 0) return failed(in, -1);
  if (::lstat(target.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    errno = EEXIST;
    return failed(in, -1);
  }
  const mode_t fixed = ModeOf(KindOfName(target.filename().string()));
  const mode_t mode = src.st_mode & S_IWUSR ? fixed : fixed & ~mode_t{0222};
  const int out = temporary ? CreateTemporaryFile(target, to, O_WRONLY | O_CLOEXEC, mode, false)
                            : MakeNewFile(to, O_WRONLY | O_CLOEXEC, mode, false);
  if (out < 0) return failed(in, -1);
  if (temporary) {
    temporary->path = to;
    if (!IdentityOf(out, "", temporary->made)) return failed(in, out);
  }
  const off_t keep = cut ? src.st_size / 2 : src.st_size;
  char buf[65536];
  for (off_t done = 0; done < keep;) {
    const ssize_t n = ::read(in, buf, static_cast<std::size_t>(std::min<off_t>(sizeof buf, keep - done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(in, out);
    if (n == 0) break;
    errno = 0;
    if (!WriteWhole(out, buf, static_cast<std::size_t>(n))) {
      if (errno == 0) errno = ENOSPC;  // a write that stored nothing
      return failed(in, out);
    }
    done += n;
  }
  if (cut) {
    errno = ENOSPC;
    return failed(in, out);
  }
  if (::fchmod(out, mode) != 0) return failed(in, out);
  if (flush && ::fsync(out) != 0) return failed(in, out);
  ::close(in);
  if (::close(out) != 0) return failed(-1, -1);
  return true;
}

// Copies `from` over the existing file `to`: into a temporary file beside
// it, which replaces it once it is whole and on the disk, so that a copy
// that fails (a full disk) leaves the old file as it was, and no temporary
// file, and a power loss after the rename does not leave an empty file.
bool CopyOver(const fs::path& from, const fs::path& to, bool cut, std::error_code& ec) {
  struct stat st {};
  if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  // A file the caller may not write is not replaced, as writing it in
  // place would be refused. A link is replaced itself, whatever it points
  // at: its own attributes are never read-only.
  if (::lstat(to.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && ::access(to.c_str(), W_OK) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  MadeTemporary tmp;
  if (CopyBytes(from, to, &tmp, cut, true, ec)) {
    if (::rename(tmp.path.c_str(), to.c_str()) == 0) return true;
    ec.assign(errno, std::generic_category());
    RemoveTemporaryMade(tmp.path, tmp.made);
  }
  return false;
}

}  // namespace

bool CopyFile(const fs::path& from, const fs::path& to, fs::copy_options options, std::error_code& ec) {
  ec.clear();
  const bool replace = (options & fs::copy_options::overwrite_existing) != fs::copy_options::none;
  const bool existed = EntryExists(to);
  // Replacing a file is one write of its data, whatever files it takes.
  if (existed && replace) return CopyOver(from, to, g_on && Count(Kind::kData, to), ec);
  if (existed) {
    ec = std::make_error_code(std::errc::file_exists);
    return false;
  }
  bool cut = false;
  if (g_on) {
    if (Count(Kind::kCreate, to)) {
      ec = std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    cut = Count(Kind::kData, to);
  }
  if (CopyBytes(from, to, nullptr, cut, false, ec)) return true;
  // An entry put at the name since the look is replaced as one that was
  // there is (through a temporary file and a rename), never written
  // through.
  if (ec == std::errc::file_exists && replace && EntryExists(to)) return CopyOver(from, to, cut, ec);
  return false;
}

Whole::Whole(Kind kind, const fs::path& target) {
  if (!g_on) return;
  counted_ = true;
  if (t_whole++ == 0) t_armed = Append(kind, target);
}

Whole::~Whole() {
  if (counted_ && --t_whole == 0) t_armed = false;
}

}  // namespace win32::faults
