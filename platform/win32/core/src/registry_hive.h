// The registry's keys and values as the hive files under the machine root
// hold them, and the cache of the loaded hives. Callers hold MachineMutex().
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/cstring.h"
#include "win32core/registry.h"

namespace win32::hive {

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
  // Key lines that name no key (an unclosed bracket, a name that is not
  // UTF-8, ...), each with the lines that followed it up to the next key
  // line, as they were: written back after this key's own lines, the key
  // they stood after in the file.
  std::vector<std::string> damaged;
  Value* FindValue(std::u16string_view name) {
    for (auto& v : values)
      if (EqualsNoCase(v.name, name)) return &v;
    return nullptr;
  }
};

// The hives, numbered as their predefined keys are (HKEY_CLASSES_ROOT + n).
constexpr int kHiveCount = 4;

// The key at `path` below root; when `create`, missing keys are made on the
// way (and *created set). Null when a key is missing and not made.
Key* Walk(Key& root, const std::vector<std::u16string>& path, bool create, bool* created = nullptr);
// Removes the sub-key `name` of `parent` with its whole tree. The damaged
// key lines kept in the tree stay, with the parent.
void EraseSubkey(Key& parent, std::u16string_view name);
// The root key of the hive, read again when its file changed since the last
// look. For reading only: the file is always replaced whole, so a reader
// needs no lock. A file the process lacked the means to read (no
// descriptor or memory left) leaves the hive as last read, read again at
// the next look, and LoadWant says so.
Key& Load(int hive);
// The Windows error of the want (win32core/want.h) that kept the last Load
// of this thread from reading its file; ERROR_SUCCESS where none did.
LSTATUS LoadWant();
// Makes one registry write. Other processes write the same hive file, so
// the change is applied to the hive as its file holds it now, not to what
// this process read before: under an exclusive lock on the hive (an flock
// on its lock file beside it), the file is read again, `change` is applied
// to its root key and the file is replaced, then the lock is released.
// `change` returns the call's status and sets *changed when it changed the
// hive (it changes nothing when it fails); the hive is saved only then.
// ERROR_CANTWRITE, with the old file kept and the change dropped, when the
// hive cannot be locked, read or written.
LSTATUS Change(int hive, const std::function<LSTATUS(Key& root, bool* changed)>& change);

// Writes the user's hive `path` whole (WriteHostFileAtomic): root's, 0600,
// and read by the user's account `user` (-1, or this process's account:
// none of its own) through an access-list entry the file has before it
// replaces the hive. False with errno set, the hive as it was, where it
// cannot be written or the host refuses the access list (`*listRefused`
// set then): a hive the user's account could not read is never put in
// place.
bool WriteUsersHive(const std::filesystem::path& path, std::string_view text, long user,
                    bool* listRefused = nullptr);

}  // namespace win32::hive
