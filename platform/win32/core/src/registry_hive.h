// The registry's keys and values as the hive files under the machine root
// hold them, and the cache of the loaded hives. Callers hold MachineMutex().
#pragma once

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
// The root key of the hive, read again when its file changed since the last
// look.
Key& Load(int hive);
// Writes the hive to its file; false (the unsaved change dropped) when it
// cannot be written.
bool Save(int hive);

}  // namespace win32::hive
