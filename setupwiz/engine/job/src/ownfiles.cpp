#include "job/ownfiles.h"

#include "win32core/file.h"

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

BOOL CopyOwnFile(const CString& from, const CString& to) {
  // A copy an earlier run made from a read-only medium kept the disc's
  // attribute, which CopyFileW would refuse to overwrite.
  if (!MakeWritable(to)) return FALSE;
  if (!CopyFileW(from, to, FALSE)) return FALSE;
  return MakeWritable(to);
}
