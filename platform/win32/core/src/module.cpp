#include "win32core/module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "locking/guarded.h"
#include "machine_internal.h"
#include "win32core/cstring.h"
#include "win32core/wholefile.h"

namespace fs = std::filesystem;

struct HINSTANCE__ {
  std::u16string fileName;  // file name part, for GetModuleHandleW
  std::u16string path;      // full Windows path (packs)
  bool system = false;
  bool preloaded = false;
  int refs = 0;
  std::map<std::string, FARPROC> exports;
  struct Resource {
    std::u16string type;  // "#6" or a name in upper case
    std::u16string name;  // "#2015" or a name in upper case
    std::string data;
  };
  std::vector<std::unique_ptr<Resource>> resources;
};

namespace {

using Module = HINSTANCE__;

Module g_program;  // the program itself: no resources

struct Modules {
  std::vector<std::unique_ptr<Module>> live;  // packs and system libraries
  HINSTANCE resourceHandle = nullptr;
};
// Reached through a function: system modules register from static
// initialisers of other units, before this unit's own globals are built
// (a recursive mutex has no constant initialisation).
locking::Guarded<Modules, std::recursive_mutex>& LiveModules() {
  static auto* modules = new locking::Guarded<Modules, std::recursive_mutex>();
  return *modules;
}

bool IsLive(const Modules& modules, HMODULE h) {
  if (h == &g_program) return true;
  for (const auto& m : modules.live)
    if (m.get() == h) return true;
  return false;
}

std::u16string FileNamePart(std::u16string_view path) {
  const std::size_t s = path.find_last_of(u"\\/");
  return std::u16string(s == std::u16string_view::npos ? path : path.substr(s + 1));
}

// Resource type or name as stored: "#n" for numeric ids, upper case for names.
std::u16string Key(LPCWSTR p) {
  if (IS_INTRESOURCE(p)) return u"#" + win32::Utf8ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(p)));
  std::u16string s(p);
  for (auto& c : s) c = win32::ToUpper(c);
  if (s.size() > 1 && s[0] == u'#') {  // "#123" names the numeric id
    const std::string digits = win32::Utf16ToUtf8(s.substr(1));
    return u"#" + win32::Utf8ToUtf16(std::to_string(std::strtoul(digits.c_str(), nullptr, 10)));
  }
  return s;
}

// Parses a resource pack; false when the file is not a valid pack.
bool ParsePack(const std::string& bytes, Module& m) {
  std::size_t pos = 0;
  auto need = [&](std::size_t n) { return n <= bytes.size() - pos; };
  auto u16 = [&]() {
    const auto v = static_cast<unsigned>(static_cast<unsigned char>(bytes[pos]) |
                                         (static_cast<unsigned char>(bytes[pos + 1]) << 8));
    pos += 2;
    return v;
  };
  auto u32 = [&]() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    pos += 4;
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 8, "VXRESPK1") != 0) return false;
  pos = 8;
  const std::uint32_t count = u32();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto r = std::make_unique<Module::Resource>();
    if (!need(2)) return false;
    const unsigned typeLen = u16();
    if (!need(typeLen)) return false;
    const std::string type = bytes.substr(pos, typeLen);
    pos += typeLen;
    if (!need(2)) return false;
    const unsigned nameLen = u16();
    if (!need(nameLen)) return false;
    const std::string name = bytes.substr(pos, nameLen);
    pos += nameLen;
    if (!need(8)) return false;
    const std::uint32_t id = u32();
    const std::uint32_t size = u32();
    if (!need(size)) return false;
    r->data = bytes.substr(pos, size);
    pos += size;
    r->type = Key(win32::Utf8ToUtf16(type).c_str());
    r->name = nameLen ? Key(win32::Utf8ToUtf16(name).c_str()) : u"#" + win32::Utf8ToUtf16(std::to_string(id));
    m.resources.push_back(std::move(r));
  }
  return pos == bytes.size();
}

Module::Resource* Find(Module* m, LPCWSTR name, LPCWSTR type) {
  const std::u16string n = Key(name), t = Key(type);
  for (auto& r : m->resources)
    if (r->type == t && r->name == n) return r.get();
  return nullptr;
}

// A pack of `bytes` loaded as the module of `path`; null (a bad format)
// when they are not a pack.
HMODULE Loaded(Modules& modules, const std::string& bytes, const std::u16string& path) {
  auto m = std::make_unique<Module>();
  m->path = path;
  m->fileName = FileNamePart(path);
  if (!ParsePack(bytes, *m)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  m->refs = 1;
  modules.live.push_back(std::move(m));
  return modules.live.back().get();
}

}  // namespace

namespace win32 {

void RegisterSystemModule(const std::u16string& fileName, const std::map<std::string, FARPROC>& exports,
                          bool preloaded) {
  const auto modules = LiveModules().lock();
  for (auto& m : modules->live) {
    if (m->system && win32::EqualsNoCase(m->fileName, fileName)) {
      m->exports = exports;
      m->preloaded = preloaded;
      return;
    }
  }
  auto m = std::make_unique<Module>();
  m->fileName = fileName;
  m->system = true;
  m->preloaded = preloaded;
  m->exports = exports;
  modules->live.push_back(std::move(m));
}

void UnregisterSystemModule(const std::u16string& fileName) {
  std::erase_if(LiveModules().lock()->live, [&](const auto& m) { return m->system && win32::EqualsNoCase(m->fileName, fileName); });
}

}  // namespace win32

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string wanted(lpLibFileName);
  const auto modules = LiveModules().lock();
  if (wanted.find_first_of(u"\\/") == std::u16string::npos) {
    // A bare name: the system libraries only.
    for (auto& m : modules->live) {
      if (m->system && win32::EqualsNoCase(m->fileName, wanted)) {
        ++m->refs;
        return m.get();
      }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::u16string path = win32::NormalizeWindowsPath(wanted);
  for (auto& m : modules->live) {
    if (!m->system && win32::EqualsNoCase(m->path, path)) {
      ++m->refs;
      return m.get();
    }
  }
  fs::path host;
  win32::ReachedPath reached;
  std::string bytes;
  std::error_code ec;
  // Read through the folder its drive is held by (ReachedPath).
  if (path.empty() || !win32::MapPath(path, host) || (reached.Reach(host), !fs::is_regular_file(reached.Path(), ec)) ||
      !win32::ReadHostFile(reached.Path(), bytes)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Loaded(*modules, bytes, path);
}

HMODULE win32::LoadLibraryIn(int dir, std::u16string_view name, std::u16string_view path) {
  std::string bytes;
  // One entry of the folder: a Windows name of more than one level is
  // none (the host's own separator the open refuses).
  const bool one = !name.empty() && name.find(u'\\') == std::u16string_view::npos;
  if (!one || !win32::ReadEntryFileIn(dir, win32::Utf16ToUtf8(name), bytes)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Loaded(*LiveModules().lock(), bytes, win32::NormalizeWindowsPath(std::u16string(path)));
}

BOOL FreeLibrary(HMODULE hLibModule) {
  const auto modules = LiveModules().lock();
  if (!IsLive(*modules, hLibModule) || hLibModule == &g_program) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (hLibModule->system) {
    if (hLibModule->refs > 0) --hLibModule->refs;
    return TRUE;
  }
  if (--hLibModule->refs <= 0) {
    if (modules->resourceHandle == hLibModule) modules->resourceHandle = nullptr;
    std::erase_if(modules->live, [&](const auto& m) { return m.get() == hLibModule; });
  }
  return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return &g_program;
  const std::u16string name = FileNamePart(lpModuleName);
  const auto modules = LiveModules().lock();
  for (auto& m : modules->live) {
    if (win32::EqualsNoCase(m->fileName, name) && (m->refs > 0 || m->preloaded)) return m.get();
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  const auto modules = LiveModules().lock();
  if (!IsLive(*modules, hModule) || !lpProcName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto it = hModule->exports.find(lpProcName);
  if (it == hModule->exports.end()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  const auto modules = LiveModules().lock();
  if (!hModule) hModule = &g_program;
  if (!IsLive(*modules, hModule) || !lpName || !lpType) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (auto* r = Find(hModule, lpName, lpType)) return reinterpret_cast<HRSRC>(r);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) { return reinterpret_cast<HGLOBAL>(hResInfo); }

LPVOID LockResource(HGLOBAL hResData) {
  if (!hResData) return nullptr;
  return reinterpret_cast<Module::Resource*>(hResData)->data.data();
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) return 0;
  return static_cast<DWORD>(reinterpret_cast<Module::Resource*>(hResInfo)->data.size());
}

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) return 0;
  const auto modules = LiveModules().lock();
  if (!hInstance) hInstance = &g_program;
  Module::Resource* r = IsLive(*modules, hInstance) ? Find(hInstance, MAKEINTRESOURCEW(uID), RT_STRING) : nullptr;
  const std::size_t len = r ? r->data.size() / 2 : 0;
  if (cchBufferMax == 0) {
    *reinterpret_cast<LPCWSTR*>(lpBuffer) = r ? reinterpret_cast<LPCWSTR>(r->data.data()) : nullptr;
    return static_cast<int>(len);
  }
  const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(cchBufferMax - 1));
  for (std::size_t i = 0; i < n; ++i)
    lpBuffer[i] = static_cast<char16_t>(static_cast<unsigned char>(r->data[2 * i]) |
                                        (static_cast<unsigned char>(r->data[2 * i + 1]) << 8));
  lpBuffer[n] = 0;
  if (!r) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return static_cast<int>(n);
}

HINSTANCE AfxGetResourceHandle() {
  const auto modules = LiveModules().lock();
  return modules->resourceHandle ? modules->resourceHandle : &g_program;
}

void AfxSetResourceHandle(HINSTANCE hInstResource) {
  LiveModules().lock()->resourceHandle = hInstResource;
}

HINSTANCE AfxGetInstanceHandle() { return &g_program; }
