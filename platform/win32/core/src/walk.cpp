#include "win32core/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "closedfolder_internal.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/machine.h"
#include "win32core/want.h"

namespace win32 {

using detail::Fd;

namespace {

// The most links one walk follows, as the host's own resolver allows.
constexpr int kMostLinks = 40;

// A name still to walk, or the mark that a level of the name is reached
// (once every link at it is followed).
struct Item {
  std::string name;
  std::size_t reached = 0;  // > 0: the mark of that level
  std::size_t via = 0;      // > 0: a name of the text of a link met at that level
};

class Walker {
 public:
  Walker(const WalkRules& rules, const std::vector<std::string>& names) : rules_(rules) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      items_.push_back({names[k], 0});
      items_.push_back({{}, k + 1});
    }
  }

  Walked Run(int start, const std::string& startPath) {
    Fd first(::fcntl(start, F_DUPFD_CLOEXEC, 0));
    if (first.get() < 0) return Fail(errno, startPath), std::move(out_);
    if (Hold(std::move(first), startPath)) Walk();
    if (!held_.empty()) {
      out_.path = paths_.back();
      out_.fd = held_.back().release();
    }
    return std::move(out_);
  }

 private:
  // Walks the names; false where it failed.
  bool Walk() {
    if (rules_.reached && !rules_.reached(Top(), 0)) return Stop();
    while (!items_.empty() && !ended_) {
      const Item item = items_.front();
      items_.pop_front();
      if (item.reached) {
        if (rules_.reached && !rules_.reached(Top(), item.reached)) return Stop();
        continue;
      }
      if (rules_.dotsRefused && !item.via && (item.name == "." || item.name == ".."))
        return Fail(EINVAL, PathOf(item.name));
      if (item.name.empty() || item.name == ".") continue;
      if (item.name == "..") {
        if (held_.size() < 2) return Fail(EXDEV, paths_.back());
        held_.pop_back();
        paths_.pop_back();
        continue;
      }
      if (!Step(item)) return false;
    }
    return true;
  }

  int Top() const { return held_.back().get(); }
  std::string PathOf(const std::string& name) const {
    return paths_.back() == "/" ? "/" + name : paths_.back() + "/" + name;
  }
  // Whether no name is left to walk after the one taken.
  bool Last() const {
    for (const Item& item : items_)
      if (!item.reached && !item.name.empty()) return false;
    return true;
  }
  // The level of the name being walked, as `reached` counts them.
  std::size_t Level() const {
    for (const Item& item : items_)
      if (item.reached) return item.reached;
    return 0;
  }

  // Notes why the walk fails: false.
  bool Fail(int error, const std::string& at, const struct stat* found = nullptr) {
    out_.error = error;
    out_.at = at;
    out_.failed = Level();
    if (found) out_.found = *found;
    return false;
  }
  bool Stop() {
    out_.stopped = true;
    return true;
  }

  bool Hold(Fd fd, const std::string& path) {
    if (rules_.level)
      if (std::string why = rules_.level(fd.get(), path); !why.empty()) {
        out_.why = std::move(why);
        return Fail(EPERM, path);
      }
    held_.push_back(std::move(fd));
    paths_.push_back(path);
    return true;
  }

  // A folder held on the way a link's text leads (the link met at the
  // level `via`), told before the walk goes on: false where `passed` ends
  // the walk there.
  void Passed(std::size_t via) {
    if (via && rules_.passed && !rules_.passed(Top(), via, paths_.back())) {
      Stop();
      ended_ = true;
    }
  }

  // The entry `item.name` of the level held: held in turn, or, for the
  // last name the caller looks at itself, told.
  bool Step(const Item& item) {
    const std::string& name = item.name;
    const std::string path = PathOf(name);
    const bool last = Last();
    if (rules_.lastIsEntry && last) return AtEntry(name, path);
    Fd next(::openat(Top(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0 && errno == EACCES)
      next.reset(::openat(Top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() >= 0) {
      if (!Hold(std::move(next), path)) return false;
      Passed(item.via);
      return true;
    }
    const int error = errno;
    if (error == ENOENT) return Missing(name, path);
    if (error != ELOOP && error != ENOTDIR) return Fail(error, path);
    const Fd entry(::openat(Top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) return Fail(errno, path);
    if (!S_ISLNK(st.st_mode)) return Fail(ENOTDIR, path, &st);
    const int rule = rules_.link ? rules_.link(st, path, last) : ELOOP;
    if (rule != 0) return Fail(rule, path, &st);
    return Follow(entry.get(), path);
  }

  // The last name, which the caller looks at: a link there followed where
  // the rule says so.
  bool AtEntry(const std::string& name, const std::string& path) {
    const Fd entry(::openat(Top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    ended_ = true;
    out_.entry = name;
    if (entry.get() < 0) {
      if (errno == ENOENT) return true;
      return Fail(errno, path);
    }
    if (::fstat(entry.get(), &st) != 0) return Fail(errno, path);
    if (S_ISLNK(st.st_mode) && rules_.link) {
      const int rule = rules_.link(st, path, true);
      if (rule == 0) {
        ended_ = false;
        out_.entry.clear();
        out_.linkedLast = true;
        return Follow(entry.get(), path);
      }
      if (rule != ELOOP) return Fail(rule, path, &st);
    }
    out_.entryThere = true;
    out_.entryStat = st;
    return true;
  }

  // The level `name` (at `path`) is not there: it, and the names below it.
  bool Missing(const std::string& name, const std::string& path) {
    out_.missing.push_back(name);
    for (const Item& below : items_) {
      if (below.reached || below.name.empty() || below.name == ".") continue;
      if (below.name == "..") {
        if (!out_.missing.empty()) out_.missing.pop_back();
      } else {
        out_.missing.push_back(below.name);
      }
    }
    return Fail(ENOENT, path);
  }

  // Goes on along the text of the link `link` (at `path`).
  bool Follow(int link, const std::string& path) {
    if (++links_ > kMostLinks) return Fail(ELOOP, path);
    std::string text(4096, '\0');
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size())
      return Fail(n < 0 ? errno : ENAMETOOLONG, path);
    text.resize(static_cast<std::size_t>(n));
    if (text[0] == '/') {
      held_.clear();
      paths_.clear();
      Fd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (root.get() < 0) return Fail(errno, "/");
      if (!Hold(std::move(root), "/")) return false;
      Passed(Level());
      if (ended_) return true;
    }
    const std::size_t via = Level();
    const std::vector<std::string> parts = HostLevels(text);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) items_.push_front({*part, 0, via});
    return true;
  }

  const WalkRules& rules_;
  std::deque<Item> items_;
  std::vector<Fd> held_;
  std::vector<std::string> paths_;
  Walked out_;
  int links_ = 0;
  bool ended_ = false;  // the last name, the caller's entry, is told
};

// How a refusal of what an elevated run takes from below a level ends.
constexpr const char* kTakesNothingBelow =
    ", and an elevated run takes no program or library from below a folder another account may change: put it "
    "below folders that are root's and closed to every other account";

}  // namespace

Walked Walk(int start, const std::string& startPath, const std::vector<std::string>& names, const WalkRules& rules) {
  return Walker(rules, names).Run(start, startPath);
}

std::vector<std::string> HostLevels(std::string_view path) {
  std::vector<std::string> levels;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) levels.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return levels;
}

std::vector<std::string> WindowsLevels(std::u16string_view name) {
  std::vector<std::string> levels;
  for (std::size_t at = 0; at <= name.size();) {
    std::size_t end = name.find_first_of(u"\\/", at);
    if (end == std::u16string_view::npos) end = name.size();
    if (end > at) levels.push_back(Utf16ToUtf8(name.substr(at, end - at)));
    at = end + 1;
  }
  return levels;
}

Walked WalkWindowsName(std::u16string_view name, const WalkRules& rules) {
  Walked out;
  std::filesystem::path drive;
  if (name.size() < 2 || name[1] != u':' || !MapPath(std::u16string(name.substr(0, 2)) + u"\\", drive)) {
    // No drive there, or one the process lacked the means to reach.
    out.error = name.size() >= 2 && name[1] == u':' && IsOwnWantError(GetLastError()) ? errno : ENOENT;
    return out;
  }
  const Fd start(OpenDriveFolder(name[0]));
  if (start.get() < 0) {
    out.error = errno;
    out.at = drive.string();
    return out;
  }
  return Walk(start.get(), drive.string(), WindowsLevels(name.substr(2)), rules);
}

std::string LevelAboveRefusal(int fd, const std::string& path, std::string_view what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return path + " cannot be looked at (" + std::strerror(errno) + ")";
  if (st.st_uid != 0) return path + " is the host account " + std::to_string(st.st_uid) + "'s" + std::string(what);
  if (!(st.st_mode & S_ISVTX))
    if (const std::string may = WhoElseMayWrite(fd, false); !may.empty())
      return path + " may be written by another account (" + may + ")" + std::string(what);
  return {};
}

int OpenClosedHostFile(const std::string& path, std::string& why) {
  const bool elevated = ::geteuid() == 0;
  WalkRules rules;
  rules.lastIsEntry = true;
  if (elevated)
    rules.level = [](int fd, const std::string& at) { return LevelAboveRefusal(fd, at, kTakesNothingBelow); };
  rules.link = [elevated](const struct stat& st, const std::string&, bool) { return !elevated || st.st_uid == 0 ? 0 : EPERM; };
  const Fd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    why = std::string("/ cannot be opened (") + std::strerror(errno) + ")";
    return -1;
  }
  const Walked walked = Walk(root.get(), "/", HostLevels(path), rules);
  const Fd folder(walked.fd);
  if (!walked.why.empty()) {
    why = walked.why;
    return -1;
  }
  if (walked.error == EPERM) {
    why = walked.at + " is a link of the host account " + std::to_string(walked.found.st_uid) + "'s" +
          kTakesNothingBelow;
    return -1;
  }
  const std::string file = walked.error ? walked.at : walked.path + (walked.path == "/" ? "" : "/") + walked.entry;
  if (walked.error || !walked.entryThere) {
    why = file + " cannot be opened (" + std::strerror(walked.error ? walked.error : ENOENT) + ")";
    return -1;
  }
  Fd fd(::openat(folder.get(), walked.entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    why = file + " cannot be opened (" + std::strerror(errno) + ")";
    return -1;
  }
  if (st.st_dev != walked.entryStat.st_dev || st.st_ino != walked.entryStat.st_ino || !S_ISREG(st.st_mode)) {
    why = file + (S_ISREG(st.st_mode) ? " was replaced as it was opened" : " is not a file");
    return -1;
  }
  if (elevated) {
    if (st.st_uid != 0) {
      why = file + " is the host account " + std::to_string(st.st_uid) + "'s" + kTakesNothingBelow;
      return -1;
    }
    if (const std::string may = WhoElseMayWrite(fd.get()); !may.empty()) {
      why = file + " may be written by another account (" + may + ")" + kTakesNothingBelow;
      return -1;
    }
  }
  ::fcntl(fd.get(), F_SETFL, 0);
  return fd.release();
}

}  // namespace win32
