// Removal of the product, handed to the uninstaller Pellmor beside a copy of
// install.log, and the roll-back of a failed installation.
#pragma once

#include <functional>

#include "engine/refusal.h"
#include "job/installpath.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

class CDialog;

// The product code of the older installation based on Windows Installer,
// removed before every uninstall (a setting).
extern CString g_strLegacyProductCode;

// The splash UninstallProduct shows while it works: a new dialog object,
// created modeless from template 245 without a parent. UninstallProduct
// closes and deletes it before it starts the uninstaller, also when that
// start fails; when the uninstaller's files cannot be prepared, the splash
// is left up until the program ends.
// The program makes it the pages' transparent splash host; without a
// factory a plain dialog of that template stands in.
using UninstallSplashFactory = std::function<CDialog*()>;
void SetUninstallSplash(UninstallSplashFactory factory);

// What a failed unregistration of the host program does: the wizard tells
// it in the registration box; a silent run, whose box nobody reads, has
// it returned as the refusal once the uninstaller is started. Either way
// the uninstall goes on, as the box's Cancel does not stop it.
enum class UnregistrationFailure { kBoxAndGoOn, kGoOnAndReport };

// The installation folder is not there (or is no folder), or holds none of
// the uninstaller's files (empty, or only files of the user's): nothing is
// installed there.
bool NothingInstalled();

// Notes, as the install job starts, what the installation folder holds,
// and starts keeping the log lines the job writes: its roll-back hands over
// only what the job made.
void NoteJobStart();

// The install job's installation folder, made and held before its first
// prerequisite: the missing levels made one by one, each new, by
// HeldInstallFolder, which refuses a folder the user's account could
// change; a repair or modification only opens it, every level there. A
// folder that was there when the job started is held from then. From then
// on g_strInstallDir names it in the spelling of the levels found.
Refusal<> HoldJobFolder();

// A repair's or modification's folder looked at again right before the
// job's first program: refused once its name no longer leads, exactly and
// through no link, to the folder the job holds (a level renamed, moved or
// removed since, whatever is at the name now).
Refusal<> CheckJobFolderAtItsName();
// The install job's folder looked at once more right before the records
// and shortcuts name it, and after the run's last program, with the files
// they name (CheckWhatRecordsName); refused too when no folder is held.
Refusal<> CheckJobFolderRoute();
// The look before a program handed the install job's folder by its name
// (CheckFolderForAPackage): each package of the job, and the registration
// helper, also after the job; nothing is looked at where no folder is held.
Refusal<> CheckJobFolderForAPackage();
// Whether an install job of this run holds its folder (HoldJobFolder).
bool JobFolderHeld();
namespace job_test {
// Back to a run whose job holds no folder: a test's process holds many
// runs, each on a machine of its own, where an earlier run's folder is
// none of this run's.
void NoFolderHeld();
}  // namespace job_test
// The outermost level of its folder that the install job's hold made
// (HoldJobFolder), where a fresh installation's roll-back may take a
// level a package left open out of view; empty where it made none.
CString JobLevelMade();

// The file `name` of the install job's folder held (HoldJobFolder), opened
// to be started from, or copied from into the file `to` of the held
// folder `into`, through the folders' descriptors after a look at the
// folder (HeldInstallFolder::OpenOwnFile, CopyHeldFileInto); refused as
// those refuse, or when no folder is held.
Refusal<> OpenJobFolderFile(const CString& name, HeldFile& file);
Refusal<> CopyJobFolderFile(const CString& name, const HeldInstallFolder& into, const CString& to);
// Removes the file `name` of the install job's folder held
// (HeldInstallFolder::RemoveOwnFile); FALSE when none is held.
BOOL RemoveJobFolderFile(const CString& name);

// Tells the roll-back that the job's first product package starts: a job
// that ends before it installed nothing, and its failure leaves the setup
// key as it was and takes away the levels it made, handing nothing over.
void NoteJobInstalling();

// A file the job writes outside the installation folder (the company's
// shell extensions in Common Files): one it makes new (`existedBefore`
// false, from ExistedBeforeCopy before the copy) is named in the roll-back,
// so that the folder it made there goes with it: looked at through the
// folder NoteJobOutsideFolder noted, never by its path (a file outside it
// is not named). Of one that was there,
// ExistedBeforeCopy keeps the bytes, read through the held folder `folder`
// it lies in, and the roll-back writes them back through that folder
// while the file is still the job's copy (NoteJobFile, after the copy,
// `copied` whether it succeeded). A failed copy over a file that was there
// is the job's copy only where it changed the file; one that left it as it
// was leaves it to its owner, and nothing is put back.
bool ExistedBeforeCopy(const CString& file, int folder = -1);
void NoteJobFile(const CString& file, bool existedBefore, bool copied = true);
// Tells the roll-back of the folder outside the installation folder that
// the job writes those files in (the company's), held (its descriptor is
// duplicated), as the job's acts there rely on it: its files made new are
// noted by identity too (NoteJobFile, after this call), and the roll-back
// names them, and the job's lines naming anything of that folder, only
// while it still passes that look (LookAtReliedOn); otherwise it removes
// them itself, by identity through the folder, and a "Left: ..." line of
// the log handed over says why and what stays.
void NoteJobOutsideFolder(const ReliedOn& folder);

// Tell the roll-back that the job's thread enters the job, and that it has
// left it (`succeeded` whether it ran to its end): LaunchUninstaller waits
// in between, and after a job that succeeded nothing is kept for a
// put-back.
void NoteJobEntered();
void NoteJobEnded(bool succeeded);

// The installed product's folder held, every level there, for the rest of
// the run, before anything is read, copied or started from it (a repair,
// a modification, an uninstall): refused, naming the level, when the
// user's account could change one (FolderFaultAdvice says what an
// administrator must do) or one is not there. g_strInstallDir takes the
// folder's own spelling. One look per run: a later call for the folder so
// held takes it as held.
Refusal<> HoldMaintainedFolder();

// The folder the running program lies in (the medium's, or the installed
// product's where its own Setup.exe was started) held the same way, for
// the rest of the run, before anything is read or started from it:
// refused, naming the level and saying where to run it from, when the
// user's account could change one.
// From then on the runners start the medium's programs through that
// folder as held (SetMediumFileOpener).
Refusal<> HoldProgramFolder();

// Copies the file `name` of the folder the running program lies in into
// the file `to` (one level) of the held folder `into`, through its
// descriptor (CopyHeldMediumFileInto): where HoldProgramFolder holds it,
// from the file opened through the folder as held
// (HeldInstallFolder::OpenMediumFile), whatever is at the folder's name
// now; otherwise from the file its name opens. Refused as
// CopyHeldMediumFileInto refuses.
Refusal<> CopyProgramFolderFile(const CString& name, const HeldInstallFolder& into, const CString& to);
// The same into the installation folder the job holds.
Refusal<> CopyIntoJobFolder(const CString& name, const CString& to);

// The job's INI calls on the file `file` of the installation folder it
// holds, through its descriptor (win32::GetPrivateProfileIntIn and the
// rest): whether it is there; its value; its write (FALSE with
// ERROR_INVALID_HANDLE when no folder is held).
bool JobFolderHasFile(const CString& file);
UINT JobFolderProfileInt(const CString& file, LPCWSTR section, LPCWSTR key, INT fallback);
BOOL WriteJobFolderProfileString(const CString& file, LPCWSTR section, LPCWSTR key, LPCWSTR value);

// Fixes, as the job fails and before its box, what its roll-back will name
// besides the job's own lines: the levels it made and what is the job's in
// the folder it holds (made since its start, of this process's account),
// save what lies where another account may change it, which the roll-back
// removes itself, and what no name leads back to, which stays; entries
// another account changes as the folder is read are passed over. A note
// for the box when that cannot be told for sure (the folder replaced, or
// not read whole when the job took it: the roll-back then names the job's
// own lines alone; not read whole now: those and the levels it made);
// empty otherwise. Looks at the folder, and changes nothing in it.
CString NoteJobFailure();

// The one path of every uninstall, asked for by a user or a command line.
// It first looks for the uninstaller's files in the installation folder
// (Pellmor, install.log, Wrenfold.dll, each a file) and copies them into a
// hand-over folder: a new folder of the system's temporary folder
// (C:\Windows\Temp) that no other run writes, Pellmor<n> (n drawn at
// random), closed to every account but this one and held from its
// creation, each copy made new in it; then it removes the shell
// extension's class keys that name this product's library
// (RemoveRegistrationKeys: `keysLeft`, where given, says each that stays as
// another product's, "; " between them, whatever the result), unregisters
// the host program, removes the older
// installation and starts the uninstaller from the copy it wrote, once the
// folder and each copy are checked to be still at their names. Refused with the cause: "the uninstaller could not be
// prepared from <folder>: ..." (nothing was changed), "the uninstaller could not be
// handed over from <folder>: ..." (it could not be started), or, with
// kGoOnAndReport, the host program's failed unregistration naming the
// program and its exit code (the uninstaller was started; when it was not,
// both are named: "<unregistration>, and the uninstaller could not be
// handed over ..."). A hand-over that fails leaves no folder behind.
// Right before the uninstaller starts, after the host program and
// msiexec.exe, the names of the handed log are looked at where they lead
// now: those of a folder another account may change by then are not
// handed over (a "Left: ..." line of the log says so), and the uninstaller
// started is refused all the same with what was withheld ("the uninstaller
// was handed no name in <folder> (<level>: <how>): ...", or "no line naming
// <file>" where only that file failed), after the
// unregistration's failure where there is one. The uninstaller's start is
// a program of the run, a roll-back's too: the product's records are
// looked at before it where a look is owed (LookAtTheRecords, through the
// run's waits), what relies on an entry that fails removed; once the
// uninstaller has started, the refusal says what every look of the run
// removed and nobody was told yet, after the rest. One that did not start
// leaves that to the failure's box or the run's end.
Refusal<> UninstallProduct(UnregistrationFailure onFailure = UnregistrationFailure::kBoxAndGoOn,
                           CString* keysLeft = nullptr);
// Whether this run's uninstall has started the uninstaller: the records
// were looked at right before it, and from then on they are the
// uninstaller's to remove.
bool UninstallerStarted();
// Rolls back a failed fresh installation: hands the medium's uninstaller
// and resource library over in a hand-over folder as the uninstall does,
// beside an install.log of what the job made (NoteJobStart): the lines the
// job wrote, as it wrote them, after lines naming the folders and files its
// packages made in the installation folder before its first line; and
// starts the uninstaller there quietly; nothing is written on the medium.
// Before that it removes, through the folders' descriptors, what the job
// made where another account may change it (a "Left: ..." line for what it
// cannot), puts back the bytes of the libraries the job copied over
// outside the folder, and each class key the job's registration wrote
// while it still names this product's library (PutBackRegistrationKeys). It acts only once the job's thread has left the job
// (NoteJobEnded). Once the uninstaller has started, the setup key is put
// back and the failed installation's Add/Remove entry removed, also where
// it cannot hand over or remove all the job made (a "Left: ..." line says
// what stays, and why: the folder not read whole or changed as it was
// read, an entry no name leads back to, a link): no later uninstall could
// remove that by them. Refused, with the cause, when the roll-back cannot
// be started (the records stay where the installation folder holds the
// uninstaller's files for the uninstall they lead to); once it has started, `notRolledBack`,
// where given, names each library whose bytes could not be put back, and
// each class key that stays as another product's or could not be put back
// (each also a "Left: ..." line of the log), and the folders whose names the look
// right before the start withheld, as an uninstall's are, and a setup key
// put back without a path naming such a folder; empty where all was
// rolled back. A
// modification or repair that fails leaves the installed product alone, as
// does a job that made nothing: nothing is started, and nothing refused.
Refusal<> LaunchUninstaller(CString* notRolledBack = nullptr);
