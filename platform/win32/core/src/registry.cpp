// The registry functions: handles to keys of the hives, and the access
// rules of the machine profile.
#include "win32core/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine_internal.h"
#include "registry_hive.h"
#include "win32core/cstring.h"

namespace win32 {

namespace {

using hive::Key;
using hive::kHiveCount;
using hive::Load;
using hive::Value;
using hive::Walk;

// The row number is the hive number: Resolve gets it by taking 0x80000000 from a predefined
// handle, and DenialFor by finding a rule's first component here. HKEY_LOCAL_MACHINE is
// 0x80000002, so it must stay in row 2; another order would apply rules to the wrong hive.
const char16_t* const kHiveNames[kHiveCount][2] = {{u"HKCR", u"HKEY_CLASSES_ROOT"},
                                                   {u"HKCU", u"HKEY_CURRENT_USER"},
                                                   {u"HKLM", u"HKEY_LOCAL_MACHINE"},
                                                   {u"HKU", u"HKEY_USERS"}};

// Holds a path, not a pointer to a key, so each use walks the hive again. A key deleted in the
// meantime is then simply not found, and no pointer is left dangling.
struct Handle {
  int hive;
  std::vector<std::u16string> path;
  REGSAM access;
};

// The table and the counter below are used under MachineMutex. Handle values start at 0x1000 and
// go up by 4; closing one doesn't turn the counter back, so a stale handle does not come to name a
// newer key.
std::map<ULONG_PTR, Handle> g_handles;
ULONG_PTR g_nextHandle = 0x1000;

// Asking for one of these rights is enough to have an open refused where a "write" rule applies.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000u /*DELETE*/ |
                                0x00040000u /*WRITE_DAC*/ | 0x00080000u /*WRITE_OWNER*/;

// Empty components are dropped, so leading, doubled and trailing backslashes do no harm: "\a\\b\"
// gives "a" and "b". The loop ends because the last component sets i to s.size() + 1; an empty
// path gives an empty list, which stands for the key itself.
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

// The path of the sub-key `sub` (none: the key itself) below the key `h`.
std::vector<std::u16string> PathBelow(const Handle& h, LPCWSTR sub) {
  std::vector<std::u16string> path = h.path;
  for (auto& c : SplitPath(sub ? sub : u"")) path.push_back(std::move(c));
  return path;
}

// Access rules of the profile: the strongest rule at or above the key.
enum Deny { kDenyNone = 0, kDenyRead = 1, kDenyWrite = 2 };
// Adds up the bits of every matching rule, so a deeper rule can tighten a higher one but not
// loosen it. With "write" on HKLM\A and "read" on HKLM\A\B, the key HKLM\A\B\C gets 1 | 2 = 3,
// while HKLM\A gets 2.
int DenialFor(int hive, const std::vector<std::u16string>& path) {
  int deny = kDenyNone;
  const auto& profile = Machine().profile;
  for (const std::u16string& rule : profile.KeyNames(u"RegistryDeny")) {
    std::vector<std::u16string> comps = SplitPath(rule);
    if (comps.empty()) continue;
    int ruleHive = -1;
    for (int i = 0; i < kHiveCount; ++i)
      if (EqualsNoCase(comps[0], kHiveNames[i][0]) || EqualsNoCase(comps[0], kHiveNames[i][1])) ruleHive = i;
    // The first component names the hive, so a rule of n components covers n - 1 keys; one longer
    // than the path lies below it and can't apply. A rule with an unknown hive name keeps -1,
    // which matches no hive.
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

// The result points either into `tmp` or at the entry in g_handles. So `tmp` must live as long as
// the pointer is used, and the lock must stay held, since RegCloseKey on another thread would
// erase the entry. Null means the handle is not known.
const Handle* Resolve(HKEY h, Handle& tmp) {
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
  // The four predefined handles have no table entry: 0x80000001 becomes hive 1 with an empty path,
  // which is the hive's root, and full access. The rules of the profile still apply to it.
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

// Null when the path no longer exists; nothing is created on the way.
Key* KeyOf(const Handle& h) { return Walk(Load(h.hive), h.path, false); }

// The size protocol of the value readers. With 10 bytes of data, a null `dst` gets *cb = 10 and
// success, and a buffer of 4 gets *cb = 10 and ERROR_MORE_DATA with nothing copied. With neither
// buffer nor count the call succeeds, which serves a caller who wants only the type.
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

// On the way in *cch counts the terminator, on the way out it does not: a name of 5 characters
// needs *cch of at least 6 and returns 5. When the buffer is too short *cch is left as it was,
// unlike in CopyOut.
LSTATUS CopyName(const std::u16string& name, LPWSTR dst, LPDWORD cch) {
  if (!dst || !cch) return ERROR_INVALID_PARAMETER;
  if (*cch <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), dst);
  dst[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

constexpr LSTATUS kKeyDeleted = 1018;  // ERROR_KEY_DELETED

// A value as a write gives it: its name (none: the default value), type
// and the bytes the writer gave.
Value NewValue(LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  return Value{name ? std::u16string(name) : std::u16string(), type,
               std::string(reinterpret_cast<const char*>(data), data ? size : 0)};
}

// Sets `value` in the key `k`: in the place of one of its name, else last.
void SetValueIn(Key& k, Value value) {
  // A value that is replaced keeps its position and its stored name, so the indexes RegEnumValueW
  // goes by don't move.
  if (Value* old = k.FindValue(value.name)) {
    old->type = value.type;
    old->data = std::move(value.data);
  } else {
    k.values.push_back(std::move(value));
  }
}

// What every reader of a key does before it reads: under the machine's
// lock, the handle's key as this process sees it, once the handle holds the
// `needed` rights (none: any handle); a key deleted since it was opened is
// ERROR_KEY_DELETED.
template <typename Read>
LSTATUS ReadKey(HKEY hKey, REGSAM needed, Read&& read) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  // All the needed bits must be held, not just one of them; with `needed` 0 the test passes for
  // any handle.
  if ((h->access & needed) != needed) return ERROR_ACCESS_DENIED;
  Key* k = KeyOf(*h);
  // Asked after KeyOf has loaded the hive and before the null test, so that a status reported here
  // reaches the caller instead of being taken for a deleted key.
  if (const LSTATUS want = hive::LoadWant(); want != ERROR_SUCCESS) return want;
  if (!k) return kKeyDeleted;
  // `read` runs with the lock still held, so the key and its values stay put while they are copied
  // out.
  return read(*k);
}

// What opening and creating a key share: under the machine's lock, the
// handle of lpSubKey below hKey with the rights asked for (the 32/64-bit
// view flags dropped: the registry has one view), handed to `check`, and
// given out only when `check` succeeds.
template <typename Check>
LSTATUS OpenSubkey(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, HKEY* phkResult, Check&& check) {
  // The result is cleared before anything else can fail, so every later error leaves the caller
  // with a null handle.
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* base = Resolve(hKey, tmp);
  if (!base) return ERROR_INVALID_HANDLE;
  // The rights of the new handle come from samDesired alone; those of the base handle are not
  // passed on.
  Handle h{base->hive, PathBelow(*base, lpSubKey), samDesired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY)};
  if (const LSTATUS r = check(h); r != ERROR_SUCCESS) return r;
  *phkResult = NewHandle(std::move(h));
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace win32

using namespace win32;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
  return OpenSubkey(hKey, lpSubKey, samDesired, phkResult, [](Handle& h) -> LSTATUS {
    const bool found = Walk(Load(h.hive), h.path, false) != nullptr;
    if (const LSTATUS want = hive::LoadWant(); want != ERROR_SUCCESS) return want;
    // Existence is settled before the rules, so a missing key is reported as not found even below
    // a denied one.
    if (!found) return ERROR_FILE_NOT_FOUND;
    const int deny = DenialFor(h.hive, h.path);
    // A "read" rule refuses every open. A "write" rule refuses only those asking for a write
    // right: KEY_READ passes, KEY_SET_VALUE does not.
    if ((deny & kDenyRead) || ((deny & kDenyWrite) && (h.access & kWriteRights))) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, HKEY* phkResult, LPDWORD lpdwDisposition) {
  return OpenSubkey(hKey, lpSubKey, samDesired, phkResult, [&](Handle& h) -> LSTATUS {
    // A key this process sees opens without a write; another process may
    // delete it afterwards as it may delete any open key.
    bool exists = Walk(Load(h.hive), h.path, false) != nullptr;
    const int deny = DenialFor(h.hive, h.path);
    // `exists` is captured by reference, so the second call, inside the change, judges by the
    // fresh look. Making a key counts as writing: under a "write" rule a missing key is refused
    // even when only KEY_READ is asked for.
    auto denied = [&] {
      return (deny & kDenyRead) || ((deny & kDenyWrite) && (!exists || (h.access & kWriteRights)));
    };
    if (exists && denied()) return ERROR_ACCESS_DENIED;
    if (!exists) {
      const LSTATUS r = hive::Change(h.hive, [&](Key& root, bool* changed) -> LSTATUS {
        exists = Walk(root, h.path, false) != nullptr;  // another process may have made it
        if (denied()) return ERROR_ACCESS_DENIED;
        // Reported as changed only when this call made the key. `exists` stays false in that case,
        // which is what yields REG_CREATED_NEW_KEY below.
        if (!exists) *changed = Walk(root, h.path, true) != nullptr;
        return ERROR_SUCCESS;
      });
      if (r != ERROR_SUCCESS) return r;
    }
    if (lpdwDisposition) *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY hKey) {
  std::lock_guard lock(MachineMutex());
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(hKey);
  // Predefined handles are not in the table, so closing one does nothing and the handle goes on
  // working.
  if (v >= 0x80000000u && v <= 0x80000003u) return ERROR_SUCCESS;
  // Closing the same handle twice gives ERROR_INVALID_HANDLE the second time, as the entry is
  // already gone.
  return g_handles.erase(v) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](Key& k) -> LSTATUS {
    const Value* v = k.FindValue(lpValueName ? lpValueName : u"");
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Set before the copy, so the caller learns the type even when the buffer is too small.
    if (lpType) *lpType = v->type;
    return CopyOut(v->data.data(), static_cast<DWORD>(v->data.size()), lpData, lpcbData);
  });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  // The rules are asked again at each write, on top of the right granted when the handle was
  // opened.
  if (!(h->access & KEY_SET_VALUE) || (DenialFor(h->hive, h->path) & kDenyWrite)) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  Value nv = NewValue(lpValueName, dwType, lpData, cbData);
  return hive::Change(h->hive, [&](Key& root, bool* changed) -> LSTATUS {
    Key* k = Walk(root, h->path, false);
    // The key may have been deleted since the handle was opened; it is not made again here.
    if (!k) return kKeyDeleted;
    SetValueIn(*k, std::move(nv));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                        DWORD cbData) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* base = Resolve(hKey, tmp);
  if (!base) return ERROR_INVALID_HANDLE;
  const std::vector<std::u16string> path = PathBelow(*base, lpSubKey);
  // The value of hKey itself needs the handle's right to set one; a
  // sub-key is opened or made for setting a value, as RegCreateKeyExW
  // with KEY_SET_VALUE would: a rule denying reads or writes there denies it.
  if (path.size() == base->path.size() && !(base->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (DenialFor(base->hive, path) != kDenyNone) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  Value nv = NewValue(lpValueName, dwType, static_cast<const BYTE*>(lpData), cbData);
  // Kept apart from `path` so that the change can tell a deleted base key from a sub-key that is
  // merely missing.
  const std::vector<std::u16string> basePath = base->path;
  return hive::Change(base->hive, [&](Key& root, bool* changed) -> LSTATUS {
    // Without this test the creating walk below would bring a deleted base key back. Only the
    // levels beneath the base may be made.
    if (!Walk(root, basePath, false)) return kKeyDeleted;
    SetValueIn(*Walk(root, path, true), std::move(nv));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_SET_VALUE) || (DenialFor(h->hive, h->path) & kDenyWrite)) return ERROR_ACCESS_DENIED;
  const std::u16string name = lpValueName ? lpValueName : u"";
  return hive::Change(h->hive, [&](Key& root, bool* changed) -> LSTATUS {
    Key* k = Walk(root, h->path, false);
    if (!k) return kKeyDeleted;
    auto it =
        std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return EqualsNoCase(v.name, name); });
    // Returns with *changed untouched, since nothing was removed.
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// Both delete functions end here; `tree` decides whether a key that still has sub-keys may go.
static LSTATUS DeleteKeyImpl(HKEY hKey, LPCWSTR lpSubKey, bool tree) {
  std::lock_guard lock(MachineMutex());
  Handle tmp;
  const Handle* h = Resolve(hKey, tmp);
  if (!h) return ERROR_INVALID_HANDLE;
  const std::vector<std::u16string> path = PathBelow(*h, lpSubKey);
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive root cannot be deleted
  const int hive = h->hive;
  if (DenialFor(hive, path) & kDenyWrite) return ERROR_ACCESS_DENIED;
  // The entry is removed from its parent's map, so the walk stops one level short: for A\B\C it
  // goes to A\B and looks up C there.
  const std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
  return hive::Change(hive, [&](Key& root, bool* changed) -> LSTATUS {
    Key* parent = Walk(root, parentPath, false);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    auto it = parent->subkeys.find(path.back());
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    // Only sub-keys stand in the way; values don't, and they go with the key.
    if (!tree && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
    hive::EraseSubkey(*parent, path.back());
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  // Refused here because PathBelow takes a null sub-key to mean the handle's own key.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyImpl(hKey, lpSubKey, false);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKeyImpl(hKey, lpSubKey, true); }

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](Key& k) -> LSTATUS {
    // The index counts in the map's present order. If the key at index 0 is deleted between two
    // calls, the former index 1 becomes 0, so a loop that deletes as it goes should keep asking
    // for index 0.
    if (dwIndex >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k.subkeys.begin();
    std::advance(it, dwIndex);
    if (lpClass && lpcchClass && *lpcchClass) {
      lpClass[0] = 0;
      *lpcchClass = 0;
    }
    // No write time is kept for keys, so zero is given.
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return CopyName(it->first, lpName, lpcchName);
  });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](Key& k) -> LSTATUS {
    if (dwIndex >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k.values[dwIndex];
    // The name goes first: if it doesn't fit, neither type nor data is touched. If only the data
    // doesn't fit, name and type are already written and both counts changed, so the caller must
    // set them again before retrying.
    if (const LSTATUS r = CopyName(v.name, lpValueName, lpcchValueName); r != ERROR_SUCCESS) return r;
    if (lpType) *lpType = v.type;
    return CopyOut(v.data.data(), static_cast<DWORD>(v.data.size()), lpData, lpcbData);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  // No right is needed, so any handle that resolves to a living key will do.
  return ReadKey(hKey, 0, [&](Key& k) -> LSTATUS {
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(k.subkeys.size());
    // Name lengths are in characters without the terminator, data lengths in bytes. Sub-keys "Run"
    // and "Software" give maxSub 8, so a buffer for RegEnumKeyExW needs 9. A key with no entries
    // gives 0.
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& [n, s] : k.subkeys) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(n.size()));
    for (const auto& v : k.values) {
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(k.values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}
