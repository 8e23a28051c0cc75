#include "engine/installpath.h"

namespace {
bool IsRoot(const CString& path) {
  CString p = path;
  p.TrimRight(u'\\');
  if (p.IsEmpty()) return true;
  if (p.GetLength() == 2 && p[1] == u':') return path.GetLength() > 2;  // "C:\" (bare "C:" is a shape error)
  if (p.Left(2) == CString(u"\\\\")) {
    // \\server or \\server\share
    const int server = p.Find(u'\\', 2);
    return server < 0 || p.Find(u'\\', server + 1) < 0;
  }
  return false;
}
}  // namespace

InstallPathCheck CheckInstallPath(CString& strPath) {
  CString p = strPath;
  // A UNC prefix keeps its two backslashes.
  const bool unc = p.Left(2) == CString(u"\\\\");
  CString rest = unc ? p.Mid(2) : p;
  while (rest.Find(u"\\\\") >= 0) rest.Replace(u"\\\\", u"\\");
  p = unc ? CString(u"\\\\") + rest : rest;
  for (int at; (at = p.Find(u"\\ ")) >= 0;) p = p.Left(at);
  for (int at; (at = p.Find(u" \\")) >= 0;) p = p.Left(at);
  if (!p.IsEmpty() && p[p.GetLength() - 1] == u'\\') {
    p.TrimRight(u'\\');
    p += u'\\';
  }
  strPath = p;
  if (p.FindOneOf(u"\\/:") < 0) return InstallPathCheck::BadShape;
  if (IsRoot(p)) return InstallPathCheck::Root;
  const int c = p.Find(u':');
  const int b = p.Find(u'\\');
  if (c == 1 ? b != 2 : b != 0) return InstallPathCheck::BadShape;
  const CString tail = c == 1 ? p.Mid(3) : p.Mid(2);
  if (tail.FindOneOf(u"/:*?\"<>|") >= 0) return InstallPathCheck::InvalidCharacter;
  return InstallPathCheck::Ok;
}

BOOL TakeCommandLineFolder(const CString& strValue, CString& strFolder) {
  CString value = strValue;
  value.TrimLeft(u'"');
  value.TrimRight(u'"');
  if (value.Find(u'"') >= 0) return FALSE;  // would reach a helper's command line as an argument
  if (CheckInstallPath(value) != InstallPathCheck::Ok) return FALSE;
  value.TrimRight(u'\\');
  strFolder = value;
  return TRUE;
}
