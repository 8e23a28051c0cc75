/*
 * Turns CSIDL numbers into Windows folder paths taken from the profile, and wraps paths in item
 * lists. The folder calls all go through SpecialFolder, which maps the number to a profile name,
 * reads the configured path and checks that the folder exists on the host. An empty string from it
 * stands for every kind of failure, so callers can report only a general error. Item lists come
 * from CoTaskMemAlloc and go back through ILFree.
 */
#include "win32core/shell.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "machine_internal.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/file.h"

namespace fs = std::filesystem;

struct ITEMIDLIST {
  // Header of a single allocation: the UTF-16 path and its terminator follow directly, where
  // PathOf points. Allocation and copying must both count that tail, as sizeof covers the header
  // alone.
  char magic[8];  // "VXPIDL1"
  DWORD length;   // units of the path that follows, without its terminator
};

namespace {
char16_t* PathOf(ITEMIDLIST* p) { return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(p) + sizeof(ITEMIDLIST)); }
const char16_t* PathOf(const ITEMIDLIST* p) {
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(p) + sizeof(ITEMIDLIST));
}
}  // namespace

namespace {

const char16_t* CsidlName(int csidl) {
  // The low byte picks the folder; flags sit above it. With CSIDL_FLAG_CREATE (0x8000), 0x801A
  // still gives 0x1A, CSIDL_APPDATA.
  switch (csidl & 0xFF) {
    case CSIDL_DESKTOP: return u"DESKTOPDIRECTORY";
    case CSIDL_PROGRAMS: return u"PROGRAMS";
    case CSIDL_PERSONAL: return u"PERSONAL";
    case CSIDL_STARTMENU: return u"STARTMENU";
    case CSIDL_DESKTOPDIRECTORY: return u"DESKTOPDIRECTORY";
    case CSIDL_FONTS: return u"FONTS";
    case CSIDL_COMMON_STARTMENU: return u"COMMON_STARTMENU";
    case CSIDL_COMMON_PROGRAMS: return u"COMMON_PROGRAMS";
    case CSIDL_COMMON_DESKTOPDIRECTORY: return u"COMMON_DESKTOPDIRECTORY";
    case CSIDL_APPDATA: return u"APPDATA";
    case CSIDL_LOCAL_APPDATA: return u"LOCAL_APPDATA";
    case CSIDL_COMMON_APPDATA: return u"COMMON_APPDATA";
    case CSIDL_WINDOWS: return u"WINDOWS";
    case CSIDL_SYSTEM: return u"SYSTEM";
    case CSIDL_PROGRAM_FILES: return u"PROGRAM_FILES";
    case CSIDL_SYSTEMX86: return u"SYSTEMX86";
    case CSIDL_PROGRAM_FILESX86: return u"PROGRAM_FILESX86";
    case CSIDL_PROGRAM_FILES_COMMON: return u"PROGRAM_FILES_COMMON";
    case CSIDL_PROGRAM_FILES_COMMONX86: return u"PROGRAM_FILES_COMMONX86";
    case CSIDL_COMMON_DOCUMENTS: return u"COMMON_DOCUMENTS";
    default: return nullptr;
  }
}

// The folder's path; empty when the profile has none or it does not exist
// (and is not to be created).
std::u16string SpecialFolder(int csidl, bool create) {
  const char16_t* name = CsidlName(csidl);
  if (!name) return {};
  const std::u16string configured = win32::GetProfileValue(u"Folders", name);
  if (configured.empty()) return {};
  const std::u16string path = win32::NormalizeWindowsPath(configured);
  if (path.empty()) return {};
  fs::path host;
  if (!win32::MapPath(path, host)) return {};
  // Looked at as Windows looks up its own folder: reached from the host's
  // "/" a level at a time, never by a name of several levels.
  const int there = win32::OpenHostFolder(host);
  // The descriptor only proves that the folder exists, so it is closed at once.
  if (there >= 0) ::close(there);
  std::error_code ec;
  if (there < 0) {
    if (!create) return {};
    if (!win32::faults::MakeDirs(win32::ReachedPath(host).Path(), ec)) return {};
  }
  return path;
}

}  // namespace

// malloc(0) may return null, which a caller would take for lack of memory.
void* CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
void CoTaskMemFree(void* pv) { std::free(pv); }

LPITEMIDLIST ILCreateFromPathW(LPCWSTR pszPath) {
  const std::size_t n = win32::StrLen(pszPath);
  // Room for n units and the terminator: a path of 4 units takes 10 bytes after the header.
  auto* p = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(sizeof(ITEMIDLIST) + (n + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  std::memcpy(p->magic, "VXPIDL1", 8);
  p->length = static_cast<DWORD>(n);
  std::memcpy(PathOf(p), pszPath ? pszPath : u"", n * sizeof(char16_t));
  PathOf(p)[n] = 0;
  return p;
}

void ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  // Never creates the folder, even when csidl carries the create flag: a missing one ends in
  // E_FAIL.
  const std::u16string path = SpecialFolder(csidl, false);
  if (path.empty()) return E_FAIL;
  *ppidl = ILCreateFromPathW(path.c_str());
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST pidl, LPWSTR pszPath) {
  if (!pidl || !pszPath || std::memcmp(pidl->magic, "VXPIDL1", 8) != 0) return FALSE;
  // The length leaves out the terminator, so with a MAX_PATH of 260 the longest path that fits has
  // 259 units.
  if (pidl->length >= MAX_PATH) {
    pszPath[0] = 0;
    return FALSE;
  }
  std::memcpy(pszPath, PathOf(pidl), (pidl->length + 1) * sizeof(char16_t));
  return TRUE;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR pszPath, int csidl, BOOL fCreate) {
  if (!pszPath) return FALSE;
  const std::u16string path = SpecialFolder(csidl, fCreate != FALSE);
  // The caller's buffer must hold MAX_PATH units. On failure it is left untouched, though a folder
  // asked for may already have been made.
  if (path.empty() || path.size() >= MAX_PATH) return FALSE;
  std::copy(path.begin(), path.end(), pszPath);
  pszPath[path.size()] = 0;
  return TRUE;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  // Here the wish to create comes as a flag within csidl, not as an argument of its own.
  const std::u16string path = SpecialFolder(csidl, (csidl & CSIDL_FLAG_CREATE) != 0);
  if (path.empty() || path.size() >= MAX_PATH) return E_FAIL;
  std::copy(path.begin(), path.end(), pszPath);
  pszPath[path.size()] = 0;
  return S_OK;
}
