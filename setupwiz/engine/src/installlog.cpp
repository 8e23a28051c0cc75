#include "engine/installlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

#include "engine/config.h"
#include "utf/utf.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/shell.h"

namespace {

constexpr int kLimit = 259;  // log path bytes; line units and bytes, CR LF included

// The first error of a line that could not be written; the log is written
// by one thread at a time, the install thread or the main thread.
std::atomic<DWORD> g_logError{ERROR_SUCCESS};
constexpr DWORD kErrorFilenameExcedRange = 206;

// The text in the ANSI code page, cut at a character boundary so that it
// holds at most `maxBytes` bytes.
std::string ToAnsiCut(std::u16string_view text, std::size_t maxBytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t n = utf::CharLength(text, i);
    const std::string bytes = win32::ToCodePage(text.substr(i, n), CP_ACP);
    if (out.size() + bytes.size() > maxBytes) break;
    out += bytes;
    i += n - 1;
  }
  return out;
}

// Whether the path fits the log path's limit in the ANSI code page.
bool FitsAnsiLimit(LPCWSTR path) {
  char ansi[kLimit + 1];
  return WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi, nullptr, nullptr) > 0;
}

// The installation folder the log is opened in while g_strInstallDir
// names it (HoldInstallLogFolder), and its spelling.
std::mutex g_logFolderMutex;
int g_logFolder = -1;
CString g_logFolderSpelled;

// Opens the log `logPath` in the held folder when g_strInstallDir is the
// folder held, by its path otherwise.
BOOL OpenLogFile(CFile& file, const CString& logPath, UINT flags, CFileException* error) {
  std::lock_guard lock(g_logFolderMutex);
  const int folder = g_logFolder >= 0 && g_strInstallDir == g_logFolderSpelled ? g_logFolder : -1;
  return file.OpenIn(folder, logPath, flags, error);
}

// Opens g_strInstallDir + "\install.log" for appending, creating it when
// missing; the error when it cannot. The file is opened by its own name: an
// ANSI form of a folder with characters outside the code page would name no
// folder, and the log must be found again when the product is removed.
DWORD OpenLog(CFile& file) {
  const CString logPath = g_strInstallDir + u"\\install.log";
  if (!FitsAnsiLimit(logPath)) return kErrorFilenameExcedRange;  // longer than the limit: refused, never cut
  CFileException error;
  if (OpenLogFile(file, logPath, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyNone,
                  &error))
    return ERROR_SUCCESS;
  return error.m_lOsError > 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_ACCESS_DENIED;
}

// The bytes WriteInstallLog appends for a line: CR LF and the text in the
// ANSI code page, cut to the line's limits.
std::string LineBytes(LPCWSTR lpszText) {
  CString line = CString(u"\r\n") + (lpszText ? lpszText : u"");
  line = line.Left(kLimit);
  return ToAnsiCut(line.view(), kLimit);
}

// The bytes of the log; none when it cannot be read.
std::string ReadLog() {
  const CString logPath = g_strInstallDir + u"\\install.log";
  if (!FitsAnsiLimit(logPath)) return {};
  CFile file;
  if (!OpenLogFile(file, logPath, CFile::modeRead | CFile::shareDenyNone, nullptr)) return {};
  std::string text;
  try {
    char block[65536];
    for (UINT n; (n = file.Read(block, sizeof block)) > 0;) text.append(block, n);
  } catch (...) {
    file.Abort();
    return {};
  }
  file.Close();
  return text;
}

// Whether the log's bytes hold the line whole: its bytes followed by the
// next line's break or the end of the file.
bool HoldsLine(const std::string& log, LPCWSTR lpszText) {
  const std::string line = LineBytes(lpszText);
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    const std::size_t end = at + line.size();
    if (end == log.size() || log.compare(end, 2, "\r\n") == 0) return true;
  }
  return false;
}

// The two lines that record a folder's creation.
std::pair<CString, CString> FolderLines(const CString& folder) {
  return {FolderMadeLine(folder), FolderCreatedLine(folder)};
}

// The lines written whole since the job started; the log is written by one
// thread at a time, but the job's thread and the page's read it apart.
std::mutex g_jobLogMutex;
std::string g_jobLog;

// What CreateFolders does with a folder of the product's that is there
// already.
enum class FoundFolder {
  // The product's own (named after it): it gets the lines of its creation
  // the log lacks, each once. The uninstall removes only the folders the log
  // names, and a log lost or damaged since the folder was made would
  // otherwise never name it again.
  kClaimed,
  // One other products share (the company's): it is the product's only when
  // its own log names it already, by a line of its creation; then the line
  // the log lacks is added. One found there otherwise may be another
  // product's, or another copy's of this one, and the uninstall handed this
  // log would take their files with it.
  kClaimedWhenNamed,
};

// Logs a folder of the product's that is there already as `found` says.
BOOL LogFoundFolder(const CString& folder, FoundFolder found) {
  const auto [made, created] = FolderLines(folder);
  const std::string log = ReadLog();
  const bool holdsMade = HoldsLine(log, made), holdsCreated = HoldsLine(log, created);
  if (found == FoundFolder::kClaimedWhenNamed && !holdsMade && !holdsCreated) return TRUE;
  return (holdsMade || WriteInstallLog(made)) && (holdsCreated || WriteInstallLog(created));
}

// Creates every missing folder of the path that a separator follows, outer
// first, and logs it. A folder longer than `ownFrom` units (one below the
// system's folder the product's folders are made in) that is there already
// is treated as `found` says; the system's folders above are logged only
// when this run makes them.
BOOL CreateFolders(LPCWSTR lpszPath, int ownFrom, FoundFolder found) {
  WCHAR buf[MAX_PATH] = {};
  const std::size_t len = win32::StrLen(lpszPath);
  if (len >= MAX_PATH) return FALSE;
  std::copy(lpszPath, lpszPath + len, buf);
  for (int i = 0; i < MAX_PATH; ++i) {
    if (buf[i] != u'\\' && buf[i] != u'/') continue;
    const CString folder(buf, i);
    const auto [made, created] = FolderLines(folder);
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (i <= ownFrom || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      if (!LogFoundFolder(folder, found)) return FALSE;
      continue;
    }
    if (!CreateDirectoryW(folder, nullptr)) return FALSE;
    if (!WriteInstallLog(made) || !WriteInstallLog(created)) {
      // A folder the log does not name would never be removed: it is taken
      // away again (it is empty), so that the next run makes and logs it.
      const DWORD error = GetLastError();
      RemoveDirectoryW(folder);
      SetLastError(error);
      return FALSE;
    }
  }
  return TRUE;
}

// The length of `lpszLocation` without its trailing backslashes when
// `lpszPath` lies below it: the folders past it are the product's. MAX_PATH
// (none is) otherwise.
int ProductPartFrom(LPCWSTR lpszLocation, LPCWSTR lpszPath) {
  CString location(lpszLocation);
  location.TrimRight(u'\\');
  const CString path(lpszPath);
  const bool below = !location.IsEmpty() && path.GetLength() > location.GetLength() &&
                     path.Left(location.GetLength()).CompareNoCase(location) == 0 &&
                     (path[location.GetLength()] == u'\\' || path[location.GetLength()] == u'/');
  return below ? location.GetLength() : MAX_PATH;
}

BOOL SpecialFolder(int csidl, LPWSTR lpszPath) {
  LPITEMIDLIST pidl = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &pidl) != S_OK) return FALSE;
  const BOOL ok = SHGetPathFromIDListW(pidl, lpszPath);
  CoTaskMemFree(pidl);
  return ok;
}

}  // namespace

namespace {

// The line `lpszText` appended to the log; with `jobs`, one of the job's
// lines a roll-back hands over too (JobLogBytes).
BOOL WriteLogLine(LPCWSTR lpszText, bool jobs) {
  CFile file;
  DWORD error = OpenLog(file);
  if (error == ERROR_SUCCESS) {
    ULONGLONG before = 0;
    bool positioned = false;
    try {
      before = file.SeekToEnd();
      positioned = true;
      const std::string bytes = LineBytes(lpszText);
      file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
      file.Close();
      std::lock_guard lock(g_jobLogMutex);
      if (jobs) g_jobLog += bytes;
    } catch (const CFileException& e) {
      error = e.m_lOsError > 0 ? static_cast<DWORD>(e.m_lOsError) : ERROR_WRITE_FAULT;
    } catch (...) {
      error = ERROR_WRITE_FAULT;
    }
    if (error != ERROR_SUCCESS) {
      // What part of the line reached the file is taken out again.
      try {
        if (positioned) file.SetLength(before);
      } catch (...) {
      }
      file.Abort();
    }
  }
  if (error == ERROR_SUCCESS) return TRUE;
  DWORD none = ERROR_SUCCESS;
  g_logError.compare_exchange_strong(none, error);
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL WriteInstallLog(LPCWSTR lpszText) { return WriteLogLine(lpszText, true); }

BOOL WriteInstallLogInHeldFolder(LPCWSTR lpszText) {
  {
    std::lock_guard lock(g_logFolderMutex);
    if (g_logFolder < 0 || g_strInstallDir != g_logFolderSpelled) return FALSE;
  }
  return WriteLogLine(lpszText, true);
}

BOOL WriteLookNoteInHeldFolder(LPCWSTR lpszText) {
  {
    std::lock_guard lock(g_logFolderMutex);
    if (g_logFolder < 0 || g_strInstallDir != g_logFolderSpelled) return FALSE;
  }
  return WriteLogLine(lpszText, false);
}

void HoldInstallLogFolder(int folder, const CString& spelled) {
  std::lock_guard lock(g_logFolderMutex);
  if (g_logFolder >= 0) ::close(g_logFolder);
  g_logFolder = folder >= 0 ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
  g_logFolderSpelled = spelled;
}

void StartJobLog() {
  std::lock_guard lock(g_jobLogMutex);
  g_jobLog.clear();
}

std::string JobLogBytes() {
  std::lock_guard lock(g_jobLogMutex);
  return g_jobLog;
}

CString FolderMadeLine(const CString& folder) {
  CString line;
  line.Format(u"CreateDirectory: \"%s\" (0)", folder);
  return line;
}

CString FolderCreatedLine(const CString& folder) {
  CString line;
  line.Format(u"CreateDirectory: \"%s\" created", folder);
  return line;
}

CString FileWrittenLine(const CString& file, unsigned long long size) {
  CString line;
  line.Format(u"File: wrote %llu to \"%s\"", size, file);
  return line;
}

std::string LogLineBytes(LPCWSTR lpszText) { return LineBytes(lpszText); }

DWORD InstallLogError() { return g_logError.load(); }
void ClearInstallLogError() { g_logError = ERROR_SUCCESS; }

CString NotAFileSaid(unsigned mode) {
  if (S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode)) return {};
  return S_ISFIFO(mode)   ? u": it is a pipe, not a file"
         : S_ISSOCK(mode) ? u": it is a socket, not a file"
                          : u": it is a device, not a file";
}

CString InstallLogNotAFile() {
  struct stat st {};
  bool there = false;
  {
    std::lock_guard lock(g_logFolderMutex);
    if (g_logFolder >= 0 && g_strInstallDir == g_logFolderSpelled)
      there = ::fstatat(g_logFolder, "install.log", &st, AT_SYMLINK_NOFOLLOW) == 0;
    else if (std::filesystem::path host; win32::MapPath((g_strInstallDir + u"\\install.log").str(), host))
      there = ::lstat(win32::ReachedPath(host).c_str(), &st) == 0;
  }
  return there ? NotAFileSaid(st.st_mode) : CString();
}

BOOL EnsureInstallLog() {
  CFile file;
  const DWORD error = OpenLog(file);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  file.Abort();
  return TRUE;
}

BOOL CreateDirectoryWithLog(LPCWSTR lpszPath) { return CreateFolders(lpszPath, MAX_PATH, FoundFolder::kClaimed); }

BOOL CreateSharedFolderWithLog(LPCWSTR lpszLocation, LPCWSTR lpszPath) {
  return CreateFolders(lpszPath, ProductPartFrom(lpszLocation, lpszPath), FoundFolder::kClaimedWhenNamed);
}

BOOL LogHeldProductFolders(LPCWSTR lpszLocation, LPCWSTR lpszPath, const std::vector<CString>& made) {
  const CString path(lpszPath);
  const int ownFrom = ProductPartFrom(lpszLocation, lpszPath);
  for (int i = 0; i < path.GetLength(); ++i) {
    if (path[i] != u'\\' && path[i] != u'/') continue;
    const CString folder = path.Left(i);
    if (std::find(made.begin(), made.end(), folder) != made.end()) {
      const auto [madeLine, createdLine] = FolderLines(folder);
      if (!WriteInstallLog(madeLine) || !WriteInstallLog(createdLine)) return FALSE;
    } else if (i > ownFrom && !LogFoundFolder(folder, FoundFolder::kClaimed)) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL PathExists(LPCWSTR lpszPath) {
  // Tested by its own name, like the log: see WriteInstallLog.
  if (!lpszPath || !FitsAnsiLimit(lpszPath)) return FALSE;
  return GetFileAttributesW(lpszPath) != INVALID_FILE_ATTRIBUTES;
}

namespace {
// Gives `each` the entries of the folder `folder` ("." and ".." aside), one
// after another, until it answers false. Whether the search ended as the
// folder's end does (or where `each` stopped it): a search that ended on
// an error (a reading that failed part way or at once) did not read the
// folder whole, and says nothing of what it did not read.
bool ForEachEntry(const CString& folder, const std::function<bool(const WIN32_FIND_DATAW&)>& each) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(folder + u"\\*", &fd);
  // No entry matched: only a drive's root, which lists no "." or "..".
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool whole = true;
  for (;;) {
    const CString name(fd.cFileName);
    if (name != u"." && name != u".." && !each(fd)) break;
    if (!FindNextFileW(h, &fd)) {
      whole = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
  }
  FindClose(h);
  return whole;
}
}  // namespace

BOOL IsDirectoryEmpty(LPCWSTR lpszFolder) {
  if (!PathExists(lpszFolder)) return TRUE;
  bool empty = true;
  const bool read = ForEachEntry(CString(lpszFolder), [&empty](const WIN32_FIND_DATAW&) {
    empty = false;
    return false;
  });
  return read && empty;
}

void RemoveEmptyFolders(LPCWSTR lpszFolder) {
  const CString folder(lpszFolder);
  if (folder.IsEmpty() || !PathExists(folder)) return;
  int files = 0;
  const bool read = ForEachEntry(folder, [&folder, &files](const WIN32_FIND_DATAW& fd) {
    const CString path = folder + u"\\" + fd.cFileName;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    // A folder in it goes by its own reading, only where that was whole.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveEmptyFolders(path);
    else ++files;
    return true;
  });
  if (read && files == 0) RemoveDirectoryW(folder);
}

BOOL GetCommonDesktopFolder(LPWSTR lpszPath) { return SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY, lpszPath); }
BOOL GetCommonProgramsFolder(LPWSTR lpszPath) { return SpecialFolder(CSIDL_COMMON_PROGRAMS, lpszPath); }
BOOL GetCommonFilesFolder(LPWSTR lpszPath) { return SpecialFolder(CSIDL_PROGRAM_FILES_COMMON, lpszPath); }
BOOL GetCommonFilesX86Folder(LPWSTR lpszPath) { return SpecialFolder(CSIDL_PROGRAM_FILES_COMMONX86, lpszPath); }

BOOL GetQuickLaunchFolder(LPWSTR lpszPath) {
  WCHAR appData[MAX_PATH];
  if (!SpecialFolder(CSIDL_APPDATA, appData)) return FALSE;
  const CString path = CString(appData) + u"\\Microsoft\\Internet Explorer\\Quick Launch";
  if (path.GetLength() >= MAX_PATH) return FALSE;
  std::copy(path.GetString(), path.GetString() + path.GetLength() + 1, lpszPath);
  return TRUE;
}

DWORD StreamInCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb) {
  auto* file = reinterpret_cast<CFile*>(dwCookie);
  *pcb = 0;
  try {
    *pcb = static_cast<LONG>(file->Read(pbBuff, static_cast<UINT>(cb)));
  } catch (const CException&) {
    // A failed read ends the stream like its end.
  }
  return 0;
}
