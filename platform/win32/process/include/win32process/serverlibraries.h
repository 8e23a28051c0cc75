// The in-process servers of the sample medium's product and the class keys
// a registration keeps of them, as the machine's registration helper
// (regsvr32.exe) writes them and the installer reads them back: each
// library has one fixed class id, and its registration is the key
//   HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\<class id>\InprocServer32
// whose default value is the library's full Windows path.
#pragma once

#include <string>
#include <string_view>

namespace win32::medium {

struct ServerLibrary {
  const char16_t* file;     // its file name
  const char16_t* classId;  // its class id, with the braces
};

inline constexpr ServerLibrary kServerLibraries[] = {
    {u"Quillby.dll", u"{4E7A2C91-3B5D-4F08-9A61-C2D8E5F17B34}"},
    {u"Sorvane.dll", u"{B1D94F63-7C2E-4A85-8E3F-605A9D2C41E7}"},
};

// HKLM's SOFTWARE\Classes\CLSID\<class id>: the key a registration makes
// and an unregistration removes, whole.
inline std::u16string ClassKeyOf(const ServerLibrary& library) {
  return std::u16string(u"SOFTWARE\\Classes\\CLSID\\") + library.classId;
}

// Its InprocServer32 key, whose default value names the library.
inline std::u16string ServerKeyOf(const ServerLibrary& library) { return ClassKeyOf(library) + u"\\InprocServer32"; }

// The library of that file name (compared as Windows compares names,
// whatever their case), or null.
inline const ServerLibrary* ServerLibraryNamed(std::u16string_view file) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (const ServerLibrary& library : kServerLibraries) {
    const std::u16string_view name = library.file;
    if (name.size() != file.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(name[i]) == lower(file[i]);
    if (same) return &library;
  }
  return nullptr;
}

}  // namespace win32::medium
