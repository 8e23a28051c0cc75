// The newest .NET Framework the machine has, from the setup keys of each
// version.
#include "runners/probes.h"

#include <cstdlib>
#include <set>
#include <vector>

#include "engine/config.h"
#include "engine/regkey.h"
#include "win32core/codepage.h"
#include "win32core/registry.h"

const std::map<CString, CString> g_mapDotNetVersions = {
    {CString(u"3.5"), CString(u"35")}, {CString(u"4.0"), CString(u"40")}, {CString(u"4.5"), CString(u"45")},
    {CString(u"4.6"), CString(u"46")}, {CString(u"4.7"), CString(u"47")}, {CString(u"4.8"), CString(u"48")},
};

namespace {

void AddUnique(std::vector<CString>& list, const CString& s) {
  for (const CString& x : list)
    if (x == s) return;
  list.push_back(s);
}

// The "Version" of each sub-key (Client, Full, ...) of a v4 key.
void CollectDotNetVersionValues(HKEY ndp, const CString& name, std::vector<CString>& out) {
  OwnedRegKey v4;
  if (RegOpenKeyExW(ndp, name, 0, KEY_READ, v4.put()) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    WCHAR sub[1025] = {};
    DWORD len = 1024;
    if (RegEnumKeyExW(v4.get(), i, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    OwnedRegKey k;
    if (RegOpenKeyExW(v4.get(), sub, 0, KEY_READ, k.put()) == ERROR_SUCCESS) {
      CString version;
      if (QueryString(k.get(), u"Version", 512, version)) AddUnique(out, version);
    }
  }
}

std::vector<CString> CollectDotNetVersions() {
  std::vector<CString> out;
  OwnedRegKey ndp;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP", 0, KEY_READ, ndp.put()) !=
      ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[1025] = {};
    DWORD len = 1024;
    if (RegEnumKeyExW(ndp.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CString lower(name);
    lower.MakeLower();
    const int v = lower.Find(u'v');
    if (v < 0) continue;
    // The C run time's conversion of the one character after the "v".
    const std::string digit = win32::Utf16ToUtf8(lower.Mid(v + 1, 1).view());
    char* end = nullptr;
    const double d = std::strtod(digit.c_str(), &end);
    if (end == digit.c_str()) continue;
    if (d == 2 || (d > 2 && d < 4)) {
      AddUnique(out, CString(name));
    } else if (d >= 4) {
      CollectDotNetVersionValues(ndp.get(), CString(name), out);
    }
  }
  return out;
}

}  // namespace

BOOL DetectDotNetVersion() {
  g_strDotNetVersion.Empty();
  const std::vector<CString> collected = CollectDotNetVersions();
  if (collected.empty()) return FALSE;
  std::set<CString> normalised;
  for (CString s : collected) {
    if (s.IsEmpty()) continue;
    const char16_t c = s[0];
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) s = s.Mid(1);
    if (s.GetLength() > 5) s = s.Left(5);
    normalised.insert(s);
  }
  if (normalised.empty()) {  // only empty texts: the walk finds no key
    g_strDotNetVersion = g_mapDotNetVersions.begin()->first;
    return TRUE;
  }
  const CString& largest = *normalised.rbegin();
  for (const auto& [key, value] : g_mapDotNetVersions) {
    if (largest.Find(key) >= 0) {
      g_strDotNetVersion = key;
      return TRUE;
    }
  }
  g_strDotNetVersion = g_mapDotNetVersions.begin()->first;
  return TRUE;
}

BOOL HasDotNetFramework() {
  DetectDotNetVersion();
  return g_strDotNetVersion.IsEmpty() ? FALSE : TRUE;
}
