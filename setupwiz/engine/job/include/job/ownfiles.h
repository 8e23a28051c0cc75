// The installer's own files: those it copies from its medium into the
// installation folder, which maintenance and uninstall run from later, and
// those the uninstaller needs from there, copied into the temporary folder
// where it runs.
#pragma once

#include <span>

#include "engine/refusal.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

struct FileCopy {
  const char16_t* from;  // the name in the folder copied from
  const char16_t* to;    // the name of the copy
};

// From the medium's folder into the installation folder. The installed
// uninstaller has no extension.
inline constexpr FileCopy kInstallerOwnFiles[] = {
    {u"Setup.exe", u"Setup.exe"},
    {u"Wrenfold.dll", u"Wrenfold.dll"},
    {u"Pellmor.exe", u"Pellmor"},
    {u"Setup.ini", u"Setup.ini"},
};

// From the installation folder into the temporary folder.
inline constexpr FileCopy kUninstallerFiles[] = {
    {u"Pellmor", u"Pellmor.exe"},
    {u"install.log", u"install.log"},
    {u"Wrenfold.dll", u"Wrenfold.dll"},
};

// The first of `files` (by its `from` name) that is not a file in the
// folder: missing, or a folder in its place (then `isFolder` is set);
// nullptr when each is a file. Looked at through `held`, the folder's
// descriptor where the run holds it, never by its name (a link there is
// left to the open that follows, which refuses it); by the path `folder`
// where `held` is -1.
const FileCopy* FirstMissingOwnFile(int held, const CString& folder, std::span<const FileCopy> files,
                                    bool* isFolder = nullptr);

// What a copy that failed says of itself: "<from> could not be copied to
// <to>" (the caller adds the error).
CString NotCopied(const CString& from, const CString& to);

// Copies one of the installer's own files (a copy kind above, or a shell
// extension into the shared folder), replacing a file of that name, also
// one an earlier copy left read-only; the copy does not keep the read-only
// attribute of a file from a disc. Refused with "<from> could not be
// copied to <to> (error N)", N the error of CopyFileW or of the attribute
// change.
Refusal<> CopyOwnFile(const CString& from, const CString& to);
