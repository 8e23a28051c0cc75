// The product's Add/Remove-Programs entry, its shortcuts and the lines that
// record them in install.log; the Windows registered owner.
#pragma once

#include <vector>

#include "engine/refusal.h"
#include "engine/regkey.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

// Shortcut locations.
inline constexpr int kShortcutDesktop = 0;
inline constexpr int kShortcutStartMenu = 2;
inline constexpr int kShortcutQuickLaunch = 26;

extern CString g_strUserName;
extern CString g_strOrganization;

// The medium's own edition's Add/Remove entry (EditionUninstallKey, the
// beta's when the medium is the beta).
CString ProductUninstallKey();

// A shortcut the product's registration makes: its location, whether it
// lies in the settings-migration folder below the product's Start-menu
// folder, its name (without ".lnk"), its target and its arguments.
struct ProductShortcut {
  int location;
  bool inMigrateFolder;
  CString name;
  CString target;
  CString arguments;
};
// The product's shortcuts, in the order writeProductRegistration makes
// them, for the installation folder g_strInstallDir.
std::vector<ProductShortcut> ProductShortcuts();

// The files of the installation folder that the Add/Remove entry and the
// shortcuts name (its icon, its uninstall command, the shortcuts'
// targets), each once, as the records spell them.
std::vector<CString> RecordedFileNames();

// What the removal of the shell extension's class keys did
// (RemoveRegistrationKeys), each library by its file name.
struct RegistrationKeysRemoval {
  std::vector<CString> removed;  // those whose key named this product's library, and went
  std::vector<CString> failed;   // those whose key named it and could not be removed
  std::vector<CString> left;     // each key that stays as another product's, in a box's words
  CString want;                  // the first key that could not be read for a want of the run's own
};
// Which class keys RemoveRegistrationKeys takes: those of this product's
// (an uninstall), or each there is (a registration the records' look
// refused, whatever product made it).
enum class WhichClassKeys { kThisProducts, kEvery };
// Removes the class key of each library of the shell extension
// (win32process/serverlibraries.h), loading or starting nothing of it.
// kThisProducts: only where it names this product's library, the copy in
// its company's folder (ShellExtensionFolder), as a shell reads the key
// (records::ReadClassKey); a key that names another library, or cannot be
// read whole, is another product's registration and stays, said in
// `left`; one without its value names nothing and stays unsaid. kEvery:
// each key there, all below it.
RegistrationKeysRemoval RemoveRegistrationKeys(WhichClassKeys which = WhichClassKeys::kThisProducts);
// "the registration of Quillby.dll and Sorvane.dll", of the libraries
// `files`.
CString RegistrationOf(const std::vector<CString>& files);
// Notes the class key of the library `file` as it is right before the
// install job's registration of it writes the key: what a roll-back puts
// back (PutBackRegistrationKeys). The notes are the job's, forgotten as
// the next one starts (ForgetRegistrationKeysNoted).
void NoteRegistrationKeyBefore(const CString& file);
void ForgetRegistrationKeysNoted();
// The roll-back of the job's registrations: each key noted that names this
// product's library now is put back as it was before the job wrote it
// (another product's value, or no key); one that names another library by
// then stays. What stays or could not be put back is said, in a box's
// words, one text for each key.
std::vector<CString> PutBackRegistrationKeys();

// What RemoveRecordsNaming removed and left.
struct RemovedRecords {
  std::vector<CString> said;       // what was removed, in a box's words
  std::vector<CString> shortcuts;  // the paths of the shortcuts removed
  // The paths of the files of another account's removed unread at the
  // names of the product's shortcuts.
  std::vector<CString> others;
  std::vector<CString> left;  // what still names the folder, and why
  // What the look took out of every account's view and could not remove
  // yet (a later run removes it), in a box's words.
  std::vector<CString> taken;
  // Whether nothing was removed, taken or left.
  bool Empty() const { return said.empty() && shortcuts.empty() && others.empty() && left.empty() && taken.empty(); }
};

// The refusal `refused` of what the records relied on, after `records`
// were removed: each said in install.log ("Record removed: ...", "Record
// taken out of view: ...", "Record left: ..."), and, where any was, the
// refusal goes on to say which were removed, taken out of view and left,
// and what an administrator must do. The shortcuts removed, and the files
// of another account's removed at their names, are counted, the log naming
// 32 of each; the records left are named 32 and the rest counted, in the
// log and the refusal alike (records_look.cpp). Each line is written by
// `log` (the records' look's: WriteLookNoteInHeldFolder; NoRecordsNaming's:
// WriteInstallLogInHeldFolder).
Refusal<> SayRecordsRemoved(const Refusal<>& refused, const RemovedRecords& records, BOOL (*log)(LPCWSTR));
// Removes every record of the product that names the folder `strFolder`
// (a path in it, case aside), as LookAtTheRecords reads the records (one
// reading, ReadProductRecords): each edition's Add/Remove entry where a
// value its users start or open (InstallLocation, UninstallString,
// QuietUninstallString, ModifyPath, DisplayIcon, HelpLink), read as its
// user reads it, does, the setup key's `path` value where it does, the
// shell extension's class keys where a library's InprocServer32 does, and
// each shortcut of the product on the machine (this run's, every one of the
// product's Start-menu folders, each an installation's install.log names,
// each on the common desktop) whose target, icon or working folder, read
// from its file, does: each shortcut removed through its folder's
// descriptor, held as its name leads now (never through a link the user's
// account made), only while it is the file read. A value that cannot be
// read so is taken whole. Other entries at a shortcut's name (a link, a
// folder) are no record of this product's and stay; so does a shortcut
// whose folder cannot be held, which names nothing read (the run's last
// look refuses it and says so), and one behind what the listing of the
// Start-menu folders refuses (a folder another account may change), which
// the run's last look takes out of view with it, unread; one read that
// cannot be removed is said in `left`.
RemovedRecords RemoveRecordsNaming(const CString& strFolder);

// The look at the product's records as they are after the run: every
// edition's Add/Remove entry (its UninstallString, QuietUninstallString
// and ModifyPath read as command lines by CreateProcessW's rule, every name
// an unquoted one tries before its program included; its DisplayIcon as a
// file with an optional index; its HelpLink, where no web address, as a
// file; its InstallLocation as a folder), the setup key's path, the registration of
// the shell extension (each library's class key where the machine has one,
// the library its InprocServer32 value names relied on) and every shortcut
// of the product on the machine (those of RemoveRecordsNaming; a desktop
// one only where its target or working folder lies in a folder a record
// names: its file, the folder it lies in, its target, icon and working
// folder, read from the file itself), each entry held as its name leads
// now and judged by LookAtReliedOn. A value that cannot be read so refuses
// its record, and so does one it cannot read whole (a value past 2,048
// bytes or of another type than REG_SZ, a shortcut file past 64 KiB, a
// failed read) or whose name it cannot follow exactly as spelled (a level
// in another case than the disk's, a "/", a "." or ".." level, a level or
// a file's name ending in a dot or a blank). Every record relying on an
// entry that fails is removed, this run's or an earlier installation's;
// every entry below the product's Start-menu folders that is no folder or
// shortcut of Setup's (a link, another account's entry, a file another
// account may write, a folder past the listing's bounds), and each folder
// of Setup's own there that another account may change, is taken out of
// every account's view by one rename and removed with bounded work
// (records_remove.cpp); and the refusal says why, which were removed and
// left, and what an administrator must change (install.log too: "Not
// recorded: ...", "Record removed: ...", "Record left: ...").
// A record, a listing or a registry read the look could not look at for a
// want of the run's own (no descriptor or memory left) is judged by
// nothing: from then on the look judges, removes and takes out of view
// nothing, and its result is no judgement (Refusal::Wanting), saying that
// want first ("Not looked at: ..." in install.log).
// The look every wait of the run takes first and the run's last
// (JudgeRecordsBeforeEachWait, JudgeRecordsAtTheEnd, engine/runwaits.h),
// which takes them one at a time: the bound of what the looks remove of
// what they took out of view is touched by no other. An exception that
// leaves a look half way is noted before it goes on to the run's guard:
// what the look refused until then is out of view already, and no later
// look of the run is taken (RecordsLookBroken), which would stop where
// this one stopped; the rest is the next run's.
Refusal<> LookAtTheRecords();
// Whether an exception has left the records' look half way in this run.
bool RecordsLookBroken();

void writeProductRegistration(HWND hNotify);
BOOL CreateShortcut(const CString& strLinkName, const CString& strTarget, int nLocation);
BOOL CreateShortcutWithArgs(const CString& strSubFolder, const CString& strLinkName, const CString& strTarget,
                            const CString& strArguments, int nLocation);
void ReadRegisteredUser();
