// Whether the installed Excel is a 32-bit or a 64-bit program, from the
// header of its executable.
#include "runners/probes.h"

#include <cstdint>
#include <cstdio>

#include "engine/config.h"
#include "engine/regkey.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/registry.h"

BOOL GetPeBitness(const CString& strPath, int& bits) {
  if (!PathFileExistsW(strPath)) return FALSE;
  const std::string ansi = win32::ToCodePage(strPath.view());
  FILE* f = CrtFOpen(ansi.c_str(), "rb");
  if (!f) return FALSE;
  unsigned char dos[64] = {};
  unsigned char header[20] = {};
  bits = -1;
  if (std::fread(dos, 1, sizeof dos, f) == sizeof dos) {
    const long peOffset = static_cast<long>(static_cast<std::int32_t>(dos[60] | (dos[61] << 8) | (dos[62] << 16) |
                                                                      (static_cast<std::uint32_t>(dos[63]) << 24)));
    if (std::fseek(f, peOffset + 4, SEEK_SET) == 0 && std::fread(header, 1, sizeof header, f) == sizeof header) {
      const unsigned machine = header[0] | (header[1] << 8);
      if (machine == 332) {
        bits = 32;
      } else if (machine == 512 || machine == 34404) {
        bits = 64;
      }
    }
  }
  std::fclose(f);
  return TRUE;
}

BOOL ProbeOfficeBitness() {
  // GetExcelCurVer
  OwnedRegKey app, curVer;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Excel.Application", 0, KEY_READ, app.put()) != ERROR_SUCCESS) return FALSE;
  const LSTATUS st = RegOpenKeyExW(app.get(), u"CurVer", 0, KEY_READ, curVer.put());
  app.reset();
  if (st != ERROR_SUCCESS) return FALSE;
  CString version;
  const BOOL haveVersion = QueryString(curVer.get(), nullptr, 512, version);
  curVer.reset();
  if (!haveVersion) return FALSE;
  // GetExcelAppPath
  OwnedRegKey paths, excel;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", 0, KEY_READ,
                    paths.put()) != ERROR_SUCCESS)
    return FALSE;
  const LSTATUS st2 = RegOpenKeyExW(paths.get(), u"excel.exe", 0, KEY_READ, excel.put());
  paths.reset();
  if (st2 != ERROR_SUCCESS) return FALSE;
  CString folder;
  const BOOL havePath = QueryString(excel.get(), u"Path", 256, folder);
  excel.reset();
  if (!havePath || !PathFileExistsW(folder)) return FALSE;
  CString exe;
  exe.Format(u"%s\\excel.exe", folder);
  int bits = -1;
  if (!GetPeBitness(exe, bits)) return FALSE;
  if (bits == 32) {
    g_nOfficeBitness = 0;
  } else if (bits == 64) {
    g_nOfficeBitness = 1;
  } else {
    return FALSE;
  }
  return TRUE;
}
