#include "job/ownfiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "win32core/file.h"
#include "win32core/heldfolder.h"

namespace {

// Takes the read-only attribute off a file that is there; TRUE when none
// is left.
BOOL MakeWritable(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY))
    return TRUE;
  return SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

}  // namespace

const FileCopy* FirstMissingOwnFile(int held, const CString& folder, std::span<const FileCopy> files, bool* isFolder) {
  for (const FileCopy& file : files) {
    if (held >= 0) {
      // Looked at in the folder held, whatever its name leads to now; a
      // link is left to the open that refuses it.
      struct stat st {};
      const bool there = ::fstatat(held, win32::Utf16ToUtf8(file.from).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (there && !S_ISDIR(st.st_mode)) continue;
      if (isFolder) *isFolder = there;
      return &file;
    }
    const DWORD attributes = GetFileAttributesW(folder + u"\\" + file.from);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (isFolder) *isFolder = attributes != INVALID_FILE_ATTRIBUTES;
    return &file;
  }
  return nullptr;
}

CString NotCopied(const CString& from, const CString& to) { return from + u" could not be copied to " + to; }

Refusal<> CopyOwnFile(const CString& from, const CString& to) {
  // A copy an earlier run made from a read-only medium kept the disc's
  // attribute, which CopyFileW would refuse to overwrite.
  if (MakeWritable(to) && CopyFileW(from, to, FALSE) && MakeWritable(to)) return {};
  const DWORD error = GetLastError();
  CString why;
  why.Format(u"%s (error %u)", NotCopied(from, to), error);
  return Refuse(why);
}
