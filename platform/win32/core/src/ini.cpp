#include "win32core/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ini_document.h"
#include "locking/guarded.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "machine_internal.h"
#include "win32core/cstring.h"
#include "win32core/machine.h"
#include "win32core/threadslot.h"
#include "win32core/wholefile.h"

namespace fs = std::filesystem;
using win32::detail::IniDocument;

namespace {

// A file name without any folder is taken from the Windows folder.
bool ResolveIniPath(LPCWSTR lpFileName, fs::path& host) {
  if (!lpFileName || !*lpFileName) return false;
  std::u16string name(lpFileName);
  if (name.find_first_of(u"\\/:") == std::u16string::npos) {
    const std::u16string windows = win32::GetProfileValue(u"Folders", u"WINDOWS", u"C:\\Windows");
    name = windows + u"\\" + name;
  }
  return win32::MapPath(name, host);
}

// The last file parsed, with the bytes it was parsed from: a package list
// reads one file some thousand times, and comparing bytes is much cheaper
// than parsing them again (a time stamp could miss a quick rewrite).
struct Cached {
  fs::path host;
  std::string bytes;
  UINT codePage = 0;
  std::shared_ptr<const IniDocument> doc;
  int encoding = 0;
};
// Taken after the machine lock when both are held (writes), and never
// the other way round.
locking::Guarded<Cached> g_cache;

// The document of `bytes`, read from `host` (empty for a file read through
// a folder's descriptor): parsed again only where the last one parsed was
// another file's, or other bytes.
std::shared_ptr<const IniDocument> Parsed(const fs::path& host, std::string bytes, int* encoding = nullptr) {
  const UINT cp = GetACP();
  const auto cache = g_cache.lock();
  if (!cache->doc || cache->host != host || cache->codePage != cp || cache->bytes != bytes) {
    cache->doc = std::make_shared<const IniDocument>(win32::DecodeText(bytes, cp, &cache->encoding));
    cache->host = host;
    cache->bytes = std::move(bytes);
    cache->codePage = cp;
  }
  if (encoding) *encoding = cache->encoding;
  return cache->doc;
}

std::shared_ptr<const IniDocument> LoadIni(LPCWSTR lpFileName, int* encoding = nullptr, fs::path* hostOut = nullptr) {
  fs::path host;
  if (!ResolveIniPath(lpFileName, host)) return nullptr;
  if (hostOut) *hostOut = host;
  std::error_code ec;
  std::string bytes;
  // Read through the folder its drive is held by (ReachedPath); the cache
  // knows it by its name.
  const win32::ReachedPath reached(host);
  if (fs::is_directory(reached.Path(), ec) || !win32::ReadHostFile(reached.Path(), bytes)) return nullptr;
  return Parsed(host, std::move(bytes), encoding);
}

// Copies a list of zero-terminated names, ending with a second zero.
DWORD CopyList(const std::vector<std::u16string>& names, LPWSTR out, DWORD nSize) {
  if (nSize == 0) return 0;
  if (nSize == 1) {
    out[0] = 0;
    return 0;
  }
  std::u16string all;
  for (const auto& n : names) {
    all += n;
    all += u'\0';
  }
  // A list that exactly fills the buffer counts as cut, as on Windows: the
  // bytes are the same either way, only the length returned differs.
  if (all.size() + 1 < nSize) {
    std::copy(all.begin(), all.end(), out);
    out[all.size()] = 0;
    if (all.empty()) {
      out[1 < nSize ? 1 : 0] = 0;
      return 0;
    }
    return static_cast<DWORD>(all.size());
  }
  // Cut: nSize - 2 units, then the two terminators.
  std::copy(all.begin(), all.begin() + (nSize - 2), out);
  out[nSize - 2] = 0;
  out[nSize - 1] = 0;
  return nSize - 2;
}

DWORD CopyValue(std::u16string_view v, LPWSTR out, DWORD nSize) {
  if (nSize == 0) return 0;
  const std::size_t n = std::min<std::size_t>(v.size(), nSize - 1);
  std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// The value of `key` in `doc` read as GetPrivateProfileIntW reads it.
UINT ProfileInt(const IniDocument& doc, LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
  const auto v = doc.Get(lpAppName, lpKeyName);
  if (!v || v->empty()) return static_cast<UINT>(nDefault);
  const std::u16string& s = *v;
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  UINT value = 0;  // wraps like a 32-bit accumulator
  if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    for (i += 2; i < s.size(); ++i) {
      const char16_t c = s[i];
      UINT d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else break;
      value = value * 16u + d;
    }
  } else {
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) value = value * 10u + static_cast<UINT>(s[i] - u'0');
  }
  return neg ? 0u - value : value;
}


// Sets key=value in `doc` (a null value deletes the key, a null key the
// section); false when a delete found nothing. A delete that finds nothing
// writes nothing: no new file, and the old one keeps its bytes (rewriting
// would change its line ends).
bool Change(IniDocument& doc, LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
  if (!lpKeyName) return doc.DeleteSection(lpAppName);
  if (!lpString) return doc.DeleteKey(lpAppName, lpKeyName);
  doc.Set(lpAppName, lpKeyName, lpString);
  return true;
}

// Why the file open as `fd` (its status `st`) is not this account's own
// to rewrite: another account's, one that another account may write by
// its mode, or one whose access list lets another account write it (the
// user's account said as WhatUserMayDoTo says it, for a process of
// another account than the user's; any other as WhoElseMayWrite does);
// empty when it is.
std::u16string NotOwnProblem(int fd, const struct stat& st) {
  char text[96];
  if (st.st_uid != ::geteuid()) {
    std::snprintf(text, sizeof text, " is not this account's own file (it is the account %ld's)",
                  static_cast<long>(st.st_uid));
    return win32::Utf8ToUtf16(text);
  }
  // A file with an access list has its mask in the mode's group bits: what
  // lets another account write it is then said as the list says it.
  const std::string other = win32::WhoElseMayWrite(fd, false);
  if (other.rfind("its mode ", 0) == 0) {
    std::snprintf(text, sizeof text, " may be written by another account (mode %04o)",
                  static_cast<unsigned>(st.st_mode & 07777));
    return win32::Utf8ToUtf16(text);
  }
  const long user = win32::GetMachineInfo().userAccount;
  if (user >= 0 && static_cast<uid_t>(user) != ::geteuid())
    if (const std::u16string may = win32::WhatUserMayDoTo(fd); !may.empty()) return u": " + may;
  return other.empty() ? std::u16string() : u": " + win32::Utf8ToUtf16(other);
}

// The file `name` of the open folder `dir`, opened there without following
// a link and read whole: false (errno set) when it cannot be; ENOENT when
// nothing is there, ELOOP for a link, EISDIR for a folder.
// `notOwn`, where given, gets why the file is not this account's own to
// rewrite (NotOwnProblem), and then nothing is read.
bool ReadIniIn(int dir, std::u16string_view name, std::string& bytes, struct stat& st,
               std::u16string* notOwn = nullptr) {
  const int fd = win32::OpenEntryFileIn(dir, win32::Utf16ToUtf8(name), st);
  if (fd < 0) return false;
  if (notOwn) *notOwn = NotOwnProblem(fd, st);
  const bool ok = !(notOwn && !notOwn->empty()) && win32::ReadWhole(fd, bytes);
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// GetPrivateProfileStringW on the document read (null: no file there).
DWORD ProfileString(const IniDocument* doc, LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                    LPWSTR lpReturnedString, DWORD nSize) {
  if (!doc) SetLastError(ERROR_FILE_NOT_FOUND);
  if (!lpAppName) return CopyList(doc ? doc->SectionNames() : std::vector<std::u16string>{}, lpReturnedString, nSize);
  if (doc) {
    // The key list of a missing section, or of one that holds no keys, is
    // the default, as a value is.
    if (!lpKeyName && doc->HasSection(lpAppName)) {
      const auto keys = doc->KeyNames(lpAppName);
      if (!keys.empty()) return CopyList(keys, lpReturnedString, nSize);
    }
    if (auto v = lpKeyName ? doc->Get(lpAppName, lpKeyName) : std::nullopt) {
      SetLastError(ERROR_SUCCESS);
      return CopyValue(*v, lpReturnedString, nSize);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  std::u16string def = lpDefault ? lpDefault : u"";
  while (!def.empty() && def.back() == u' ') def.pop_back();
  return CopyValue(def, lpReturnedString, nSize);
}
}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString) return 0;
  const auto doc = LoadIni(lpFileName);
  return ProfileString(doc.get(), lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return 0;
  const auto doc = LoadIni(lpFileName);
  if (!doc) return static_cast<UINT>(nDefault);
  return ProfileInt(*doc, lpAppName, lpKeyName, nDefault);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) return FALSE;
  std::lock_guard lock(win32::MachineMutex());
  IniDocument doc;
  int encoding = win32::kEncAnsi;
  fs::path host;
  if (const auto loaded = LoadIni(lpFileName, &encoding, &host)) {
    doc = *loaded;
  } else {
    if (host.empty() && !ResolveIniPath(lpFileName, host)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    std::error_code ec;
    if (!fs::is_directory(win32::ReachedPath(host.parent_path()).Path(), ec)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    doc = IniDocument();
    encoding = win32::kEncAnsi;
  }
  if (!Change(doc, lpAppName, lpKeyName, lpString)) return TRUE;
  if (!win32::WriteHostFileAtomic(win32::ReachedPath(host).Path(),
                                  win32::EncodeText(doc.Text(), encoding, CP_ACP))) {
    SetLastError(win32::ErrnoToWin32(errno));  // a full disk is told as one
    return FALSE;
  }
  return TRUE;
}

namespace {
// Why the last WritePrivateProfileStringIn of this thread refused the file
// at its name (ProfileWriteProblem).
win32::ThreadSlot<std::u16string> t_writeProblem;
}  // namespace

namespace win32 {

bool ProfileFileIn(int dir, std::u16string_view name) {
  struct stat st {};
  return ::fstatat(dir, Utf16ToUtf8(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
}

UINT GetPrivateProfileIntIn(int dir, std::u16string_view name, LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
  if (!lpAppName || !lpKeyName) return 0;
  std::string bytes;
  struct stat st {};
  if (!ReadIniIn(dir, name, bytes, st)) return static_cast<UINT>(nDefault);
  return ProfileInt(*Parsed({}, std::move(bytes)), lpAppName, lpKeyName, nDefault);
}

DWORD GetPrivateProfileStringIn(int dir, std::u16string_view name, LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                LPCWSTR lpDefault, LPWSTR lpReturnedString, DWORD nSize) {
  if (!lpReturnedString) return 0;
  std::string bytes;
  struct stat st {};
  const auto doc = ReadIniIn(dir, name, bytes, st) ? Parsed({}, std::move(bytes)) : nullptr;
  return ProfileString(doc.get(), lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);
}

const std::u16string& ProfileWriteProblem() { return *t_writeProblem; }

BOOL WritePrivateProfileStringIn(int dir, std::u16string_view name, LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                 LPCWSTR lpString) {
  std::u16string& problem = *t_writeProblem;
  problem.clear();
  if (!lpAppName) return FALSE;
  std::lock_guard lock(MachineMutex());
  std::string bytes;
  struct stat st {};
  int encoding = kEncAnsi;
  IniDocument doc;
  // Only this account's own file, which no other may write, is read as
  // the one to change: another's bytes would come out as this account's.
  if (ReadIniIn(dir, name, bytes, st, &problem)) {
    doc = IniDocument(DecodeText(bytes, GetACP(), &encoding));
  } else if (!problem.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  } else if (errno != ENOENT) {
    // A folder, or a link, at the name is never written through.
    SetLastError(errno == EISDIR || errno == ELOOP || errno == EACCES ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno));
    return FALSE;
  }
  if (!Change(doc, lpAppName, lpKeyName, lpString)) return TRUE;
  // Written new with a data file's mode, never the one found at the name.
  if (!WriteFileWholeIn(dir, Utf16ToUtf8(name), EncodeText(doc.Text(), encoding, CP_ACP), FileKind::kData)) {
    SetLastError(ErrnoToWin32(errno));  // a full disk is told as one
    return FALSE;
  }
  return TRUE;
}

}  // namespace win32
