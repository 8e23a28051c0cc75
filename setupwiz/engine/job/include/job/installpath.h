// The rules an installation folder must meet: the welcome page applies them
// to a typed folder, the silent runs to TARGETDIR.
#pragma once

#include <vector>

#include "engine/refusal.h"
#include "runners/reliedon.h"
#include "runners/runners.h"
#include "win32core/closedfolder.h"
#include "win32core/outofview.h"
#include "win32core/registry.h"
#include "win32core/cstring.h"

struct RemovedRecords;

// Why the welcome page refuses a folder; each has a text of its own.
enum class InstallPathFault {
  BadShape,         // text 2027: no folder, or drive and backslash misplaced
  Root,             // text 2029: a drive or share root
  InvalidCharacter  // text 2028
};

// Normalises the folder as the welcome page does (doubled backslashes made
// single, the text cut before a backslash that a blank follows or precedes,
// trailing backslashes made one) and checks it.
Refusal<InstallPathFault> CheckInstallPath(CString& strPath);

// A folder from the command line: surrounding double quotes removed, then
// trailing backslashes. Nobody sees a silent run's folder, so it is taken
// only as it stands: refused, with the folder unchanged, when the value
// holds another double quote or a control character, when CheckInstallPath
// refuses it or would change it other than by making doubled backslashes
// single, when it has no drive (and is no network share), when a folder name
// in it is "." or ".." or ends with a dot or a blank (Windows would drop
// them), when it is the Windows folder or lies in it, or when CheckFolderFits
// refuses it.
Refusal<> TakeCommandLineFolder(const CString& strValue, CString& strFolder);

// The installation folder Setup.ini gave (g_strInstallDir after
// ReadSetupIni), held to the rules of TakeCommandLineFolder: nobody has
// seen it either when a run starts. Takes it in its checked form; a refusal
// names the key, and leaves the folder as it was.
Refusal<> TakeSetupIniFolder();

// The longest installation folder whose derived paths and command lines fit:
// every file an installation places, deletes or links below the folder
// stays under MAX_PATH, and the host program's registration command lines
// fit the runners' buffer.
int MaxInstallFolderLength();

// Refuses a folder that something an installation derives from it would not
// fit (see MaxInstallFolderLength; also the registration helper's command
// line for the helper at strHelperPath, and install.log's path in the ANSI
// code page).
Refusal<> CheckFolderFits(const CString& strFolder, const CString& strHelperPath);

// Refuses a folder the installation could not write into: its drive does
// not exist, its network share cannot be reached, or the nearest part of
// it that exists is a file. The packages would fail first and be named
// instead of the folder. Looks only: whether anything can be made in the
// folder is told once it is held (CheckHeldFolderWritable).
Refusal<> CheckFolderWritable(const CString& strFolder);

// Refuses a folder that another installed edition holds: an Add/Remove
// entry other than this edition's own (ProductUninstallKey: another
// language, or the beta) whose InstallLocation is that folder. The two
// would share install.log, the shortcuts and the setup key, and the
// uninstall of one would remove what the other still counts as its own.
// The refusal names the entry.
Refusal<> CheckNoOtherEdition(const CString& strFolder);

// The Add/Remove entries of every edition of the product there are now
// ("<caption>_<language>[ beta]", any language, beta or not), each as its
// full key below HKEY_LOCAL_MACHINE: the medium's own edition's first
// (ProductUninstallKey), then the others by name. `want`, where given,
// gets the Windows error of a want of the run's own (win32core/want.h)
// that kept the registry from being read for them (ERROR_SUCCESS: none).
std::vector<CString> ProductEntryKeys(LSTATUS* want = nullptr);

// Refuses to install while another language edition is installed: an
// Add/Remove entry "<caption>_<language>[ beta]" of another language than
// the medium's, or an installed Setup.ini of another language in the folder
// the setup key names (an edition installed silently has no entry). The
// editions share the setup key and the shortcuts, so one would overwrite
// the other's, and the uninstall of either would remove them. The refusal
// names the edition and its folder.
Refusal<> CheckNoOtherLanguageEdition();

// Whether the medium's own edition is installed, and so is installed again
// or maintained whatever else is there: its Add/Remove entry (g_bInstalled),
// or, for one installed silently, the installed Setup.ini of the folder the
// setup key names, of the medium's language and beta.
BOOL OwnEditionInstalled();

// Refuses the folder of a silent uninstall that holds another edition:
// CheckNoOtherEdition, or an installed Setup.ini of another language (an
// edition installed silently has no Add/Remove entry). The uninstaller would
// be handed that edition's install.log.
Refusal<> CheckNoOtherEditionToUninstall(const CString& strFolder);

// The words a refused installation folder is told in: "installation folder
// <folder> refused: <why>", starting with a capital in a box; one that
// could not be looked at for a want of the run's own (Refusal::Wanting),
// "installation folder <folder> could not be looked at: <why>".
CString FolderRefusal(const CString& strFolder, const Refusal<>& refused, bool inABox = false);

// Refuses a folder that the user's account could change, or any folder
// from its drive's root down to it (win32::UserCanChangeFolder, which the
// refusal names): the installer runs as an administrator, and what it puts
// there it starts and removes again, so a process of the user's could have
// its own program run elevated or a link redirect its writes. Looks only.
Refusal<> CheckFolderClosedToUser(const CString& strFolder);

// What a refusal of that rule of the kind `fault` asks, appended to its
// text: for a folder to install into, or (`maintained`) the folder of a
// product installed there already. The user's account's rule says why the
// installation goes only where that account can change nothing, or what an
// administrator must change; a name that several folders differ from only
// in case, or a level with no Windows name, what to do about those; the
// other kinds (a level not there, one that cannot be looked at or made)
// say it all in their text: empty.
CString FolderFaultAdvice(win32::FolderFault fault, bool maintained);

// The installation folder held by descriptor while a job installs into it:
// Hold opens it level by level from the drive's root as
// CheckFolderClosedToUser looks at them, making each missing level new
// (win32::OpenClosedFolder), so that no level made by someone else between
// the check and the making is taken for the job's own. `made` gets the
// levels this call made, outer first; a hold that fails removes them again
// (UnmakeLevels), so that nothing of a refused run is left.
class HeldInstallFolder {
 public:
  HeldInstallFolder() = default;
  HeldInstallFolder(const HeldInstallFolder&) = delete;
  HeldInstallFolder& operator=(const HeldInstallFolder&) = delete;
  ~HeldInstallFolder();
  Refusal<> Hold(const CString& strFolder, std::vector<CString>* made = nullptr);
  // The same for a folder that must be there already: nothing is made; a
  // level that is not there is named.
  Refusal<> Open(const CString& strFolder);
  // Closes the folder and removes the levels the hold made, innermost
  // first, through the folders they were made in (held since), each only
  // while it is the empty folder made: a run that ends before it installed
  // anything leaves no folder of its own.
  void UnmakeLevels();
  // Takes the outermost level the hold made that another account may
  // change now (a package left it open) out of every account's view, with
  // all that is in it (win32::MadeLevels::TakeOpenOutOfView, on the
  // folder's drive): the index of that level among those the hold made
  // (outer first), -1 where none is open; `error` 0 where it was taken,
  // and `taken` its place among the entries `out` took (RemovedOf).
  int TakeOpenLevelOutOfView(win32::OutOfView& out, int& error, std::size_t& taken);
  int Fd() const { return m_fd; }
  // Whether the name `spelled`, level by level exactly as spelled and
  // through no link, leads to the open folder `fd`.
  static bool SameAtName(const CString& spelled, int fd);
  // Refuses the folder held where its name, as spelled, no longer leads
  // to it so (SameAtName of Spelled()); no judgement (Refusal::Wanting)
  // where the name could not be walked for a want of the run's own.
  Refusal<> CheckAtItsName() const;
  // The folder as an entry an act relies on (LookAtReliedOn): its name as
  // spelled, its descriptor and the identities of its levels when it was
  // held, closed to other accounts; named `what` in a refusal, which ends
  // with `advice`. No file of it.
  ReliedOn AsReliedOn(const CString& what = CString(), const CString& advice = CString()) const;
  // The final look before a record or shortcut names the folder
  // (LookAtReliedOn of AsReliedOn(): "<level><how>").
  Refusal<> CheckRouteAtItsName() const;
  // A file of the folder held that a record or shortcut names, as an entry
  // the look relies on (LookAtReliedOn): opened through the folder's
  // descriptor as OpenReliedOnFile opens it (`file` -1 where there is no
  // entry of that name), shown by its path, after the folder's own entry
  // (AsReliedOn), which looks at the route. The caller closes its `file`.
  ReliedOn AsReliedOnFile(const CString& name) const;
  // The folder held, in the spelling of its levels as found
  // (win32::ClosedFolder::spelled): the name every later use takes.
  const CString& Spelled() const { return m_spelled; }
  // The file `name` of the folder held, opened to be started or copied
  // from through the folder's descriptor, never by the folder's name (a
  // name of several levels, "files\x.exe", enters each level below the
  // folder without following a link, and looks at it as at the folder): the
  // folder is looked at again first, and refused ("installation folder
  // <folder> refused: <cause>; ...") when another account may change it
  // now (a package may have left it so, by its mode or its access list);
  // then the file is opened there without
  // following a link, and refused, naming it, unless it is a regular file
  // of this process's account that no other account may write ("... is a
  // folder, not a file" for a folder). No entry of that name: `file.fd` -1,
  // and no refusal.
  Refusal<> OpenOwnFile(const CString& name, HeldFile& file) const;
  // The same for a file of the medium's folder (the folder Setup.exe runs
  // from, held by HoldProgramFolder), which may be any account's (a disc's
  // files are their maker's) but no other account may write: the folder's
  // refusal reads "the folder it runs from, <folder>, refused: <cause>; ...".
  Refusal<> OpenMediumFile(const CString& name, HeldFile& file) const;
  // Removes the file `name` of the folder held (its folders below the held
  // one, if any, before it, each followed by a backslash), as DeleteFileW
  // would (never a folder, nor a read-only file): through the folder's
  // descriptor, each folder below it entered as OpenOwnFile enters it
  // (through no link, and none another account may change, where the
  // file at the name may be that account's by then), never by the
  // folder's name. FALSE when nothing was removed.
  BOOL RemoveOwnFile(const CString& name) const;
  // The kind of the last refusal of Hold or Open (kNone once held).
  win32::FolderFault Fault() const { return m_fault; }

 private:
  Refusal<> Take(win32::ClosedFolder folder);
  Refusal<> OpenFile(const CString& name, HeldFile& file, bool medium) const;
  int m_fd = -1;
  CString m_spelled;
  // The identity of each level of the folder's name as it was held, the
  // drive's folder first and the folder itself last; empty where the name
  // did not lead to the folder when it was taken.
  std::vector<win32::EntryId> m_route;
  win32::FolderFault m_fault = win32::FolderFault::kNone;
  win32::MadeLevels m_levels;  // the levels Hold made
};

// Copies the file `name` of the medium's folder (OpenMediumFile) into the
// file `to` (one level) of the held folder `into`, written whole through
// its descriptor (win32::CopyOpenFileIn), never by its name nor through a
// link at `to`, nor over a pipe, a device or a socket there ("...: it is a
// pipe, not a file"): refused with the folder's or the file's refusal, or
// "<folder>\<name> could not be copied to <into>\<to> (error N)"
// (ERROR_FILE_NOT_FOUND when it is not there).
Refusal<> CopyHeldMediumFileInto(const HeldInstallFolder& folder, const CString& name, const HeldInstallFolder& into,
                                 const CString& to);
// The same from the held folder's own file (OpenOwnFile) into `into` so.
Refusal<> CopyHeldFileInto(const HeldInstallFolder& folder, const CString& name, const HeldInstallFolder& into,
                           const CString& to);
// The copy of the open file `from` (named `fromName` in a refusal; -1 when
// it is not there: ERROR_FILE_NOT_FOUND) into `into` so.
Refusal<> CopyOpenedInto(int from, const CString& fromName, const HeldInstallFolder& into, const CString& to);

// The final look's refusal `looked` (HeldInstallFolder::CheckRouteAtItsName)
// of the installation folder `strFolder` as a job tells it: "installation
// folder <folder> refused: <level and how>; ..." saying that no record or
// shortcut names it, also written to install.log as "Not recorded: ...".
Refusal<> NotRecorded(const CString& strFolder, const Refusal<>& looked);

// The look before a record or shortcut names the held folder, and after
// the run's last program: the folder's route first (CheckRouteAtItsName),
// a folder another account may change refused before anything in it is
// read; then one LookAtReliedOn of the folder (AsReliedOn) and of each
// entry of it that a record's file name (RecordedFileNames) leads to,
// case aside, found in the folder's one listing (FolderNames) and held as
// it is spelled (AsReliedOnFile); a name that listing cannot answer for
// (a folder that could not be read, or past its bound) refused as such.
Refusal<> CheckWhatRecordsName(const HeldInstallFolder& folder);

// NotRecorded, after which every record and shortcut of the product that
// names the folder is removed (RemoveRecordsNaming), this run's or an
// earlier installation's, each said in install.log ("Record removed: ...",
// "Record left: ..."); where any was, the refusal goes on to say which
// were removed ("; removed, as they named it: ..."), which were left and
// why, and what an administrator must do. With `onlyWhereRecorded` (a run
// that stopped, which records nothing more), nothing is said or logged
// where no record named the folder. A look that could not look for a want
// of the run's own (Refusal::Wanting) removes nothing: the want is said
// with the folder (FolderRefusal) in install.log ("Not looked at: ...")
// and in the result, which stays a want.
Refusal<> NoRecordsNaming(const CString& strFolder, const Refusal<>& looked, bool onlyWhereRecorded = false);


// The look right before each package or prerequisite starts (SetPackageLook),
// which writes into the installation folder `folder` by its name:
// HeldInstallFolder::CheckRouteAtItsName, refused as "installation folder
// <folder> refused: <level and how>; ..." saying why.
Refusal<> CheckFolderForAPackage(const HeldInstallFolder& folder);

// Refuses a held installation folder in which nothing can be made (read
// only, or a full disk), naming it in its held spelling: a probe folder
// made and removed through the folder's descriptor.
Refusal<> CheckHeldFolderWritable(const HeldInstallFolder& folder);

// What a fresh installation's folder must be besides its shape:
// CheckFolderClosedToUser, CheckFolderWritable, then CheckNoOtherEdition.
// `closedLookedAt`: the caller has just looked at the first rule itself.
Refusal<> CheckInstallationFolder(const CString& strFolder, bool closedLookedAt = false);

// A folder typed on the welcome page, held to the rules of the command
// line's (TakeCommandLineFolder) and, like a silent installation's folder,
// to CheckInstallationFolder: the user is told why, in the words the silent
// run uses, before the installation writes anything (every check only
// looks). Takes it without its trailing
// backslashes; a refusal leaves strFolder as it was. A page that has looked
// at the folder's levels (CheckFolderClosedToUser) just before passes
// `closedLookedAt`, so that one click looks once.
Refusal<> TakeTypedFolder(const CString& strTyped, CString& strFolder, bool closedLookedAt = false);

// The registration helper of this medium for the product's bitness: its
// file name, and its path in the medium's files folder.
CString RegistrationHelperName();
CString RegistrationHelperPath();
