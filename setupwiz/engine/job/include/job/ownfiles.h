// The installer's own files: those it copies from its medium into the
// installation folder, which maintenance and uninstall run from later, and
// those the uninstaller needs from there, copied into the temporary folder
// where it runs.
#pragma once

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
