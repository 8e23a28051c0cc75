#include "regquery.h"

#include <algorithm>
#include <string>

#include "win32core/registry.h"

namespace probes {

BOOL QueryString(HKEY key, LPCWSTR name, DWORD bytes, CString& out) {
  std::u16string buf(bytes / 2 + 1, u'\0');
  DWORD size = bytes, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) != ERROR_SUCCESS)
    return FALSE;
  buf.resize(std::min<std::size_t>(size / 2, bytes / 2));
  const auto nul = buf.find(u'\0');
  if (nul != std::u16string::npos) buf.resize(nul);
  out = CString(buf);
  return TRUE;
}

}  // namespace probes
