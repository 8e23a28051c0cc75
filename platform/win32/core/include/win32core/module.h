// Libraries and resources.
//
// A resource library (such as the installer's Wrenfold.dll) is a resource
// pack: a file holding dialog templates, pictures, strings and other
// resources by type and id, written by tools/mkrespack.py from a manifest
// (docs/machine-root.md gives the format). LoadLibraryExW loads a pack from
// a full path. System libraries (ntdll.dll, user32.dll, msi.dll, ...) are
// modules that the stand-in layers register with their exports; a bare
// library name finds only those, never a file through a search path.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "win32core/types.h"

using FARPROC = void (*)();

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u

#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_HTML MAKEINTRESOURCEW(23)

#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL FreeLibrary(HMODULE hLibModule);
// Null: the program itself. Otherwise a loaded library by file name.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Copies the string resource, cut to cchBufferMax - 1 units; returns the
// units copied, 0 when the id is missing or empty. With cchBufferMax 0 it
// stores a read-only pointer to the text in *lpBuffer and returns its length.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

// The class library's process-wide resource handle (the program at first).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxGetInstanceHandle();

namespace win32 {
// Registers a system library and its exports. Preloaded libraries are
// found by GetModuleHandleW without a LoadLibrary (ntdll.dll, kernel32.dll,
// user32.dll are, on Windows).
void RegisterSystemModule(const std::u16string& fileName, const std::map<std::string, FARPROC>& exports,
                          bool preloaded);
void UnregisterSystemModule(const std::u16string& fileName);
// Loads the resource pack `name` (one level) of the open folder `dir`, for
// a program that holds that folder: read from the file opened there
// without following a link, never by the folder's name, and a module of
// its own however many are loaded from that path. `path` is the Windows
// path it is known by (GetModuleHandleW finds it by its file name). Null,
// with the last error LoadLibraryExW sets, when it cannot be loaded.
HMODULE LoadLibraryIn(int dir, std::u16string_view name, std::u16string_view path);
}  // namespace win32
