#include "engine/regkey.h"

#include "engine/config.h"

#include <algorithm>
#include <string>

void OwnedRegKey::reset(HKEY key) {
  if (m_key && m_key != key) RegCloseKey(m_key);
  m_key = key;
}

OwnedRegKey OpenOrCreate(HKEY root, LPCWSTR path, REGSAM createAccess) {
  OwnedRegKey key;
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) return key;
  if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, createAccess, nullptr, key.put(), nullptr) ==
      ERROR_SUCCESS)
    return key;
  return OwnedRegKey();
}

BOOL QueryString(HKEY key, LPCWSTR name, DWORD bytes, CString& out, OddByte odd, DWORD* pType) {
  std::u16string buf(bytes / 2 + 1, u'\0');
  DWORD size = bytes, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) != ERROR_SUCCESS)
    return FALSE;
  if (pType) *pType = type;
  const DWORD roundUp = odd == OddByte::Keep ? 1 : 0;
  buf.resize(std::min<std::size_t>((size + roundUp) / 2, (bytes + roundUp) / 2));
  const auto nul = buf.find(u'\0');
  if (nul != std::u16string::npos) buf.resize(nul);
  out = CString(buf);
  return TRUE;
}

bool SetString(HKEY key, LPCWSTR name, const CString& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                        static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, LPCWSTR name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

CString EditionName(const CString& languageLower, bool beta) {
  CString name = g_strProductCaption + u"_" + languageLower;
  if (beta) name += kBetaSuffix;
  return name;
}

CString EditionUninstallKey(bool beta) {
  return CString(kUninstallEntriesKey) + u"\\" + EditionName(g_strLanguageLower, beta);
}
