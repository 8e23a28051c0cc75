// Processes of the machine, started for real.
//
// CreateProcessW finds the program the way Windows does (a quoted first
// token, or the shortest blank-separated prefix of an unquoted one that
// names a file, ".exe" assumed; none when the line starts with a blank),
// maps it to the host and starts it with posix_spawn. The host program gets
// the arguments split by the Windows rules as its argv, and in its
// environment:
//   VORNEX_MACHINE_ROOT   the machine root (so it sees the same machine),
//   VORNEX_PROGRAM        the program's Windows path,
//   VORNEX_COMMAND_LINE   the exact command line (UTF-8),
//   VORNEX_SHOW_WINDOW    the window show state asked for (1 by default).
// A process is "of the machine" only when the stand-in started it there:
// each start records it in <root>/kernel/started/<pid> (its start time
// and Windows program), which no other account can write; the snapshot
// lists those (and this process), named by their Windows program, and
// OpenProcess opens only those. An environment naming the machine root
// makes no process the machine's.
//
// Host exit statuses hold 8 bits. A program of the machine leaves its full
// 32-bit exit code and its start time in <root>/kernel/exitcode/<pid>
// before it ends; the waiting side reads it from there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/cstring.h"
#include "win32core/file.h"  // CloseHandle
#include "win32core/types.h"

struct SECURITY_ATTRIBUTES;
struct PROC_THREAD_ATTRIBUTE_LIST;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

#define STARTF_USESHOWWINDOW 0x00000001u
#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define SYNCHRONIZE 0x00100000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_PROCESS_ABORTED 1067L

// The command line is read, never written, although the type allows it.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, SECURITY_ATTRIBUTES* lpProcessAttributes,
                    SECURITY_ATTRIBUTES* lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// Processes (signalled when ended) and mutexes (always signalled: ownership
// is not modelled).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// A process of the machine by id; null (ERROR_INVALID_PARAMETER) for others.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetProcessId(HANDLE hProcess);

// Process snapshots: the first entry is the idle process (id 0), then this
// process and every live process of the machine.
#define TH32CS_SNAPPROCESS 0x00000002u
struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

// The image path of a process as a device path ("\Device\HarddiskVolume3\..."
// for drive C:) in the ANSI code page; the length, 0 on failure.
DWORD GetProcessImageFileNameA(HANDLE hProcess, LPSTR lpImageFileName, DWORD nSize);
// "C:\", "D:\", ... of the machine's drives, each terminated, with a final
// terminator; the length without the final one, or the size needed.
DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer);
// The device of a drive ("C:" gives "\Device\HarddiskVolume3"), as a list
// with a final terminator; the units stored, 0 on failure.
DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);

// A named mutex is one object for every process of the machine: a second
// creation (in any process) gets a handle to it and ERROR_ALREADY_EXISTS.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// Starts a program (".exe": win32::ShellStartsAsAProgram) with the
// parameters after its quoted path; a web address (win32::IsWebAddress),
// whatever its last part, and any other file is "opened" by appending
// "<verb>\t<path>" to <root>/kernel/shell.log.
// Greater than 32 on success.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);

// Starts a command line (ANSI code page) with CreateProcessW and the show
// state; greater than 31 on success, else 2 (file not found), 3 (path not
// found) or 0.
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);

namespace win32 {
// Whether `name` is a web address, which the shell hands to the browser
// (an "http://" or "https://" address, either in any case) and never
// starts, whatever its last part says: one rule for ShellExecuteW and for
// whoever judges what the shell will do with a name.
bool IsWebAddress(std::u16string_view name);
// Whether ShellExecuteW starts `name` as a program (its last part ends in
// ".exe", in any case, and it is no web address) rather than opening it as
// a document: the same rule for ShellExecuteW and for its callers.
bool ShellStartsAsAProgram(std::u16string_view name);
// The arguments of a command line by the Windows rules: the first by the
// program-name rule (up to the closing quote, or the first blank: empty when
// the line starts with one), the rest with the quote and backslash rules of
// the C run time.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
// The longest command line CreateProcessW takes, without its terminator.
inline constexpr std::size_t kMaxCommandLine = 32767;

class HeldFolder;

// Starts, as CreateProcessW does (the same environment, process list and
// exit codes), the program of the open file `programFd` (read-only), never
// a file looked up by name: `program` is its Windows path, as the process
// list and VORNEX_PROGRAM name it, and the command line is the one given
// (the quoted program when null). Its current folder is the folder
// `folderFd` when set; `keepFd`, when set, stays open in it.
BOOL CreateProcessFromFile(int programFd, std::u16string_view program, LPWSTR commandLine, int folderFd, int keepFd,
                           LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);
// Starts the program `name` that the held folder made (its file, whatever
// is at its name now) with ShellExecuteW's command line ("<folder><name>"
// and the parameters) and result (greater than 32 on success; 2 when the
// folder made no such file, 31 when it cannot be started), in that folder
// and holding its record, so that its folder stays while it runs. With
// `attributes` (a startup attribute list, as CreateProcessW takes with
// EXTENDED_STARTUPINFO_PRESENT), where given, and its process id told in
// *processId, where given.
HINSTANCE ShellExecuteHeld(const HeldFolder& folder, std::u16string_view name, LPCWSTR parameters, INT showCmd,
                           ::PROC_THREAD_ATTRIBUTE_LIST* attributes = nullptr, DWORD* processId = nullptr);
// Why this thread's last start failed where the cause is the machine's,
// not the program's: a folder of the stand-in's own that cannot be made
// (`<root>/kernel/exitcode cannot be made (Permission denied)`). Every
// start (CreateProcessW, CreateProcessFromFile, ShellExecuteW,
// ShellExecuteHeld) forgets an earlier start's cause first: empty after a
// start that failed for another reason or started its program; the last
// error says the rest.
std::u16string LastStartProblem();
// Why this thread's last CreateMutexW of a name returned no handle: the
// mutex's file or folder and the host's reason
// (`<root>/kernel/mutex/<hex> cannot be opened (No space left on device)`,
// `... (Too many levels of symbolic links)` for a link at its name, `...
// is no regular file`); empty after one that returned a handle.
std::u16string LastMutexProblem();
}  // namespace win32
