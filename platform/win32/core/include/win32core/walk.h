// One walk of a name, level by level, from a folder held by descriptor:
// each level opened as an entry of the one held before it (openat with
// O_NOFOLLOW), never by a path, so that what a level's name leads to can
// change nothing the walk holds. The same rules for every name, a Windows
// one below its drive's folder or a host one below "/":
//   - an empty name (a doubled separator) is no level;
//   - "." is the level held, ".." the one held before it (never a name
//     looked up again); ".." out of the folder the walk starts from fails
//     (EXDEV): what a name leads to lies below where it is walked from;
//   - a link is followed only where the caller's `link` rule says so, by
//     its own text, read from the entry looked at: from "/" for an absolute
//     one, from the link's folder for a relative one, at most 40 links
//     (ELOOP after); otherwise the walk fails there with ELOOP;
//   - a level not there fails with ENOENT, naming it and the levels below;
//     an entry that is no folder (and no link followed) with ENOTDIR; any
//     other failure with the host's error.
// A level the walk may pass through but not read (mode 0711) is held as a
// place to go on from (O_PATH).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

struct WalkRules {
  // The last name is an entry the caller looks at itself (a file, or a
  // folder to make): the walk ends in the folder it lies in, having
  // followed a link at it only where `link` follows it, and says what is
  // there (Walked::entry), not there or not followed included.
  bool lastIsEntry = false;
  // Each folder held, the start first, with its path as walked (`start`,
  // then each name below it): a text refuses it, and the walk fails there
  // (EPERM, Walked::why the text).
  std::function<std::string(int fd, const std::string& path)> level;
  // Each link met (`st` its entry, `path` its name as walked; `last`: the
  // walk's last name): 0 follows it; ELOOP does not (for the last name
  // with `lastIsEntry`, the walk ends there with the link as the entry);
  // any other errno fails the walk there with that error. No rule: no link
  // is followed.
  std::function<int(const struct stat& st, const std::string& path, bool last)> link;
  // Each level of the name reached (0 the start, then 1 for the first name,
  // and so on, once any link at it is followed), `fd` held for the call: false
  // ends the walk there (Walked::stopped).
  std::function<bool(int fd, std::size_t level)> reached;
  // Each folder held on the way the text of a link met at the level
  // `level` leads ("/" for an absolute one, then each level of the text,
  // the one it ends at too), with its path as walked, before the walk goes
  // on: the levels a link passes are the name's too, though no level of
  // the name spells them. False ends the walk there (Walked::stopped).
  std::function<bool(int fd, std::size_t level, const std::string& path)> passed;
  // A "." or ".." level of the name walked (not of a link's text) fails
  // the walk there (EINVAL): a name a caller holds by its spelling leads
  // by no level's text to another folder than its levels name.
  bool dotsRefused = false;
};

struct Walked {
  // The last folder held (the caller closes it), also where the walk
  // failed (the folder the level that failed lies in); -1 only where
  // nothing could be held.
  int fd = -1;
  std::string path;      // its path, as walked
  int error = 0;         // why the walk failed; 0: it did not
  std::string why;       // the `level` rule's text, for EPERM from it
  std::string at;        // the path of the level that failed, as walked
  struct stat found {};  // the entry there, where one was there (a link not followed, a file)
  std::size_t failed = 0;             // the level of the name that failed (as `reached` counts them)
  std::vector<std::string> missing;   // ENOENT: the level not there, then each name below it
  bool stopped = false;               // `reached` or `passed` ended the walk
  // With `lastIsEntry`: the last name, in the folder `fd`; empty where the
  // name ended at a folder ("." or ".."). Whether it is there, and what.
  std::string entry;
  bool entryThere = false;
  struct stat entryStat {};
  bool linkedLast = false;  // a link at the last name was followed
};

// Walks `names` (the levels, outer first, each a host name) from the
// folder `start` (not taken: the walk holds a descriptor of its own),
// whose path is `startPath`.
Walked Walk(int start, const std::string& startPath, const std::vector<std::string>& names, const WalkRules& rules);

// The levels of a host path ("/" separated; a leading "/" is no level).
std::vector<std::string> HostLevels(std::string_view path);
// The levels of a Windows name below its drive (or of a name below a
// folder): "\" or "/" separated, each as its host name (UTF-8).
std::vector<std::string> WindowsLevels(std::u16string_view name);

// The same walk of the Windows name `name` ("C:\..."), from the folder
// of its drive: ENOENT where it names no drive of this machine.
Walked WalkWindowsName(std::u16string_view name, const WalkRules& rules);

// Why an elevated run takes nothing from below the open level `fd`
// (`path` its host path): a level of another account's, or one another
// account may write in (by its mode or its access list, WhoElseMayWrite),
// unless it is root's and the sticky bit keeps each entry its maker's (as
// in /tmp), so that no account can move the level below away and put its
// own in its place; `what` ends the text, saying what is not done there.
// Empty when it passes.
std::string LevelAboveRefusal(int fd, const std::string& path, std::string_view what);

// Opens the host file `path` (absolute) for reading, every level from "/"
// to its folder walked as above, a link followed where it is root's; for
// an elevated run each level, "/" among them, and each link on the way
// must pass LevelAboveRefusal, and the file itself be root's and closed to
// every other account: a file there is read as it was when looked at. The
// descriptor, or -1 with the level and the cause in `why`.
int OpenClosedHostFile(const std::string& path, std::string& why);

}  // namespace win32
