#include "job/silentinstall.h"

#include "engine/config.h"
#include "engine/installlog.h"
#include "job/installjob.h"
#include "job/installpath.h"
#include "job/ownfiles.h"
#include "job/runoutofview.h"
#include "job/uninstall.h"
#include "runners/runners.h"
#include "win32core/file.h"

namespace {

// The log keeps only the folder lines: the reason goes to the caller.
Refusal<> StopWith(const CString& what) { return Refuse(u"silent installation stopped: " + what); }

// A program that failed, with the cause its exit code tells.
Refusal<> StopAt(const CString& program) {
  const CString cause = LastRunFailureCause();
  return StopWith(cause.IsEmpty() ? program : program + u": " + cause);
}

// The log, named with the error of a line that could not be written, and
// the level of its folder a package left open, where one did.
Refusal<> LogNotWritten(DWORD error, const HeldInstallFolder& folder) {
  CString what;
  // A pipe or a device at the log's name is said as at every other name.
  if (const CString notAFile = error == ERROR_ACCESS_DENIED ? InstallLogNotAFile() : CString(); !notAFile.IsEmpty())
    what = g_strInstallDir + u"\\install.log could not be written" + notAFile;
  else what.Format(u"%s\\install.log could not be written (error %u)", g_strInstallDir, error);
  if (const Refusal<> looked = folder.CheckRouteAtItsName(); looked.Refused())
    what += u": " + FolderRefusal(g_strInstallDir, looked);
  return StopWith(what);
}

// Nobody reads a box of a silent run: the setup key put back as it was
// before the run, or the registry's text where it could not be, for the
// run's line.
CString SetupKeyNotPutBack() {
  CString said;
  return RestoreSetupRegistry(&said) ? CString() : said;
}

// `stopped`, with what stayed of the setup key where it could not be put
// back.
Refusal<> AndSetupKeyNotPutBack(const Refusal<>& stopped, const CString& notPutBack) {
  return notPutBack.IsEmpty() ? stopped : Refuse(stopped.Why() + u"; " + notPutBack);
}

// Nobody sees a silent run: a copy that fails (a full disk) stops it with
// its reason, as the uninstall later runs from these files.
Refusal<> Stopped(const Refusal<>& copied) { return copied.Refused() ? StopWith(copied.Why()) : copied; }

// The folder the command line names, taken into g_strInstallDir; the
// folder from Setup.ini stays without one.
Refusal<> TakeTargetDir(const std::map<CString, CString>& args) {
  const auto it = args.find(CString(u"TARGETDIR"));
  if (it == args.end()) return {};
  const Refusal<> refused = TakeCommandLineFolder(it->second, g_strInstallDir);
  if (!refused.Refused()) return {};
  return Refuse(u"TARGETDIR " + it->second + u" refused: " + refused.Why());
}

// Whether two names of a folder name the same one as Windows compares
// them: case aside, trailing backslashes aside.
bool IsSameFolderName(CString a, CString b) {
  a.TrimRight(u'\\');
  b.TrimRight(u'\\');
  return a.CompareNoCase(b) == 0;
}

}  // namespace

int LeadingInt(const CString& strValue) {
  int i = 0;
  const int n = strValue.GetLength();
  while (i < n && win32::IsSpace(strValue[i])) ++i;
  bool negative = false;
  if (i < n && (strValue[i] == u'-' || strValue[i] == u'+')) negative = strValue[i++] == u'-';
  long long v = 0;
  for (; i < n && strValue[i] >= u'0' && strValue[i] <= u'9'; ++i) {
    v = v * 10 + (strValue[i] - u'0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -v : v);
}

namespace {
// The silent installation once its folder is held: from the setup key's
// write to the records' last look, after which `lookedAtRecords` is set.
Refusal<> InstallInHeldFolder(HeldInstallFolder& folder, bool repair, const std::map<CString, CString>& args,
                              bool& lookedAtRecords) {
  if (auto it = args.find(CString(u"NUM")); it != args.end()) g_nNum = LeadingInt(it->second);
  // A run that stops before its first product package leaves the setup
  // key as it found it, and no folder of its own.
  const auto notInstalled = [&folder](Refusal<> stopped) {
    const CString notPutBack = SetupKeyNotPutBack();
    folder.UnmakeLevels();
    return AndSetupKeyNotPutBack(stopped, notPutBack);
  };
  if (const Refusal<> unwritable = CheckHeldFolderWritable(folder); unwritable.Refused())
    return notInstalled(Refuse(FolderRefusal(g_strInstallDir, unwritable)));
  if (CString said; !WriteSetupRegistry(&said))
    return notInstalled(StopWith(u"the setup registry values could not be written: " + said));
  // The programs below find a repaired product by its name: the folder is
  // looked at again right before the first of them.
  if (repair)
    if (const Refusal<> moved = folder.CheckAtItsName(); moved.Refused())
      return notInstalled(Refuse(FolderRefusal(g_strInstallDir, moved)));
  const CString setup = GetProgramFolder();

  if (g_nWow64 == 0 && !runPrerequisite(setup + u"\\Msi\\vc_redist.x86.exe", nullptr))
    return notInstalled(StopAt(u"vc_redist.x86.exe"));
  if (g_bIs64BitOS && !runPrerequisite(setup + u"\\Msi\\vc_redist.x64.exe", nullptr))
    return notInstalled(StopAt(u"vc_redist.x64.exe"));
  const CString xml = g_nWow64 == 0 ? u"msxml6.msi" : u"msxml6_x64.msi";
  if (!runMsiPackage(setup + u"\\Msi\\" + xml, nullptr))
    return notInstalled(StopWith(xml + u": " + LastMsiFailureCause()));
  for (const char16_t* package : kProductPackages) {
    if (!runExePackage(setup + u"\\files\\" + package, nullptr)) return StopAt(package);
  }
  for (int i = 0; i < g_nPackageCount && g_pPackages; ++i) {
    if (g_pPackages[i].check != 1) continue;
    // A failed Windows Installer package stops the run as a failed program
    // does: its box alone would leave the run reporting success.
    if (const Refusal<> failed = InstallPackageItems(g_pPackages[i], nullptr, u"35", MsiFailure::Stops);
        failed.Refused())
      return StopAt(failed.Why());
  }
  if (!runExePackage(setup + u"\\files\\vnx_help.exe", nullptr)) return StopAt(u"vnx_help.exe");

  // Written into the folder held, never through its name.
  for (const FileCopy& file : kInstallerOwnFiles) {
    if (Refusal<> copied = Stopped(CopyProgramFolderFile(file.from, folder, file.to));
        copied.Refused())
      return copied;
  }
  // The uninstall needs install.log, also when this run creates no folder
  // that would log a line (the shell-extension folder is there already).
  if (!EnsureInstallLog()) return LogNotWritten(GetLastError(), folder);

  HeldInstallFolder extensionFolder;
  bool byTheRule = false;
  const Refusal<> extensionHeld = HoldShellExtensionFolder(extensionFolder, &byTheRule);
  // A folder the log does not name would never be removed.
  if (const DWORD error = InstallLogError()) return LogNotWritten(error, folder);
  if (extensionHeld.Refused()) return byTheRule ? extensionHeld : StopWith(ShellExtensionFolder());
  // Copied from the folder held into the one held, through both
  // descriptors, the installation folder looked at again before each; and
  // registered in the folder held.
  // The company's folder is looked at right before each copy into it and
  // each registration from it.
  const ReliedOn extensions = ShellExtensionFolderReliedOn(extensionFolder);
  const auto copyOut = [&folder, &extensionFolder, &extensions](const CString& name) {
    if (const Refusal<> looked = LookAtReliedOn({extensions}); looked.Refused()) return Stopped(looked);
    return Stopped(CopyHeldFileInto(folder, name, extensionFolder, name));
  };
  if (Refusal<> copied = copyOut(u"Quillby.dll"); copied.Refused()) return copied;
  if (!RegisterServerDll(extensions, u"Quillby.dll")) return StopAt(u"Quillby.dll");
  // Nobody reads a box of a silent run: the stop says what is missing.
  if (CString missing; !CheckSystemDlls(&missing)) return StopWith(u"IncludeList: the system folder lacks " + missing);
  if (Refusal<> copied = copyOut(u"Sorvane.dll"); copied.Refused()) return copied;
  if (!RegisterServerDll(extensions, u"Sorvane.dll")) return StopAt(u"Sorvane.dll");
  if (g_nNum == 1 || g_nNum == 44) {
    HeldFile program;
    if (const Refusal<> refused = folder.OpenOwnFile(u"vnx.exe", program); refused.Refused())
      return StopWith(refused.Why());
    if (program.fd < 0 || !RunOpenProgramHidden(program.fd, program.path, u" -Regserver -nologo", program.folder))
      return StopAt(u"vnx.exe");
  }
  if (!RunRegistrationHelper(RegistrationHelperPath(), nullptr)) return StopAt(RegistrationHelperName());
  // The setup key names the folder for every later run: after the last
  // program the folder and the files the records name are looked at once
  // more through its hold, and a folder whose name could lead elsewhere by
  // now is named by no record: the key is given back what it held before
  // this run, and whatever names the folder then (a repair's key given
  // back to the same name, an earlier installation's records) is removed.
  lookedAtRecords = true;
  if (const Refusal<> route = CheckWhatRecordsName(folder); route.Refused()) {
    const CString notPutBack = SetupKeyNotPutBack();
    return AndSetupKeyNotPutBack(StopWith(NoRecordsNamingAfterTheLooks(route).Why()), notPutBack);
  }
  folder.RemoveOwnFile(u"Dovecar.exe");
  return {};
}
}  // namespace

Refusal<> RunSilentInstall(const std::map<CString, CString>& args) {
  // The medium's own installed edition is installed again; no other
  // language's goes beside one.
  if (!OwnEditionInstalled())
    if (Refusal<> other = CheckNoOtherLanguageEdition(); other.Refused()) return other;
  // The installed product's folder, from its entry, before TARGETDIR may
  // name another.
  const CString installed = g_bInstalled ? g_strInstallDir : CString();
  if (args.count(CString(u"TARGETDIR"))) {
    if (Refusal<> refused = TakeTargetDir(args); refused.Refused()) return refused;
  } else if (const Refusal<> fits = CheckFolderFits(g_strInstallDir, RegistrationHelperPath()); fits.Refused()) {
    return Refuse(FolderRefusal(g_strInstallDir, fits));
  }
  // An installation over the installed product, in its folder, is a
  // repair: its folder is looked at once, by its hold below.
  const bool repair = !installed.IsEmpty() && IsSameFolderName(installed, g_strInstallDir);
  if (const Refusal<> folder = CheckInstallationFolder(g_strInstallDir, repair); folder.Refused())
    return Refuse(FolderRefusal(g_strInstallDir, folder));
  if (const Refusal<> medium = CheckMediumOwnFiles(); medium.Refused()) return StopWith(medium.Why());
  if (const Refusal<> shared = CheckShellExtensionFolder(); shared.Refused()) return shared;
  if (const Refusal<> system = HoldSystemFolder(); system.Refused()) return system;
  // The setup key is shared by every edition of the product, and the
  // packages install into the folder it names: held before this run writes
  // anything, so that no other run under way writes it meanwhile.
  if (const Refusal<> held = HoldSetupKey(); held.Refused()) return StopWith(held.Why());
  // Nothing starts before what the look refuses can be taken out of view.
  if (const Refusal<> taken = PrepareToTakeOutOfView(); taken.Refused()) return StopWith(taken.Why());
  // The packages install into a folder this run made, or found, closed to
  // the user's account level by level, and holds until it ends; it is made
  // and held before the setup key is written or any program starts, and
  // named from then on as its levels are spelled. A repair maintains what
  // is there, so a folder gone, or a level of it, is refused as the
  // wizard's repair refuses it, never made again. A refusal by the rule
  // says what its cause asks, as the look before it would.
  HeldInstallFolder folder;
  if (const Refusal<> held = repair ? folder.Open(g_strInstallDir) : folder.Hold(g_strInstallDir); held.Refused())
    return Refuse(FolderRefusal(g_strInstallDir, Refuse(held.Why() + FolderFaultAdvice(folder.Fault(), false))));
  g_strInstallDir = folder.Spelled();
  HoldInstallLogFolder(folder.Fd(), g_strInstallDir);
  ClearInstallLogError();
  // Each package is handed the folder by its name: looked at right before
  // each one starts, for as long as this run holds it.
  SetPackageLook([&folder] { return CheckFolderForAPackage(folder); });
  const struct PackageLookEnds {
    ~PackageLookEnds() { SetPackageLook({}); }
  } packageLookEnds;
  bool lookedAtRecords = false;
  const Refusal<> ran = InstallInHeldFolder(folder, repair, args, lookedAtRecords);
  // A run that stops once the setup key is written leaves it, and an
  // earlier installation's records, naming the folder: where the stop left
  // the folder, or a file they name, open to another account, they are
  // looked at as after a run that ended well, and removed.
  if (!ran.Refused() || lookedAtRecords || folder.Fd() < 0) return ran;
  // (A stop before its first product package has let the folder go, and
  // put the setup key back.)
  if (const Refusal<> route = CheckWhatRecordsName(folder); route.Refused()) {
    const CString notPutBack = SetupKeyNotPutBack();
    if (const Refusal<> removed = NoRecordsNamingAfterTheLooks(route, true); removed.Refused())
      return AndSetupKeyNotPutBack(Refuse(ran.Why() + u"; " + removed.Why()), notPutBack);
    return AndSetupKeyNotPutBack(ran, notPutBack);
  }
  return ran;
}

Refusal<> RunSilentUninstall(const std::map<CString, CString>& args, CString* keysLeft) {
  if (Refusal<> refused = TakeTargetDir(args); refused.Refused()) return refused;
  // A folder with nothing installed is said as such, not as an uninstaller
  // that is missing from an installation.
  if (NothingInstalled()) return Refuse(u"silent uninstall failed: nothing is installed in " + g_strInstallDir);
  // Held, every level there, before its Setup.ini or anything else in it
  // is read.
  const CString asked = g_strInstallDir;
  if (const Refusal<> held = HoldMaintainedFolder(); held.Refused())
    return Refuse(u"silent uninstall failed: " + FolderRefusal(asked, held));
  if (const Refusal<> other = CheckNoOtherEditionToUninstall(g_strInstallDir); other.Refused())
    return Refuse(u"silent uninstall of " + g_strInstallDir + u" refused: " + other.Why());
  if (const Refusal<> done = UninstallProduct(UnregistrationFailure::kGoOnAndReport, keysLeft); done.Refused())
    return Refuse(u"silent uninstall failed: " + done.Why());
  return {};
}
