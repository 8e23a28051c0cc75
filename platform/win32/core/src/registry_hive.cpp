#include "registry_hive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "machine_internal.h"
#include "win32core/faults.h"
#include "win32core/want.h"

namespace fs = std::filesystem;

namespace win32::hive {

namespace {

const char* const kHiveNames[kHiveCount] = {"HKCR", "HKCU", "HKLM", "HKU"};

struct Hive {
  Key root;
  bool loaded = false;
  struct timespec mtime {};
  off_t size = -1;
  ino_t inode = 0;  // every save is a rename, so a new file shows here (mostly: numbers are used again)
};

Hive g_hives[kHiveCount];

fs::path HivePath(int hive) { return Machine().root / "registry" / (std::string(kHiveNames[hive]) + ".hive"); }
// Writers of the hive hold an flock on this file (replaced only where an
// older root left it open to other accounts, LockHostFile: every process
// locks the file at the name).
fs::path LockPath(int hive) { return Machine().root / "registry" / (std::string(kHiveNames[hive]) + ".lock"); }

// The user's hive (HKEY_CURRENT_USER) is read by the user's account and
// root only, as a Windows user's hive is closed to other standard
// accounts: root's, as every hive is (an elevated run takes no hive of
// another account's), 0600, and readable by the user's account through an
// access-list entry of its own (a group would be shared with other
// accounts). Every other hive is read by every account.
constexpr int kUsersHive = 1;
constexpr mode_t kUsersHiveMode = 0600;

// Gives the user's account `user` the right to read the user's hive open
// as `fd`: an access list of the owner's read and write, the user's
// account's read, and nothing for the group and others. False, errno set
// (EOPNOTSUPP where the host keeps no access lists), where the host
// refuses it.
bool GiveUserRead(int fd, long user) {
  // The kernel's form: a version, then entries of a tag, permissions and
  // an id (none for the owner, group, mask and others), sorted by tag.
  constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  const struct {
    std::uint16_t tag, perm;
    std::uint32_t id;
  } entries[] = {{0x01, 6, kNoId}, {0x02, 4, static_cast<std::uint32_t>(user)}, {0x04, 0, kNoId},
                 {0x10, 4, kNoId}, {0x20, 0, kNoId}};
  unsigned char list[4 + sizeof entries / sizeof entries[0] * 8] = {2, 0, 0, 0};
  std::size_t at = 4;
  for (const auto& e : entries) {
    const unsigned char bytes[8] = {static_cast<unsigned char>(e.tag), static_cast<unsigned char>(e.tag >> 8),
                                    static_cast<unsigned char>(e.perm), static_cast<unsigned char>(e.perm >> 8),
                                    static_cast<unsigned char>(e.id), static_cast<unsigned char>(e.id >> 8),
                                    static_cast<unsigned char>(e.id >> 16), static_cast<unsigned char>(e.id >> 24)};
    std::memcpy(list + at, bytes, sizeof bytes);
    at += sizeof bytes;
  }
  return ::fsetxattr(fd, "system.posix_acl_access", list, sizeof list, 0) == 0;
}

}  // namespace

bool WriteUsersHive(const fs::path& path, std::string_view text, long user, bool* listRefused) {
  if (listRefused) *listRefused = false;
  if (user < 0 || static_cast<uid_t>(user) == ::geteuid()) return WriteHostFileAtomic(path, text, kUsersHiveMode);
  return WriteHostFileAtomic(path, text, kUsersHiveMode, [&](int fd) {
    if (GiveUserRead(fd, user)) return true;
    if (listRefused) *listRefused = true;
    return false;
  });
}

namespace {

void Remember(Hive& h, const struct stat& st) {
  h.size = st.st_size;
  h.mtime = st.st_mtim;
  h.inode = st.st_ino;
}

// ---- text form of a hive -------------------------------------------------

std::string Escape(std::u16string_view s, std::string_view extra) {
  std::string out;
  const std::string u8 = Utf16ToUtf8(s);
  for (char ch : u8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '%' || c < 0x20 || c == 0x7F || extra.find(ch) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::u16string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string hex(s.substr(i + 1, 2));
      char* end = nullptr;
      const long v = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return Utf8ToUtf16(out);
}

std::optional<std::u16string> AsString(const Value& v) {
  if ((v.type != REG_SZ && v.type != REG_EXPAND_SZ) || v.data.size() < 2 || v.data.size() % 2) return std::nullopt;
  std::u16string s;
  for (std::size_t i = 0; i < v.data.size(); i += 2)
    s += static_cast<char16_t>(static_cast<unsigned char>(v.data[i]) | (static_cast<unsigned char>(v.data[i + 1]) << 8));
  if (s.back() != 0) return std::nullopt;
  s.pop_back();
  if (s.find(u'\0') != std::u16string::npos) return std::nullopt;
  return s;
}

void WriteKey(std::string& out, const Key& k, const std::string& path) {
  out += "[" + path + "]\n";
  for (const Value& v : k.values) {
    if (v.name.empty()) {
      out += '@';
    } else {
      out += '"';
      out += Escape(v.name, "\"");
      out += '"';
    }
    out += '=';
    char buf[32];
    if (auto s = AsString(v)) {
      out += (v.type == REG_SZ ? "sz:\"" : "expand_sz:\"") + Escape(*s, "\"") + "\"";
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
      DWORD d;
      std::memcpy(&d, v.data.data(), 4);
      std::snprintf(buf, sizeof buf, "dword:%08x", d);
      out += buf;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
      std::uint64_t q;
      std::memcpy(&q, v.data.data(), 8);
      std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(q));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "hex(%u):", v.type);
      out += buf;
      for (std::size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(v.data[i]));
        out += buf;
      }
    }
    out += '\n';
  }
  for (const std::string& line : k.kept) out += line + '\n';
  for (const std::string& line : k.damaged) out += line + '\n';
  out += '\n';
  for (const auto& [name, sub] : k.subkeys)
    WriteKey(out, *sub, path.empty() ? Escape(name, "]") : path + "\\" + Escape(name, "]"));
}

std::string SerializeHive(const Key& root) {
  std::string out = "VORNEX-REGISTRY 1\n\n";
  WriteKey(out, root, "");
  return out;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether `s` is text as Escape writes it: every % starts two hex digits,
// the bytes are UTF-8 and none of `forbidden` appears unescaped.
bool IsEscaped(std::string_view s, std::string_view forbidden) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (forbidden.find(s[i]) != std::string_view::npos) return false;
    if (s[i] != '%') {
      bytes += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    bytes += static_cast<char>(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
    i += 2;
  }
  return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
}

bool IsHexNumber(std::string_view s, std::size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return false;
  return std::all_of(s.begin(), s.end(), IsHex);
}

// One value line; false when the line is not a value line this file format
// writes (an unknown type, a damaged string or number).
bool ParseValueLine(std::string_view line, Value& v) {
  std::size_t eq;
  if (line[0] == '@') {
    eq = 1;
  } else if (line[0] == '"') {
    const std::size_t q = line.find('"', 1);
    if (q == std::string_view::npos || !IsEscaped(line.substr(1, q - 1), "")) return false;
    v.name = Unescape(line.substr(1, q - 1));
    eq = q + 1;
  } else {
    return false;
  }
  if (eq >= line.size() || line[eq] != '=') return false;
  const std::string_view rhs = line.substr(eq + 1);
  auto setString = [&](DWORD type, std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (!IsEscaped(inner, "\"")) return false;
    const std::u16string s = Unescape(inner);
    v.type = type;
    for (char16_t c : s) {
      v.data += static_cast<char>(c & 0xFF);
      v.data += static_cast<char>(c >> 8);
    }
    v.data.append(2, '\0');
    return true;
  };
  if (rhs.substr(0, 3) == "sz:") return setString(REG_SZ, rhs.substr(3));
  if (rhs.substr(0, 10) == "expand_sz:") return setString(REG_EXPAND_SZ, rhs.substr(10));
  if (rhs.substr(0, 6) == "dword:") {
    if (!IsHexNumber(rhs.substr(6), 8)) return false;
    const DWORD d = static_cast<DWORD>(std::strtoul(std::string(rhs.substr(6)).c_str(), nullptr, 16));
    v.type = REG_DWORD;
    v.data.assign(reinterpret_cast<const char*>(&d), 4);
    return true;
  }
  if (rhs.substr(0, 6) == "qword:") {
    if (!IsHexNumber(rhs.substr(6), 16)) return false;
    const std::uint64_t q = std::strtoull(std::string(rhs.substr(6)).c_str(), nullptr, 16);
    v.type = REG_QWORD;
    v.data.assign(reinterpret_cast<const char*>(&q), 8);
    return true;
  }
  if (rhs.substr(0, 4) == "hex(") {
    const std::size_t close = rhs.find("):");
    if (close == std::string_view::npos || close == 4) return false;
    const std::string_view type = rhs.substr(4, close - 4);
    if (type.size() > 10 || !std::all_of(type.begin(), type.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    v.type = static_cast<DWORD>(std::strtoul(std::string(type).c_str(), nullptr, 10));
    const std::string_view bytes = rhs.substr(close + 2);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      if (i + 2 > bytes.size() || !IsHex(bytes[i]) || !IsHex(bytes[i + 1])) return false;
      if (i + 2 < bytes.size() && bytes[i + 2] != ',') return false;
      if (i + 3 == bytes.size()) return false;  // a trailing comma
      v.data += static_cast<char>(std::strtoul(std::string(bytes.substr(i, 2)).c_str(), nullptr, 16));
    }
    return true;
  }
  return false;
}

// The path a key line names: "[", the escaped names of the path joined by
// back-slashes, and "]" at the end of the line ("[]" is the root key).
// Nothing for a line that does not name one key as Escape writes it: no
// "]" at its end, an empty name, a "]" not escaped, a cut escape, bytes
// that are not UTF-8, or an escaped back-slash (written back, it would
// split the name). Escapes of characters that need none, or in lower-case
// hex digits, name the key all the same, as in value lines.
std::optional<std::vector<std::u16string>> ParseKeyLine(std::string_view line) {
  if (line.size() < 2 || line.back() != ']') return std::nullopt;
  const std::string_view inner = line.substr(1, line.size() - 2);
  std::vector<std::u16string> path;
  for (std::size_t i = 0; !inner.empty();) {
    std::size_t j = inner.find('\\', i);
    if (j == std::string_view::npos) j = inner.size();
    const std::string_view name = inner.substr(i, j - i);
    if (name.empty() || !IsEscaped(name, "]")) return std::nullopt;
    path.push_back(Unescape(name));
    if (path.back().find(u'\\') != std::u16string::npos) return std::nullopt;
    if (j == inner.size()) break;
    i = j + 1;
  }
  return path;
}

void ParseHive(std::string_view text, Key& root) {
  Key* cur = &root;
  // After a damaged key line, the lines up to the next key line belong to
  // no key: they are kept with it, not read as values of the key before.
  bool inDamaged = false;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool header = first && line == "VORNEX-REGISTRY 1";
    first = false;
    if (line.empty() || header) continue;
    if (line[0] == '[') {
      const auto path = ParseKeyLine(line);
      inDamaged = !path;
      if (path) cur = Walk(root, *path, true);
      else cur->damaged.emplace_back(line);
      continue;
    }
    if (inDamaged) {
      cur->damaged.emplace_back(line);
      continue;
    }
    Value v;
    if (!ParseValueLine(line, v)) {
      // Comments, unknown types and damaged values stay as they are.
      cur->kept.emplace_back(line);
      continue;
    }
    if (Value* old = cur->FindValue(v.name)) {
      *old = std::move(v);
    } else {
      cur->values.push_back(std::move(v));
    }
  }
}

}  // namespace

Key* Walk(Key& root, const std::vector<std::u16string>& path, bool create, bool* created) {
  Key* k = &root;
  for (const auto& comp : path) {
    auto it = k->subkeys.find(comp);
    if (it == k->subkeys.end()) {
      if (!create) return nullptr;
      it = k->subkeys.emplace(comp, std::make_unique<Key>()).first;
      if (created) *created = true;
    }
    k = it->second.get();
  }
  return k;
}

namespace {
// Appends the damaged key lines of `k` and its tree, in the file's order.
void TakeDamaged(Key& k, std::vector<std::string>& into) {
  into.insert(into.end(), k.damaged.begin(), k.damaged.end());
  for (auto& [n, sub] : k.subkeys) TakeDamaged(*sub, into);
}
}  // namespace

void EraseSubkey(Key& parent, std::u16string_view name) {
  auto it = parent.subkeys.find(std::u16string(name));
  if (it == parent.subkeys.end()) return;
  TakeDamaged(*it->second, parent.damaged);
  parent.subkeys.erase(it);
}

namespace {
thread_local LSTATUS t_loadWant = ERROR_SUCCESS;
}  // namespace

Key& Load(int hive) {
  t_loadWant = ERROR_SUCCESS;
  Hive& h = g_hives[hive];
  struct stat st {};
  const fs::path p = HivePath(hive);
  if (::stat(p.c_str(), &st) != 0) {
    if (!h.loaded || h.size != -1) {
      h.root = Key();
      h.size = -1;
      h.loaded = true;
    }
    return h.root;
  }
  if (h.loaded && h.inode == st.st_ino && h.size == st.st_size && h.mtime.tv_sec == st.st_mtim.tv_sec &&
      h.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return h.root;
  std::string text;
  if (!ReadHostFile(p, text) && IsOwnWant(errno)) {
    t_loadWant = ErrnoToWin32(errno);
    return h.root;
  }
  h.root = Key();
  ParseHive(text, h.root);
  h.loaded = true;
  Remember(h, st);
  return h.root;
}

LSTATUS LoadWant() { return t_loadWant; }

LSTATUS Change(int hive, const std::function<LSTATUS(Key& root, bool* changed)>& change) {
  Hive& h = g_hives[hive];
  // Paths first: loading the machine state may take the root's lock, which
  // is never taken while a hive's lock is held.
  const fs::path path = HivePath(hive);
  const fs::path lockPath = LockPath(hive);
  const long user = Machine().userAccount;
  std::error_code ec;
  faults::MakeDirs(path.parent_path(), ec);
  const int lockFd = LockHostFile(lockPath);
  if (lockFd < 0) return ERROR_CANTWRITE;
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }  // releases the flock
  } unlock{lockFd};

  // The file as it is now, whatever the cache says: a file saved by another
  // process may look like the cached one (an inode number is used again
  // once the file replaced by a rename is gone).
  Hive fresh;
  fresh.loaded = true;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::string text;
    // A hive that cannot be read is not replaced by one holding this change
    // alone.
    if (!ReadHostFile(path, text)) return ERROR_CANTWRITE;
    ParseHive(text, fresh.root);
    Remember(fresh, st);
  } else if (errno != ENOENT) {
    return ERROR_CANTWRITE;
  }
  bool changed = false;
  const LSTATUS result = change(fresh.root, &changed);
  if (result == ERROR_SUCCESS && changed) {
    const faults::Whole save(faults::Kind::kRegistry, path);
    const std::string text = SerializeHive(fresh.root);
    if (!(hive == kUsersHive ? WriteUsersHive(path, text, user) : WriteHostFileAtomic(path, text))) {
      // The change is dropped: the next look reads the old file again.
      h = Hive();
      return ERROR_CANTWRITE;
    }
    if (::stat(path.c_str(), &st) != 0) {
      h = Hive();
      return result;
    }
    Remember(fresh, st);
  }
  h = std::move(fresh);
  return result;
}

}  // namespace win32::hive

namespace win32 {

void ResetRegistryCache() {
  std::lock_guard lock(MachineMutex());
  for (auto& h : hive::g_hives) h = hive::Hive();
}

}  // namespace win32
