#include "win32core/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "machine_internal.h"
#include "win32core/cstring.h"

namespace fs = std::filesystem;

namespace win32 {

namespace {

struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareNoCase(a, b) < 0; }
};

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct Key {
  std::map<std::u16string, std::unique_ptr<Key>, NoCaseLess> subkeys;  // name as created -> key
  std::vector<Value> values;                                          // in creation order
  std::vector<std::string> kept;  // lines of the file not understood, written back as they were
  Value* FindValue(std::u16string_view name) {
    for (auto& v : values)
      if (EqualsNoCase(v.name, name)) return &v;
    return nullptr;
  }
};

constexpr int kHiveCount = 4;
const char* const kHiveFiles[kHiveCount] = {"HKCR.hive", "HKCU.hive", "HKLM.hive", "HKU.hive"};
const char16_t* const kHiveNames[kHiveCount][2] = {{u"HKCR", u"HKEY_CLASSES_ROOT"},
                                                   {u"HKCU", u"HKEY_CURRENT_USER"},
                                                   {u"HKLM", u"HKEY_LOCAL_MACHINE"},
                                                   {u"HKU", u"HKEY_USERS"}};

struct Hive {
  Key root;
  bool loaded = false;
  struct timespec mtime {};
  off_t size = -1;
  ino_t inode = 0;  // every save is a rename, so a new file shows here
};

struct Handle {
  int hive;
  std::vector<std::u16string> path;
  REGSAM access;
};

Hive g_hives[kHiveCount];
std::map<ULONG_PTR, Handle> g_handles;
ULONG_PTR g_nextHandle = 0x1000;

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000u /*DELETE*/ |
                                0x00040000u /*WRITE_DAC*/ | 0x00080000u /*WRITE_OWNER*/;

fs::path HivePath(int hive) { return Machine().root / "registry" / kHiveFiles[hive]; }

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
    out += v.name.empty() ? std::string("@") : "\"" + Escape(v.name, "\"") + "\"";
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
  out += '\n';
  for (const auto& [name, sub] : k.subkeys)
    WriteKey(out, *sub, path.empty() ? Escape(name, "]") : path + "\\" + Escape(name, "]"));
}

std::string SerializeHive(const Key& root) {
  std::string out = "VORNEX-REGISTRY 1\n\n";
  WriteKey(out, root, "");
  return out;
}

Key* Walk(Key& root, const std::vector<std::u16string>& path, bool create, bool* created = nullptr) {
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

std::vector<std::u16string> SplitPath(std::u16string_view s) {
  std::vector<std::u16string> out;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find(u'\\', i);
    if (j == std::u16string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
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

void ParseHive(std::string_view text, Key& root) {
  Key* cur = &root;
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
      const std::size_t close = line.rfind(']');
      const std::string_view inner = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      std::vector<std::u16string> comps;
      std::size_t i = 0;
      while (i <= inner.size()) {
        std::size_t j = inner.find('\\', i);
        if (j == std::string_view::npos) j = inner.size();
        if (j > i) comps.push_back(Unescape(inner.substr(i, j - i)));
        i = j + 1;
      }
      cur = Walk(root, comps, true);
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

// Loads the hive when its file changed since the last look.
Hive& Load(int hive) {
  Hive& h = g_hives[hive];
  struct stat st {};
  const fs::path p = HivePath(hive);
  if (::stat(p.c_str(), &st) != 0) {
    if (!h.loaded || h.size != -1) {
      h.root = Key();
      h.size = -1;
      h.loaded = true;
    }
    return h;
  }
  if (h.loaded && h.inode == st.st_ino && h.size == st.st_size && h.mtime.tv_sec == st.st_mtim.tv_sec &&
      h.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return h;
  std::string text;
  ReadHostFile(p, text);
  h.root = Key();
  ParseHive(text, h.root);
  h.loaded = true;
  h.size = st.st_size;
  h.mtime = st.st_mtim;
  h.inode = st.st_ino;
  return h;
}

bool Save(int hive) {
  Hive& h = g_hives[hive];
  std::error_code ec;
  fs::create_directories(HivePath(hive).parent_path(), ec);
  if (!WriteHostFileAtomic(HivePath(hive), SerializeHive(h.root))) {
    // The change that could not be saved is dropped with the cache: the
    // next look reads the hive file, which is still the old one.
    h = Hive();
    return false;
  }
  struct stat st {};
  if (::stat(HivePath(hive).c_str(), &st) == 0) {
    h.size = st.st_size;
    h.mtime = st.st_mtim;
    h.inode = st.st_ino;
  }
  return true;
}

// Access rules of the profile: the strongest rule at or above the key.
enum Deny { kDenyNone = 0, kDenyRead = 1, kDenyWrite = 2 };
int DenialFor(int hive, const std::vector<std::u16string>& path) {
  int deny = kDenyNone;
  const auto& profile = Machine().profile;
  for (const std::u16string& rule : profile.KeyNames(u"RegistryDeny")) {
    std::vector<std::u16string> comps = SplitPath(rule);
    if (comps.empty()) continue;
    int ruleHive = -1;
    for (int i = 0; i < kHiveCount; ++i)
      if (EqualsNoCase(comps[0], kHiveNames[i][0]) || EqualsNoCase(comps[0], kHiveNames[i][1])) ruleHive = i;
    if (ruleHive != hive || comps.size() - 1 > path.size()) continue;
    bool under = true;
    for (std::size_t i = 1; i < comps.size() && under; ++i) under = EqualsNoCase(comps[i], path[i - 1]);
    if (!under) continue;
    const std::u16string mode = profile.Get(u"RegistryDeny", rule).value_or(u"");
    if (EqualsNoCase(mode, u"read")) deny |= kDenyRead;
    else if (EqualsNoCase(mode, u"write")) deny |= kDenyWrite;
    else if (EqualsNoCase(mode, u"all")) deny |= kDenyRead | kDenyWrite;
  }
  return deny;
}

const Handle* Resolve(HKEY h, Handle& tmp) {
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
  if (v >= 0x80000000u && v <= 0x80000003u) {
    tmp = Handle{static_cast<int>(v - 0x80000000u), {}, KEY_ALL_ACCESS};
    return &tmp;
  }
  auto it = g_handles.find(v);
  return it == g_handles.end() ? nullptr : &it->second;
}

HKEY NewHandle(Handle h) {
  const ULONG_PTR v = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(v, std::move(h));
  return reinterpret_cast<HKEY>(v);
}

Key* KeyOf(const Handle& h) { return Walk(Load(h.hive).root, h.path, false); }

LSTATUS CopyOut(const void* src, DWORD size, LPBYTE dst, LPDWORD cb) {
  if (!cb) return dst ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  if (!dst) {
    *cb = size;
    return ERROR_SUCCESS;
  }
  if (*cb < size) {
    *cb = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(dst, src, size);
  *cb = size;
  return ERROR_SUCCESS;
}

LSTATUS CopyName(const std::u16string& name, LPWSTR dst, LPDWORD cch) {
  if (!dst || !cch) return ERROR_INVALID_PARAMETER;
  if (*cch <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), dst);
  dst[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

constexpr LSTATUS kKeyDeleted = 1018;  // ERROR_KEY_DELETED

}  // namespace

void ResetRegistryCache() {
  std::lock_guard lock(MachineMutex());
  for (auto& h : g_hives) h = Hive();
}

}  // namespace win32

using namespace win32;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* base = Resolve(hKey, tmp);
  if (!base) return ERROR_INVALID_HANDLE;
  Handle h{base->hive, base->path, samDesired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY)};
  for (auto& c : SplitPath(lpSubKey ? lpSubKey : u"")) h.path.push_back(std::move(c));
  if (!Walk(Load(h.hive).root, h.path, false)) return ERROR_FILE_NOT_FOUND;
  const int deny = DenialFor(h.hive, h.path);
  if ((deny & kDenyRead) || ((deny & kDenyWrite) && (h.access & kWriteRights))) return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(std::move(h));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, HKEY* phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* base = Resolve(hKey, tmp);
  if (!base) return ERROR_INVALID_HANDLE;
  Handle h{base->hive, base->path, samDesired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY)};
  for (auto& c : SplitPath(lpSubKey ? lpSubKey : u"")) h.path.push_back(std::move(c));
  Hive& hive = Load(h.hive);
  const bool exists = Walk(hive.root, h.path, false) != nullptr;
  const int deny = DenialFor(h.hive, h.path);
  if ((deny & kDenyRead) || ((deny & kDenyWrite) && (!exists || (h.access & kWriteRights)))) return ERROR_ACCESS_DENIED;
  if (!exists) {
    Walk(hive.root, h.path, true);
    if (!Save(h.hive)) return ERROR_CANTWRITE;
  }
  if (lpdwDisposition) *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewHandle(std::move(h));
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  std::lock_guard lock(MachineMutex());
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(hKey);
  if (v >= 0x80000000u && v <= 0x80000003u) return ERROR_SUCCESS;
  return g_handles.erase(v) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Key* k = KeyOf(*h);
  if (!k) return kKeyDeleted;
  const Value* v = k->FindValue(lpValueName ? lpValueName : u"");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = v->type;
  return CopyOut(v->data.data(), static_cast<DWORD>(v->data.size()), lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_SET_VALUE) || (DenialFor(h->hive, h->path) & kDenyWrite)) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  Key* k = KeyOf(*h);
  if (!k) return kKeyDeleted;
  Value nv{lpValueName ? std::u16string(lpValueName) : std::u16string(), dwType,
           std::string(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0)};
  if (Value* old = k->FindValue(nv.name)) {
    old->type = nv.type;
    old->data = std::move(nv.data);
  } else {
    k->values.push_back(std::move(nv));
  }
  return Save(h->hive) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_SET_VALUE) || (DenialFor(h->hive, h->path) & kDenyWrite)) return ERROR_ACCESS_DENIED;
  Key* k = KeyOf(*h);
  if (!k) return kKeyDeleted;
  const std::u16string name = lpValueName ? lpValueName : u"";
  auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return EqualsNoCase(v.name, name); });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  k->values.erase(it);
  return Save(h->hive) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

static LSTATUS DeleteKeyImpl(HKEY hKey, LPCWSTR lpSubKey, bool tree) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> path = h->path;
  for (auto& c : SplitPath(lpSubKey ? lpSubKey : u"")) path.push_back(std::move(c));
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive root cannot be deleted
  const int hive = h->hive;
  if (DenialFor(hive, path) & kDenyWrite) return ERROR_ACCESS_DENIED;
  Key& root = Load(hive).root;
  const std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
  Key* parent = Walk(root, parentPath, false);
  if (!parent) return ERROR_FILE_NOT_FOUND;
  auto it = parent->subkeys.find(path.back());
  if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
  if (!tree && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
  parent->subkeys.erase(it);
  return Save(hive) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyImpl(hKey, lpSubKey, false);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKeyImpl(hKey, lpSubKey, true); }

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  Key* k = KeyOf(*h);
  if (!k) return kKeyDeleted;
  if (dwIndex >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = k->subkeys.begin();
  std::advance(it, dwIndex);
  if (lpClass && lpcchClass && *lpcchClass) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return CopyName(it->first, lpName, lpcchName);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Key* k = KeyOf(*h);
  if (!k) return kKeyDeleted;
  if (dwIndex >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = k->values[dwIndex];
  if (const LSTATUS r = CopyName(v.name, lpValueName, lpcchValueName); r != ERROR_SUCCESS) return r;
  if (lpType) *lpType = v.type;
  return CopyOut(v.data.data(), static_cast<DWORD>(v.data.size()), lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  Key* k = KeyOf(*h);
  if (!k) return kKeyDeleted;
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(k->subkeys.size());
  DWORD maxSub = 0, maxName = 0, maxData = 0;
  for (const auto& [n, s] : k->subkeys) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(n.size()));
  for (const auto& v : k->values) {
    maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
    maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
  }
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(k->values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}
