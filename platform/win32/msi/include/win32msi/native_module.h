// The contract between the stand-in loader and a native stand-in library
// (a shared object such as the stand-in msi.dll). The library exports
//   const Win32NativeExport* Win32ModuleExports();   // ends with {nullptr, nullptr}
//   void Win32ModuleAttach(const Win32HostServices*); // optional
// and reaches the machine only through the services it is given, so that it
// shares the program's machine state instead of keeping its own.
#pragma once

#include <cstddef>

extern "C" {
struct Win32NativeExport {
  const char* name;
  void (*proc)();
};
struct Win32HostServices {
  // Windows path -> host path (UTF-8, terminated); 0 when it cannot be
  // mapped. Kept for a library an earlier build put on a machine, which
  // opens what it maps by that path; a library of this build opens its
  // files with openFile.
  int (*mapPath)(const char16_t* windowsPath, char* hostPath, std::size_t size);
  // One line of the library's journal.
  void (*journal)(const char16_t* line);
  // The regular file at a Windows path opened to read (the library closes
  // it), reached through the folder the program holds its drive by, a
  // level at a time, never from the host's "/"; -1 with errno set where it
  // cannot be (ESTALE: the drive's name leads elsewhere by now than to the
  // folder held, win32::msi::LastPackageProblem).
  int (*openFile)(const char16_t* windowsPath);
};
}
