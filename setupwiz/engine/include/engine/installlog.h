// install.log in the installation folder, the folder creation that logs
// itself, and the small folder helpers the pages and the engine share.
#pragma once

#include <string>
#include <vector>

#include "win32core/cstring.h"
#include "win32core/types.h"

// Appends CR LF and the line to g_strInstallDir + "\install.log" in the
// ANSI code page. A line (CR LF included) is cut to 259 units, and to 259
// bytes after conversion. TRUE when the whole line is in the file. A line
// that cannot be written whole (the file cannot be opened, a full disk) is
// taken out again, so the log never ends in a cut line: FALSE, with the
// error in GetLastError, and the first such error is kept for
// InstallLogError. The uninstall removes only what the log names, so a lost
// line is a failure of the installation, not of the log alone.
BOOL WriteInstallLog(LPCWSTR lpszText);
// WriteInstallLog's line only where the log's folder is held for
// g_strInstallDir (HoldInstallLogFolder), written through it; FALSE, and
// nothing written, where it is not: what a look says of a folder that
// failed it is never written there by the folder's name.
BOOL WriteInstallLogInHeldFolder(LPCWSTR lpszText);
// The same for a note of the records' look ("Not recorded: ...", "Record
// removed: ..."), which names what the look found below the product's
// folders, another account's entries among them: never one of the job's
// lines a roll-back hands over (JobLogBytes).
BOOL WriteLookNoteInHeldFolder(LPCWSTR lpszText);
// The installation folder `spelled` is held open as `folder` (a host
// descriptor; -1 lets go of one held before): while g_strInstallDir names
// it so, the log is opened and read in that folder, never through its
// name's levels, which another account may have put in its place since.
void HoldInstallLogFolder(int folder, const CString& spelled);
// Starts keeping the bytes of every line written whole from now on (the
// install job's, as it starts): what its roll-back hands over is what the
// job wrote, never what the file, in a folder that may be the user's,
// holds by then.
void StartJobLog();
// The bytes of the lines written whole since StartJobLog, as they were
// appended.
std::string JobLogBytes();
// The bytes WriteInstallLog appends for a line.
std::string LogLineBytes(LPCWSTR lpszText);
// The two lines that record a folder's creation, and the line that records
// a file written, in the log's own forms.
CString FolderMadeLine(const CString& folder);
CString FolderCreatedLine(const CString& folder);
CString FileWrittenLine(const CString& file, unsigned long long size);
// The error of the first line lost since ClearInstallLogError (or since the
// program started); 0 when every line was written.
DWORD InstallLogError();
void ClearInstallLogError();
// How an entry of the mode `mode` that is neither a file, a folder nor a
// link is said where a file was wanted (": it is a pipe, not a file", "...
// a socket ...", "... a device ..."); empty for those three.
CString NotAFileSaid(unsigned mode);
// What is at the log's name, where that is a pipe, a socket or a device
// (NotAFileSaid): looked at, never opened, through the folder held for the
// log (HoldInstallLogFolder), or by its name where none is; empty
// otherwise. A line refused there is said so, not by its error.
CString InstallLogNotAFile();
// Makes sure g_strInstallDir + "\install.log" exists, adding nothing to it;
// FALSE, with the error in GetLastError, when it cannot be created.
BOOL EnsureInstallLog();
// Creates every missing folder of the path that a separator follows, outer
// first, logging two lines for each. FALSE at the first folder that cannot
// be created or logged (a folder whose lines are lost is removed again),
// or for a path of 260 units or more.
BOOL CreateDirectoryWithLog(LPCWSTR lpszPath);
// Logs the folders of `lpszPath`, each one that a separator follows, for a
// path below `lpszLocation`, a folder of the system (the Start menu's
// programs), whose levels are all there and held, `made` (in the path's
// spelling) being those this run made: each of those gets both lines of
// its creation. The folders below the location are the product's own,
// named after it: one of them that was there already gets the lines of
// its creation that install.log lacks, each once, so that the uninstall
// removes it whatever an earlier log held. FALSE at the first line that
// cannot be written.
BOOL LogHeldProductFolders(LPCWSTR lpszLocation, LPCWSTR lpszPath, const std::vector<CString>& made);
// CreateDirectoryWithLog for a path below `lpszLocation` whose folders
// below it other products share (the company's below Common Files): one
// that is there already is logged only when install.log names it already,
// by either line of its creation, and then gets the line the log lacks.
// Found there otherwise, it may be another product's or another copy's of
// this one, whose files an uninstall handed this log would remove.
BOOL CreateSharedFolderWithLog(LPCWSTR lpszLocation, LPCWSTR lpszPath);
// The log's file and PathExists use the path as it stands (a path whose
// ANSI form exceeds 259 bytes is refused), so a folder with characters
// outside the ANSI code page keeps a log that is found again.
BOOL PathExists(LPCWSTR lpszPath);
// Whether the folder holds no entry (TRUE too where nothing is at its
// name); one whose reading failed, at once or part way, is never said
// empty.
BOOL IsDirectoryEmpty(LPCWSTR lpszFolder);
// Removes each empty folder below the folder, and the folder where it is
// empty then; a folder whose reading failed is left as it is, and so is
// each holding it.
void RemoveEmptyFolders(LPCWSTR lpszFolder);

// Each fills a buffer of MAX_PATH units; FALSE when the folder is unknown.
BOOL GetCommonDesktopFolder(LPWSTR lpszPath);
BOOL GetCommonProgramsFolder(LPWSTR lpszPath);
BOOL GetCommonFilesFolder(LPWSTR lpszPath);
BOOL GetCommonFilesX86Folder(LPWSTR lpszPath);
BOOL GetQuickLaunchFolder(LPWSTR lpszPath);

// The stream-in callback of a rich-edit control; the cookie is an open CFile.
DWORD StreamInCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
