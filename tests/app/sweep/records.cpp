// What a machine's records name, how each leads, and each record started as
// its user starts it (the tests' program START_RECORDS, through the
// stand-in's own calls), with the user's program put first at every name
// the start may take its program from that the user's account can make.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job/shelllink.h"
#include "support/machine_root.h"
#include "support/parallel_runs.h"
#include "sweep.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"

namespace sweep {

using vxtest::Lines;

// 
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

std::vector<Named> NamedPaths(const fs::path& root, bool handed, const std::string& output) {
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
  // The libraries registered are the class keys above (the registration
  // helper keeps each library's InprocServer32 path in the hive), whatever
  // the run says of them.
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
        for (std::size_t at = line.find("\"C:\\"); at != std::string::npos; at = line.find("\"C:\\", at + 1)) {
          // A shortcut's line puts one blank before the closing quote of
          // its target, no part of the name.
          std::string path = PathOf(line.substr(at));
          if (line.rfind("CreateShortCut: ", 0) == 0 && path.ends_with(' ')) path.pop_back();
          out.push_back({"the handed log " + Windows(rel) + " (" + line + ")", path, true, rel});
        }
      }
    }
  }
  return out;
}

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

// ------------------------------------------------------------ the records started

std::vector<std::string> CommandNames(const std::string& command) {
  std::vector<std::string> candidates;
  if (command.empty() || command[0] == ' ' || command[0] == '\t') return {};
  if (command[0] == '"') {
    const auto close = command.find('"', 1);
    candidates.push_back(command.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else {
    for (std::size_t j = 1; j <= command.size(); ++j)
      if (j == command.size() || command[j] == ' ' || command[j] == '\t') candidates.push_back(command.substr(0, j));
  }
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    const auto slash = c.find_last_of("\\/");
    if (c.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) out.push_back(c + ".exe");
    out.push_back(c);
  }
  return out;
}

fs::path HostOf(const fs::path& root, const std::string& windowsPath) {
  fs::path at = root / std::string(1, windowsPath[0]);
  std::istringstream in(windowsPath.size() > 3 ? windowsPath.substr(3) : std::string());
  bool there = true;
  for (std::string level; std::getline(in, level, '\\');) {
    if (level.empty()) continue;
    fs::path next;
    std::error_code ec;
    if (there)
      for (const auto& e : fs::directory_iterator(at, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() == level.size() && std::equal(n.begin(), n.end(), level.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
          next = e.path();
      }
    there = there && !next.empty();
    at = there ? next : at / level;
  }
  return at;
}

namespace {

// A spawn of the tests' program on `root`, its output in `output`.
std::string RunStartRecords(const fs::path& root, std::vector<std::string> argv, const std::vector<std::string>& env,
                            const fs::path& output) {
  argv.insert(argv.begin(), {"timeout", "-k", "5", "180", START_RECORDS});
  std::vector<std::string> all = vxtest::EnvironmentWithout({"VORNEX_", "SETUPWIZ_", "LD_PRELOAD="});
  all.insert(all.end(), env.begin(), env.end());
  all.push_back("VORNEX_MACHINE_ROOT=" + root.string());
  all.push_back("SETUPWIZ_ANSWERS=");
  const vxtest::Spawned run = vxtest::SpawnAndWait(argv, all, output);
  return run.started ? machinetest::ReadHostFile(output) : std::string();
}

}  // namespace

std::vector<RecordStart> ProductRecords(const fs::path& root, const std::vector<std::string>& env) {
  std::vector<RecordStart> out;
  const std::string listed = RunStartRecords(root, {"list", "Vornex 2025"}, env, root.parent_path() / "records.list");
  for (const std::string& line : Lines(listed)) {
    std::vector<std::string> f = Fields(line);
    f.resize(5);
    if (f[0] == "entry") {
      RecordStart r{"the Add/Remove entry " + f[1] + "'s UninstallString", "the command line " + f[2],
                    CommandNames(f[2]), {}, f[2], {}, {}, {}};
      out.push_back(std::move(r));
    } else if (f[0] == "shortcut") {
      RecordStart r{"the shortcut " + f[1], "the target " + f[2] + (f[3].empty() ? "" : " " + f[3]) + " in " + f[4],
                    {}, BelowRoot(f[1]), {}, f[2], f[3], f[4]};
      // The shell starts a program's target as a quoted command line.
      if (Lower(f[2]).ends_with(".exe")) r.names = CommandNames("\"" + f[2] + "\"");
      out.push_back(std::move(r));
    } else if (f[0] == "library") {
      RecordStart r{"the class key " + f[1] + "'s library", "the library " + f[2], {f[2]}, {}, {}, {}, {}, {}};
      r.library = true;
      out.push_back(std::move(r));
    }
  }
  return out;
}

namespace {

// Whether the user's account (`user`, its group the same number, no other
// group) may write the entry at `p` by its mode, owner or access list.
bool UsersToWrite(const fs::path& p, uid_t user) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (::lgetxattr(p.c_str(), "system.posix_acl_access", nullptr, 0) > 0) return true;
  return st.st_uid == user || (st.st_mode & 0002) || (st.st_gid == user && (st.st_mode & 0020));
}

// Whether the user's account may make, or write, a file at `name`: the
// deepest level of it there is a folder it may write in, or the file one it
// may write.
bool UsersToMake(const fs::path& name, uid_t user) {
  std::error_code ec;
  fs::path at = name;
  while (!fs::exists(fs::symlink_status(at, ec)) && at.has_parent_path() && at != at.parent_path()) at = at.parent_path();
  return UsersToWrite(at, user) || (at == name && UsersToWrite(name.parent_path(), user));
}

}  // namespace

std::string PlantEveryName(const fs::path& root, const std::vector<RecordStart>& records, const fs::path& program,
                           const fs::path& library, uid_t user) {
  std::map<std::string, const fs::path*> hosts;  // each name, and what the user puts there
  for (const RecordStart& r : records)
    for (const std::string& name : r.names)
      if (name.size() > 3 && name.compare(1, 2, ":\\") == 0 && (name[0] == 'C' || name[0] == 'c'))
        if (const fs::path host = HostOf(root, name); UsersToMake(host, user))
          hosts.emplace(host.string(), r.library ? &library : &program);
  // The user's file made at the name (the folders on the way too), one
  // there replaced where the folder lets the account; else, where the file
  // is the account's to write, written in place.
  std::string cmd = "true";
  for (const auto& [h, what] : hosts)
    cmd += "; p=" + ShellQuote(what->string()) + "; n=" + ShellQuote(h) +
           "; { mkdir -p \"${n%/*}\" && cp --remove-destination \"$p\" \"$n\"; } 2>/dev/null || "
           "{ [ -f \"$n\" ] && [ -w \"$n\" ] && cat \"$p\" > \"$n\"; } 2>/dev/null";
  return cmd + "; true";
}

std::vector<std::string> StartEach(const fs::path& root, const std::vector<RecordStart>& records, const fs::path& marks,
                                   const std::vector<std::string>& env) {
  std::string list;
  std::error_code ec;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const RecordStart& r = records[n];
    if (!r.start) continue;
    list += std::to_string(n) + (r.library    ? "\tload\t" + r.names.front()
                                 : r.in.empty() ? "\tcommand\t" + r.command
                                                : "\tshell\t" + r.target + "\t" + r.arguments + "\t" + r.folder) +
            "\n";
    fs::create_directories(marks / std::to_string(n), ec);
    fs::permissions(marks / std::to_string(n), fs::perms::all, ec);
  }
  const fs::path file = root.parent_path() / "records.start";
  machinetest::WriteHostFile(file, list);
  std::vector<std::string> out(records.size());
  if (list.empty()) return out;
  for (const std::string& line :
       Lines(RunStartRecords(root, {"start", marks.string(), file.string()}, env, root.parent_path() / "records.out"))) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 2 && std::all_of(f[0].begin(), f[0].end(), ::isdigit) && std::stoul(f[0]) < out.size())
      out[std::stoul(f[0])] = f[1];
  }
  return out;
}

}  // namespace sweep
