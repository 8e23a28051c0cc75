// Shortcuts as .lnk files in the shell-link binary format: a header, a
// link-info block with the target's local path (ANSI and UTF-16), and the
// working folder and arguments as counted UTF-16 strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

// What a link holds, as written and as read back.
struct ShellLinkData {
  std::u16string target;       // local base path of the link-info block
  std::u16string arguments;    // empty when the link has none
  std::u16string workingDir;   // empty when the link has none
  std::u16string name;         // description; empty when none
  std::u16string iconLocation;
  int iconIndex = 0;
  DWORD showCommand = 1;  // SW_SHOWNORMAL
  WORD hotKey = 0;
  DWORD linkFlags = 0;
};

// The link flags used here.
inline constexpr DWORD kLinkHasLinkTargetIDList = 0x1;
inline constexpr DWORD kLinkHasLinkInfo = 0x2;
inline constexpr DWORD kLinkHasName = 0x4;
inline constexpr DWORD kLinkHasRelativePath = 0x8;
inline constexpr DWORD kLinkHasWorkingDir = 0x10;
inline constexpr DWORD kLinkHasArguments = 0x20;
inline constexpr DWORD kLinkHasIconLocation = 0x40;
inline constexpr DWORD kLinkIsUnicode = 0x80;

std::vector<std::uint8_t> EncodeShellLink(const ShellLinkData& link);
// false when the bytes are not a well-formed link.
bool DecodeShellLink(const std::vector<std::uint8_t>& bytes, ShellLinkData& out);

// The shell's link object, as the installer uses it.
class CShellLink {
 public:
  void SetPath(LPCWSTR path) { m_data.target = path ? path : u""; }
  void SetArguments(LPCWSTR args) { m_data.arguments = args ? args : u""; }
  void SetWorkingDirectory(LPCWSTR dir) { m_data.workingDir = dir ? dir : u""; }
  // Writes the link as the entry `name` of the open folder `folder`, made
  // new there, never through a link: FALSE, with the error in
  // GetLastError, when it cannot be written whole (a file cut short is
  // removed). With `replace`, a file already at the name (a repair's link)
  // is replaced only by a whole new one, written beside it and renamed
  // over it while it is still the file looked at: one that fails leaves it
  // as it was; a host link there is taken away (never followed) and the
  // file made new in its place; a folder there fails it. Without, any
  // entry there fails it (ERROR_FILE_EXISTS). `madeNew`, when given, gets
  // the identity of the link where this call made it new (zero where it
  // replaced a file).
  BOOL SaveIn(int folder, LPCWSTR name, bool replace, win32::EntryId* madeNew = nullptr) const;
  const ShellLinkData& Data() const { return m_data; }

 private:
  ShellLinkData m_data;
};

// Removes the link `name` of the open folder `folder` that SaveIn made new
// there (`made`), only while the entry at its name is still that file.
void RemoveMadeLink(int folder, LPCWSTR name, const win32::EntryId& made);

// Reads a .lnk file at a Windows path.
bool ReadShellLinkFile(LPCWSTR linkPath, ShellLinkData& out);
