// INI files with the semantics of the Windows profile functions: section
// and key names without regard to case (the first section and the first
// key of a name count), values trimmed of blanks and tabs with one pair of
// enclosing quotes removed, results cut to the caller's buffer. A file
// name without a folder is looked up in the Windows folder. Files are read
// as UTF-16 when they start with a byte-order mark, else in the ANSI code
// page; writes keep the file's encoding (new files are ANSI).
#pragma once

#include <string_view>

#include "win32core/types.h"

// Copies the value (or the default, trailing blanks removed) into the
// buffer, cut to nSize - 1 units; returns the units copied. A null section
// lists the section names, a null key the key names of the section (the
// default when there is no such section), each terminated by a zero and the
// list by a second zero (cut lists, and lists that exactly fill the buffer,
// return nSize - 2). Section and key names are matched trimmed; a line
// without '=' is a key with an empty value.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);
// The value read as an integer: optional blanks, an optional sign, then
// decimal digits ("0x" for hexadecimal) up to the first other character;
// 0 when there is no digit, nDefault when the key is missing or its value
// empty, 0 for a null section or key.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
// Writes key=value (a null value deletes the key, a null key the section).
// A delete that finds nothing leaves the file as it is (or absent).
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

namespace win32 {

// The same calls on the file `name` (one level, no folder) of the open
// folder `dir`, for a program that holds that folder: read from the file
// opened there without following a link, and written whole through the
// folder's descriptor as a data file (WriteFileWholeIn, FileKind::kData:
// 0644, never the mode found at the name), never by the folder's name nor
// through a link at `name` (a link or a folder there: FALSE with
// ERROR_ACCESS_DENIED). A write reads only a file of this account's own
// that no other account may write (by its mode, or by an access list that
// lets the user's account write it, for a process of another account than
// the user's); any other file there is neither read nor replaced: FALSE
// with ERROR_ACCESS_DENIED, and ProfileWriteProblem() says why. What they
// return and set as last error is otherwise what GetPrivateProfileIntW,
// GetPrivateProfileStringW and
// WritePrivateProfileStringW do.
UINT GetPrivateProfileIntIn(int dir, std::u16string_view name, LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault);
DWORD GetPrivateProfileStringIn(int dir, std::u16string_view name, LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                LPCWSTR lpDefault, LPWSTR lpReturnedString, DWORD nSize);
BOOL WritePrivateProfileStringIn(int dir, std::u16string_view name, LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                 LPCWSTR lpString);
// Why this thread's last WritePrivateProfileStringIn refused the file at
// its name, to follow the file's name (" is not this account's own file
// (it is the account N's)", " may be written by another account (mode
// 0NNN)", ": " and what the user's account may do to it, or which other
// account its access list lets write it); empty when it refused none.
const std::u16string& ProfileWriteProblem();
// Whether an entry other than a link is at `name` in the open folder `dir`
// (PathFileExistsW's look, through no link).
bool ProfileFileIn(int dir, std::u16string_view name);

}  // namespace win32
