// Files and folders under the machine root, with Windows paths.
#pragma once

#include <cstdio>
#include <exception>
#include <memory>

#include "win32core/cstring.h"
#include "win32core/registry.h"  // FILETIME
#include "win32core/types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// Attributes: directory, or archive for a file; read-only when the owner
// cannot write it. Hidden and system bits are not kept.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
BOOL CreateDirectoryW(LPCWSTR lpPathName, const struct SECURITY_ATTRIBUTES* lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// "*" and "?" in the last component; "." and ".." are listed for folders
// other than a drive's root, as Windows does. A folder that cannot be read
// whole fails the search with the host's error: FindFirstFileW where no
// entry was read before the failure, else FindNextFileW once those entries
// are given, in place of ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);
BOOL PathFileExistsW(LPCWSTR pszPath);
BOOL PathIsDirectoryW(LPCWSTR pszPath);

// The running program's path: the machine profile's [Module] Path, else the
// executable's own path on the drive that holds it. hModule must be null.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
// The temporary folder, with a trailing backslash.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// Free space: the profile's [DiskFree] value for the drive, else the host's.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// The 32-bit file-system redirection of the calling thread; refused on a
// 32-bit system or for a 64-bit program.
BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue);
BOOL Wow64RevertWow64FsRedirection(PVOID OlValue);

// The C run time's narrow-path forms: the path is in the ANSI code page.
int _access(const char* path, int mode);
FILE* CrtFOpen(const char* ansiPath, const char* mode);

namespace win32 {
// Overrides the running program's path (tests, tools); empty to undo.
void SetModulePath(const CString& windowsPath);
// The drive the running program lies at the root of, as SetModulePath
// named it (D: for D:\Setup.exe: its medium, put in a drive of its own),
// in upper case; 0 where that path lies below a folder of its drive, or
// none is set.
char16_t MediumDrive();
// Kernel objects behind HANDLEs (find handles here; processes, mutexes and
// the like in other layers). CloseHandle releases the table's reference.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
}  // namespace win32
BOOL CloseHandle(HANDLE hObject);

// The class library's file and exception classes. Exceptions are thrown by
// value.
class CException : public std::exception {
 public:
  const char* what() const noexcept override { return "CException"; }
  void Delete() {}
};

class CFileException : public CException {
 public:
  enum { none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
         removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation, diskFull, endOfFile };
  CFileException(int cause = none, LONG lOsError = -1, const CString& fileName = CString())
      : m_cause(cause), m_lOsError(lOsError), m_strFileName(fileName) {}
  const char* what() const noexcept override { return "CFileException"; }
  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens or throws CFileException.
  CFile(LPCWSTR lpszFileName, UINT nOpenFlags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Opened for writing, a name that is a link is refused (access denied):
  // a link is an entry of its own, never written through.
  virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  // The same for the entry of the file's name in the host folder open as
  // `folder` (-1: the file's own folder, by its path), never reached by
  // the path's folders nor through a link at the name.
  BOOL OpenIn(int folder, LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  // Creates the file new, for writing: fails with ERROR_FILE_EXISTS when
  // any entry of its name is there (a link, even one to nothing, included),
  // so that a caller who found nothing there writes only a file it made.
  BOOL OpenNew(LPCWSTR lpszFileName, CFileException* pError = nullptr);
  // Opens, for writing, a temporary file for the file `lpszTarget`, made
  // new beside it under a name drawn at random ("<target>.tmp~<16 hex
  // digits>", or ".tmp~<16 hex digits>" where that is too long a name;
  // GetFilePath): an entry at a name drawn is never removed nor written
  // through, another is drawn. Should the process be killed before the
  // file is renamed or deleted, the next run removes it.
  BOOL OpenTemporaryFor(LPCWSTR lpszTarget, CFileException* pError = nullptr);
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  void SeekToBegin() { Seek(0, begin); }
  virtual ULONGLONG GetLength() const;
  virtual ULONGLONG GetPosition() const;
  virtual void SetLength(ULONGLONG dwNewLen);
  virtual void Flush();
  virtual void Close();
  virtual void Abort();
  CString GetFilePath() const { return m_strFileName; }
  bool IsOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  CString m_strFileName;
};
