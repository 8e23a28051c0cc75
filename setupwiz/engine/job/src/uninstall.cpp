#include "job/uninstall.h"

#include "engine/config.h"
#include "engine/installlog.h"
#include "handover.h"
#include "job/installpath.h"
#include "job/ownfiles.h"
#include "job/registration.h"
#include "job/runoutofview.h"
#include "engine/regkey.h"
#include "engine/runwaits.h"
#include "runners/probes.h"
#include "runners/programjobs.h"
#include "runners/runners.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/heldfolder.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/outofview.h"
#include "win32core/wholefile.h"
#include "win32process/process.h"
#include "win32ui/afxui.h"
#include "win32ui/stop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <utility>
#include <vector>

CString g_strLegacyProductCode = u"{5E0C8B1A-7D4F-4C2B-9A61-3F08D2C4B7E5}";

namespace {

constexpr UINT kSplashTemplate = 245;
UninstallSplashFactory g_splashFactory;

// From the system folder as held (HoldSystemFolder), never a program
// looked up by its name, looked at right before it starts; in the
// hand-over folder `in`, the run's own, never the caller's current folder.
// Its failure is ignored; a refused look is not: what the folder would
// start is no administrator's by then.
Refusal<> RemoveOlderInstallation(const win32::HeldFolder& in) {
  const CString program = SystemFolderProgram(u"msiexec.exe");
  if (!RunSystemFolderProgram(u"msiexec.exe", u"\"" + program + u"\" -x " + g_strLegacyProductCode + u" -q",
                              in.FolderDescriptor()) &&
      LastRunRefused())
    return Refuse(LastRunFailureCause());
  return {};
}

// A file handed over to the uninstaller: its name beside the uninstaller,
// and where it is copied from, or, for a file the run writes itself, its
// bytes.
struct HandedFile {
  CString from;
  const char16_t* to;
  const std::string* bytes = nullptr;
  int fd = -1;  // the open file it is copied from, when `from` is only its name
};

// A file that was there before the job and that the job wrote over
// outside the installation folder (the company's shell extensions): its
// bytes and mode as they were, and what the job's copy is, so that the
// roll-back puts them back only while the file is still that copy.
struct Overwritten {
  int folder = -1;  // the folder it lies in, held
  std::string name;
  std::string bytes;
  struct stat was {};   // its mode, owner and group, and the file as it was found
  bool copied = false;  // the job's copy was noted
  struct stat copy {};  // the job's copy as it left it
  CString path;         // its Windows path, for what is said of it
};

// Whether `a` and `b` are the same file in the same state: identity, size
// and last write.
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The installation folder as the install job holds it: by descriptor,
// from the job's start (a folder that was there) or from its making, with
// what it held then; a roll-back names only what the job made in that very
// folder.
struct JobFolder {
  bool started = false;  // a job ran (NoteJobStart)
  HeldInstallFolder folder;
  bool held = false;
  std::vector<CString> made;                     // the levels the job made, outer first
  std::set<std::filesystem::path> before;        // what the folder held when it was taken
  bool unread = false;                           // the folder could not be read whole then
  bool noted = false;                            // the roll-back's lines are fixed (NoteJobFailure)
  std::string lines;                             // those lines
  bool unnamed = false;                          // no name of the folder is handed over (MadeInFolder)
  bool installing = false;                       // the first product package has started
  std::string outside;                           // lines of the files it wrote new outside the folder
  bool entryBefore = false;                      // the product's Add/Remove entry was there at its start
  long long startedAt = 0;                       // the making time from which on what is made is its
  bool running = false;                          // its thread is in the job (NoteJobEntered to NoteJobEnded)
  // What the job made where another account may change it: removed by the
  // roll-back itself, by identity, and each one's name for the log's line
  // when it is left (empty where it has none).
  std::map<win32::EntryId, CString> open;
  std::vector<Overwritten> overwritten;          // the libraries it copied over outside the folder
  // The folder outside the installation folder that it wrote new files in
  // (the company's), held (its own descriptor), and those files by
  // identity: their lines are handed over only while the folder passes
  // the look of the acts that wrote them.
  ReliedOn outsideFolder;
  std::map<win32::EntryId, CString> outsideMade;
};
std::mutex g_jobMutex;
std::condition_variable g_jobEnded;  // told when the job's thread leaves the job
JobFolder g_job;

// Whether the folder at the installation folder's name is the one held:
// the uninstaller removes what the log names by its name. Only the name is
// looked at: what the job and its packages left in the folder, in whatever
// mode, is the job's to roll back, never a reason to give up on it.
bool AtItsName(const HeldInstallFolder& held) { return !held.CheckAtItsName().Refused(); }

// Whether the log's bytes of `line` read back as that line: a name in the
// ANSI code page, or cut at the line's limit, could lead elsewhere.
bool ReadsBack(const CString& line) {
  return win32::FromCodePage(LogLineBytes(line)) == std::u16string(u"\r\n") + line.str();
}

// The Windows path of `entry` below the installation folder.
CString WindowsPathOf(const std::filesystem::path& entry) {
  CString path = g_strInstallDir;
  for (const auto& part : entry) path += u"\\" + CString(win32::Utf8ToUtf16(part.string()));
  return path;
}

// What the roll-back takes of what the job made in the installation
// folder (MadeByTheJob).
struct MadeInFolder {
  std::string lines;  // the log's lines for it, outer folders first
  std::string left;   // the "Left: ..." lines for what of it is neither named nor removed
  // What lies where another account may change it, removed by the
  // roll-back itself by identity, each with its name for the log's line
  // when it is left.
  std::map<win32::EntryId, CString> open;
  CString why;  // set where only the job's own lines (and its levels) are handed over
  // Set where no name of the folder leads the uninstaller safely
  // (WhyNamesInFail): nothing of it is named, the job's own lines neither,
  // and all the job made there is the roll-back's to remove (`open`).
  bool unnamed = false;
};

// Why what the job made in the folder cannot be told from what it holds
// now, before it is read: empty when it can.
CString WhyNotToldBefore(const JobFolder& job) {
  if (job.unread) return u"the installation folder could not be read whole when the installation started";
  if (!AtItsName(job.folder)) return u"the installation folder is no longer the one the installation started in";
  return {};
}

// The log's lines for the levels of the installation folder the job made.
std::vector<CString> LevelLines(const JobFolder& job) {
  std::vector<CString> lines;
  for (const CString& level : job.made) {
    lines.push_back(FolderMadeLine(level));
    lines.push_back(FolderCreatedLine(level));
  }
  return lines;
}

// Whether `entry` of the folder (`found`) is the job's: not there when it
// took the folder, made since its start, and of this process's account
// (never another account's entry, nor one moved in that was made before).
bool IsTheJobs(const JobFolder& job, const std::filesystem::path& entry, const win32::FolderEntry& found) {
  if (job.before.count(entry)) return false;
  return found.owner == static_cast<long>(::geteuid()) && found.born >= job.startedAt;
}

// The log's lines that name `entry` (`found`).
std::vector<CString> EntryLines(const std::filesystem::path& entry, const win32::FolderEntry& found) {
  const CString path = WindowsPathOf(entry);
  if (found.folder) return {FolderMadeLine(path), FolderCreatedLine(path)};
  return {FileWrittenLine(path, found.size)};
}

// Whether the uninstaller, reading `lines` from the log, is led back to
// the entry they name (`found`).
bool LeadBack(const win32::FolderEntry& found, const std::vector<CString>& lines) {
  return found.named && std::all_of(lines.begin(), lines.end(), ReadsBack);
}

// The line for an entry no name in the log leads back to (`entry`), said
// in the nearest folder above it that a name leads back to.
std::string NoNameLine(const std::map<std::filesystem::path, win32::FolderEntry>& after,
                       const std::filesystem::path& entry) {
  std::filesystem::path in = entry.parent_path();
  while (!in.empty() && !(after.count(in) && after.at(in).named && ReadsBack(FolderMadeLine(WindowsPathOf(in)))))
    in = in.parent_path();
  return LogLineBytes(LeftLine(u"an entry the installation made in \"" + WindowsPathOf(in) +
                               u"\", which no name in the log leads back to"));
}

// The line for what of the job's in the installation folder the roll-back
// can neither name nor remove, and why.
std::string WhyLeftLine(const CString& why) {
  return LogLineBytes(LeftLine(u"what the installation made in \"" + g_strInstallDir + u"\": " + why));
}

// The line for a link the job made at `entry` (`found`): never followed,
// never removed, since it is not the job's to tell what it leads to.
std::string LinkLine(const std::map<std::filesystem::path, win32::FolderEntry>& after,
                     const std::filesystem::path& entry, const win32::FolderEntry& found) {
  const CString line = LeftLine(u"\"" + WindowsPathOf(entry) + u"\", a link the installation made there");
  return found.named && ReadsBack(line) ? LogLineBytes(line) : NoNameLine(after, entry);
}

// What the job made in the installation folder that its own lines
// (`jobLines`) do not name, in the log's forms: the levels it made, then
// every folder and file of the folder it holds that is the job's. What
// lies where another account may change it is named nowhere, since a name
// there can be made to lead elsewhere before the uninstaller acts: the
// roll-back removes it itself (`open`), the job's install.log among it. An
// entry no name in the log leads back to, and a link, are left, and a line
// says so. Where another account changes entries as the folder is read,
// those are passed over, the rest is taken all the same, and a line says
// so. Where the folder at its name is no longer the one held, or it could
// not be read whole when the job took it, nothing of it is named (`why`);
// where it cannot be read whole now, its levels are; a line says so.
// Looks, changes nothing.
MadeInFolder MadeByTheJob(const JobFolder& job, const std::string& jobLines) {
  MadeInFolder made;
  if (!job.held) return made;
  std::string folders, files;
  std::set<std::string> left;
  const auto add = [&jobLines](std::string& to, const std::vector<CString>& lines) {
    for (const CString& line : lines)
      if (const std::string bytes = LogLineBytes(line); jobLines.find(bytes) == std::string::npos) to += bytes;
  };
  made.unnamed = !job.unread && !WhyNamesInFail(job.folder.Spelled()).IsEmpty();
  if (!made.unnamed) made.why = WhyNotToldBefore(job);
  if (!made.why.IsEmpty()) {
    made.left = WhyLeftLine(made.why);
    return made;
  }
  if (made.unnamed) {
    made.left = WhyLeftLine(u"its name may lead where another account puts what it likes, so the roll-back names "
                            u"nothing there: it removes what the installation made itself, and the folders it made "
                            u"stay");
  } else {
    add(folders, LevelLines(job));
  }
  std::map<std::filesystem::path, win32::FolderEntry> after;
  bool changing = false;
  if (!win32::ReadFolderWhole(job.folder.Fd(), after, &changing)) {
    made.why = u"the installation folder could not be read whole";
    made.left = WhyLeftLine(made.why);
    made.lines = folders;
    return made;
  }
  if (changing) made.left += WhyLeftLine(u"another account moved or removed entries as the roll-back read it");
  for (const auto& [entry, found] : after) {
    // The job's own log, which is handed over, is never a line of its own:
    // in a closed folder it is the uninstaller's to take with the rest.
    if (!IsTheJobs(job, entry, found) || (entry == "install.log" && !found.open && !made.unnamed)) continue;
    if (found.link) {
      left.insert(LinkLine(after, entry, found));
      continue;
    }
    const std::vector<CString> lines = EntryLines(entry, found);
    if (!LeadBack(found, lines)) {
      left.insert(NoNameLine(after, entry));
    } else if (found.open || made.unnamed) {
      made.open[{found.dev, found.ino}] = WindowsPathOf(entry);
    } else {
      add(found.folder ? folders : files, lines);
    }
  }
  made.lines = folders + files;
  for (const std::string& line : left) made.left += line;
  return made;
}

// The log's lines of `lines` (each "\r\n" and its bytes) but those that
// name an entry of `folder`, or the folder itself, by their first quoted
// path: what is left of the job's own lines where no name of the folder
// leads the uninstaller safely.
std::string LinesNamingNothingOf(const std::string& lines, CString folder) {
  folder.TrimRight(u'\\');
  std::string out;
  for (std::size_t at = lines.find("\r\n"); at != std::string::npos;) {
    const std::size_t next = lines.find("\r\n", at + 2);
    const std::string bytes = lines.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const CString line(win32::FromCodePage(bytes));
    const int open = line.Find(u'"');
    const int close = open < 0 ? -1 : line.Find(u'"', open + 1);
    const CString path = close < 0 ? CString() : line.Mid(open + 1, close - open - 1);
    const bool inFolder = path.CompareNoCase(folder) == 0 ||
                          (path.GetLength() > folder.GetLength() && path[folder.GetLength()] == u'\\' &&
                           path.Left(folder.GetLength()).CompareNoCase(folder) == 0);
    if (!inFolder) out += bytes;
    at = next;
  }
  return out;
}

// What a line of an entry the roll-back could not remove adds to its
// reasons where the removal's listing stopped at its bound (`whole`
// false): the entry may lie among those not listed.
CString NotListedWhole(bool whole) {
  return whole ? CString() : CString(u", or the folder holds more entries than the roll-back lists");
}

// The lines the roll-back hands over of the files the job wrote new
// outside the installation folder: while the folder they lie in still
// passes the one look at what a handed log names (LookAtHandedLog), the
// job's lines for them. Otherwise none, and none of the job's own lines that
// names that folder or anything in it (`jobLines` cut so): the roll-back
// removes those files itself, by identity through the folder held, and a
// "Left: ..." line says why and what stays (the folders made there, and a
// file it could not remove).
std::string OutsideLines(const JobFolder& job, std::string& jobLines) {
  const ReliedOn& folder = job.outsideFolder;
  if (folder.fd < 0) return job.outside;
  const HandedLook looked = LookAtHandedLog(job.outside);
  if (looked.withheld.empty()) return job.outside;
  jobLines = LinesNamingNothingOf(jobLines, folder.spelled);
  std::set<win32::EntryId> made;
  for (const auto& entry : job.outsideMade) made.insert(entry.first);
  bool whole = true;
  const std::set<win32::EntryId> removed = win32::RemoveOpenMade(folder.fd, made, true, &whole);
  std::string lines = LogLineBytes(LeftLine(u"what the installation made in \"" + folder.spelled + u"\": " +
                                            looked.withheld.front().why +
                                            u", so the roll-back names nothing there: it removes the files the "
                                            u"installation made there itself, and the folders it made stay"));
  for (const auto& [id, path] : job.outsideMade)
    if (!removed.count(id))
      lines += LogLineBytes(LeftLine(u"\"" + path + u"\", which the roll-back could not remove: it is no longer "
                                                   u"where the installation made it" +
                                     NotListedWhole(whole)));
  return lines;
}

// Removes what the job made where another account may change it, through
// the folder held (win32::RemoveOpenMade); the lines for what it left.
std::string RemoveOpenMade(const JobFolder& job) {
  if (job.open.empty() || !job.held) return {};
  std::set<win32::EntryId> made;
  for (const auto& entry : job.open) made.insert(entry.first);
  bool whole = true;
  const std::set<win32::EntryId> removed = win32::RemoveOpenMade(job.folder.Fd(), made, job.unnamed, &whole);
  std::string lines;
  for (const auto& [id, path] : job.open) {
    if (removed.count(id)) continue;
    lines += LogLineBytes(LeftLine(u"\"" + path + u"\", which lies where another account may change it: it is not empty" +
                                   CString(whole ? u", or no" : u", no") + u" longer where the installation made it" +
                                   NotListedWhole(whole)));
  }
  return lines;
}

// A level the run made that a package left open to other accounts (the
// installation folder itself at 0777) would stay at its name after the
// roll-back, holding what another account put there, and refuse the next
// installation there: it is taken out of every account's view, closed
// again, with everything in it, another account's too, and removed within
// the look's bound. What was done, said; empty where no level is open.
CString TakeOpenLevelOutOfView(JobFolder& job) {
  if (!job.held) return {};
  win32::OutOfView& out = RunsOutOfView();
  int error = 0;
  std::size_t taken = 0;
  const int open = job.folder.TakeOpenLevelOutOfView(out, error, taken);
  if (open < 0) return {};
  const CString level = static_cast<std::size_t>(open) < job.made.size() ? job.made[open] : g_strInstallDir;
  const CString head = level + u", which a package left open to other accounts, ";
  if (error != 0)
    return head + u"could not be taken out of their view (" + CString(win32::Utf8ToUtf16(std::strerror(error))) +
           u"): an administrator must remove it";
  // A stop asked since the removal began ends it; one asked before (the
  // stop this roll-back ends the run by) is no reason to remove less.
  win32::RemovalBound bound;
  const unsigned stops = win32ui::StopsAsked();
  bound.stopped = [stops] { return win32ui::StopsAsked() != stops; };
  out.RemoveTaken(bound);
  // What stays of this take, told by the take itself: whatever else the
  // run's folder on its drive holds is not this level's.
  if (out.RemovedOf(taken).whole)
    return head + u"was taken out of every account's view and removed whole, with every entry in it";
  // The run's folder on the level's drive, where what could not be
  // removed of it stays.
  const std::vector<std::u16string> holding = out.Holding();
  const auto stays = std::find_if(holding.begin(), holding.end(), [&level](const std::u16string& folder) {
    return !folder.empty() && !level.IsEmpty() && CString(folder.substr(0, 1)).CompareNoCase(level.Left(1)) == 0;
  });
  return head + u"was taken out of every account's view; what could not be removed of it stays" +
         (stays == holding.end() ? CString(u" out of their view")
                                 : u" in " + CString(*stays) + u", which no other account can enter or list") +
         u", for a later run to remove";
}

// Puts back the bytes and mode of each library the job wrote over, while
// the file at its name is still the job's copy: whole, or not at all. The
// log's lines for those it could not put back, and their paths in `failed`.
std::string RestoreOverwritten(const JobFolder& job, std::vector<CString>& failed) {
  std::string lines;
  for (const Overwritten& file : job.overwritten) {
    if (!file.copied || file.folder < 0 ||
        win32::PutBackFile(file.folder, file.name, file.bytes, file.was, file.copy))
      continue;
    failed.push_back(file.path);
    lines += LogLineBytes(LeftLine(u"\"" + file.path +
                                   u"\", which holds this installation's copy: the library that was there before "
                                   u"it could not be put back"));
  }
  return lines;
}

// Whether an uninstall could run from the folder the job holds, at its
// name: the uninstaller's files are files there.
bool UninstallerInJobFolder(const JobFolder& job) {
  if (!job.held || !AtItsName(job.folder)) return false;
  return std::all_of(std::begin(kUninstallerFiles), std::end(kUninstallerFiles), [&job](const FileCopy& file) {
    struct stat st {};
    return ::fstatat(job.folder.Fd(), win32::Utf16ToUtf8(file.from).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
  });
}

// Forgets the libraries noted and the folder outside that the job wrote
// in, closing the folders held for them.
void ForgetOverwritten(JobFolder& job) {
  for (const Overwritten& file : job.overwritten)
    if (file.folder >= 0) ::close(file.folder);
  job.overwritten.clear();
  if (job.outsideFolder.fd >= 0) ::close(job.outsideFolder.fd);
  job.outsideFolder = ReliedOn{};
  job.outsideMade.clear();
}

// A file of the hand-over that could not be made: `what` names it, with
// the error and the record's trouble where that was the cause; what the
// run made of the folder is removed.
Refusal<> HandOverFailed(win32::HeldFolder& folder, CString what) {
  CString error;
  error.Format(u" (error %u)", GetLastError());
  what += error;
  if (!folder.RecordProblem().empty()) what += u": " + CString(win32::Utf8ToUtf16(folder.RecordProblem()));
  folder.Remove();
  return Refuse(what);
}

// Copies or writes the files, each made new, into a new hand-over folder;
// refused, naming the file that failed, and then nothing of it is left.
Refusal<> HandOverFiles(std::span<const HandedFile> files, win32::HeldFolder& folder) {
  // Pellmor<n>: the uninstaller finds its files there (NewSystemTempFolder).
  if (Refusal<> made = NewSystemTempFolder(u"Pellmor", folder); made.Refused()) return made;
  for (const HandedFile& file : files) {
    const CString to = CString(folder.Path()) + file.to;
    const BOOL made = file.bytes    ? folder.WriteIn(file.to, *file.bytes)
                      : file.fd >= 0 ? folder.CopyIn(file.fd, file.to)
                                     : folder.CopyIn(file.from.str(), file.to);
    if (!made)
      return HandOverFailed(folder, file.bytes ? to + u" could not be written" : NotCopied(file.from, to));
  }
  return {};
}

// The uninstaller's files in the installation folder held, each opened
// through the folder's descriptor (HeldInstallFolder::OpenOwnFile) into
// `open`, as they are handed over; refused with the folder's or a file's
// refusal.
Refusal<> InstalledUninstaller(const HeldInstallFolder& installed, std::span<HeldFile> open,
                               std::vector<HandedFile>& files) {
  for (std::size_t i = 0; i < std::size(kUninstallerFiles); ++i) {
    const FileCopy& file = kUninstallerFiles[i];
    if (Refusal<> refused = installed.OpenOwnFile(file.from, open[i]); refused.Refused()) return refused;
    if (open[i].fd < 0) return Refuse(CString(file.from) + u" is not there");
    files.push_back({open[i].path, file.to, nullptr, open[i].fd});
  }
  return {};
}

// Looks for the uninstaller's files in the installation folder held, each
// a file, and copies them from there into a new hand-over folder; refused,
// naming the file that is missing, the folder or file refused, or the copy
// that failed.
Refusal<> PrepareUninstaller(const HeldInstallFolder& installed, win32::HeldFolder& folder) {
  bool isFolder = false;
  if (const FileCopy* missing = FirstMissingOwnFile(installed.Fd(), installed.Spelled(), kUninstallerFiles, &isFolder))
    return Refuse(CString(missing->from) + (isFolder ? u" is a folder, not a file" : u" is not there"));
  HeldFile open[std::size(kUninstallerFiles)];
  std::vector<HandedFile> files;
  if (Refusal<> refused = InstalledUninstaller(installed, open, files); refused.Refused()) return refused;
  return HandOverFiles(files, folder);
}

// Starts the uninstaller the run wrote into the hand-over folder, from
// that file itself, once the folder and each file in it are checked to be
// still at their names (the uninstaller finds them there); refused, naming
// what is not or the failed start, and then what the run made is removed.
Refusal<> StartUninstaller(win32::HeldFolder& folder, const char16_t* arguments) {
  CString why;
  bool isFolder = false;
  if (const std::u16string replaced = folder.Replaced(&isFolder); !replaced.empty()) {
    why.Format(isFolder ? u"%s is not the folder this run made" : u"%s is not the file this run wrote",
               CString(replaced));
  } else if (ProgramJob job(u"Pellmor.exe"); !job.Made()) {
    why = CString(folder.Path()) + u"Pellmor.exe could not be started: " + job.Why();
  } else {
    // In a job of its own, as every program of the run: what it leaves
    // running is followed, and named as its own; it is never waited for.
    DWORD pid = 0;
    const HINSTANCE result =
        win32::ShellExecuteHeld(folder, u"Pellmor.exe", arguments, SW_SHOWNORMAL, job.Attributes(), &pid);
    const auto code = static_cast<int>(reinterpret_cast<INT_PTR>(result));
    if (code > 32) {
      (void)job.NotWaitedFor(pid);
      return {};
    }
    why.Format(u"%sPellmor.exe could not be started (error %d)", CString(folder.Path()), code);
    if (const std::u16string start = win32::LastStartProblem(); !start.empty()) why += u": " + CString(start);
  }
  folder.Remove();
  return Refuse(why);
}

// A hand-over folder's object, kept until the program ends: the folder's
// record stays locked by this run until then, as by the uninstaller.
win32::HeldFolder& NewHeldFolder() {
  static auto* const held = new std::vector<std::unique_ptr<win32::HeldFolder>>();
  return *held->emplace_back(std::make_unique<win32::HeldFolder>());
}

// The log the run wrote into the hand-over folder, read back through the
// file it made there (the folder is closed to every other account).
bool HandedLogOf(const win32::HeldFolder& folder, std::string& log) {
  const int fd = folder.FileDescriptor(u"install.log");
  if (fd < 0) return false;
  log.clear();
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    log.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

// The one look right before the uninstaller starts, after the last
// program the run started (vnx.exe -UnRegserver and msiexec.exe in an
// uninstall, the failed job's last in a roll-back): every name of the log
// handed over in `folder` is looked at where it leads now
// (LookAtHandedLog). Where a name fails, the hand-over is made again in a
// new folder, the uninstaller and resource library copied from the files
// the run made, beside the log without those names and with a "Left: ..."
// line for each folder withheld; the first folder is removed, `folder`
// then names the new one, and the look is taken again. `withheld` gets
// every folder withheld. Refused, naming what was withheld, where the new
// hand-over cannot be made: nothing is left of either.
// This is the one place a run looks right before the uninstaller starts.
// The uninstaller's start, an uninstall's or a roll-back's, is a program
// of the run (TheRunStartsAProgram): the product's records (the Add/Remove
// entry, the setup key, the shortcuts, the company's folder) are judged
// first where a look is owed (a box or page has waited since the last
// program ended), and a look is owed from then on, as the uninstaller is
// never waited for. What the looks refused stays to be said: by the
// uninstall once the uninstaller has started, otherwise by the next
// failure's box or the run's end. A roll-back's records are settled once
// its uninstaller has started (SettleRollBackRecords).
Refusal<> LookBeforeTheUninstaller(win32::HeldFolder*& folder, std::vector<Withheld>& withheld) {
  TheRunStartsAProgram();
  for (;;) {
    std::string log;
    if (!HandedLogOf(*folder, log)) {
      folder->Remove();
      return Refuse(CString(folder->Path()) + u"install.log cannot be read back");
    }
    const HandedLook looked = LookAtHandedLog(log);
    if (looked.withheld.empty()) return {};
    withheld.insert(withheld.end(), looked.withheld.begin(), looked.withheld.end());
    const std::string kept = looked.kept + WithheldLines(looked.withheld);
    const CString from(folder->Path());
    const HandedFile files[] = {
        {from + u"Pellmor.exe", u"Pellmor.exe", nullptr, folder->FileDescriptor(u"Pellmor.exe")},
        {CString(), u"install.log", &kept},
        {from + u"Wrenfold.dll", u"Wrenfold.dll", nullptr, folder->FileDescriptor(u"Wrenfold.dll")},
    };
    win32::HeldFolder& again = NewHeldFolder();
    const Refusal<> handed = HandOverFiles(files, again);
    folder->Remove();
    if (handed.Refused()) return Refuse(WithheldSaid(withheld) + u", and " + handed.Why());
    folder = &again;
  }
}

bool g_uninstallerStarted = false;

// A refused uninstall, with the stage it stopped at and the folder.
Refusal<> Stage(const char16_t* stage, const Refusal<>& refused) {
  return Refuse(CString(u"the uninstaller could not be ") + stage + u" from " + g_strInstallDir + u": " + refused.Why());
}

}  // namespace

bool UninstallerStarted() { return g_uninstallerStarted; }

bool NothingInstalled() {
  const DWORD attributes = GetFileAttributesW(g_strInstallDir);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  // A folder holding none of the files an installation leaves there (the
  // uninstaller's) holds no installation: empty, or only the user's own.
  for (const FileCopy& file : kUninstallerFiles)
    if (GetFileAttributesW(g_strInstallDir + u"\\" + file.from) != INVALID_FILE_ATTRIBUTES) return false;
  return true;
}

void NoteJobStart() {
  StartJobLog();
  HoldInstallLogFolder(-1, {});
  std::lock_guard lock(g_jobMutex);
  g_job.started = true;
  g_job.held = false;
  g_job.made.clear();
  g_job.before.clear();
  g_job.unread = false;
  g_job.noted = false;
  g_job.lines.clear();
  g_job.installing = false;
  g_job.outside.clear();
  g_job.open.clear();
  ForgetOverwritten(g_job);
  ForgetRegistrationKeysNoted();
  g_job.startedAt = win32::MakingTimeFromNow();
  {
    OwnedRegKey entry;
    g_job.entryBefore =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductUninstallKey(), 0, KEY_READ, entry.put()) == ERROR_SUCCESS;
  }
  // A folder that is there is taken as it is; one that is not is made by
  // the job (HoldJobFolder) before its first package.
  if (GetFileAttributesW(g_strInstallDir) == INVALID_FILE_ATTRIBUTES) return;
  if (g_job.folder.Open(g_strInstallDir).Refused()) return;
  g_job.held = true;
  // What was there before is read for the roll-back, which only a fresh
  // installation has.
  if (g_nSetupMode != kSetupFresh) return;
  std::map<std::filesystem::path, win32::FolderEntry> found;
  g_job.unread = !win32::ReadFolderWhole(g_job.folder.Fd(), found);
  for (const auto& entry : found) g_job.before.insert(entry.first);
}

Refusal<> HoldJobFolder() {
  std::lock_guard lock(g_jobMutex);
  if (!g_job.held) {
    // A repair or modification maintains a product that is there: a
    // folder gone, or a level of it, is refused, never made again.
    const Refusal<> held = g_nSetupMode == kSetupFresh ? g_job.folder.Hold(g_strInstallDir, &g_job.made)
                                                       : g_job.folder.Open(g_strInstallDir);
    if (held.Refused())
      return Refuse(held.Why() + FolderFaultAdvice(g_job.folder.Fault(), g_nSetupMode != kSetupFresh));
    g_job.held = true;
  }
  if (Refusal<> unwritable = CheckHeldFolderWritable(g_job.folder); unwritable.Refused()) return unwritable;
  // From here on the folder is named as its levels are spelled where it is
  // held: an entry another account adds in another case is never taken.
  g_strInstallDir = g_job.folder.Spelled();
  HoldInstallLogFolder(g_job.folder.Fd(), g_strInstallDir);
  // Each package is handed the folder by its name: looked at right before
  // each one starts, until the job ends (NoteJobEnded).
  SetPackageLook(&CheckJobFolderForAPackage);
  return {};
}

Refusal<> CheckJobFolderForAPackage() {
  std::lock_guard lock(g_jobMutex);
  return g_job.held ? CheckFolderForAPackage(g_job.folder) : Refusal<>();
}

Refusal<> CheckJobFolderAtItsName() {
  std::lock_guard lock(g_jobMutex);
  return g_job.held ? g_job.folder.CheckAtItsName() : Refusal<>();
}

Refusal<> CheckJobFolderRoute() {
  std::lock_guard lock(g_jobMutex);
  if (!g_job.held) return Refuse(u"the installation folder is not held");
  return CheckWhatRecordsName(g_job.folder);
}

bool JobFolderHeld() {
  std::lock_guard lock(g_jobMutex);
  return g_job.held;
}

void job_test::NoFolderHeld() {
  SetPackageLook({});
  std::lock_guard lock(g_jobMutex);
  g_job.held = false;
  g_job.started = false;
}

CString JobLevelMade() {
  std::lock_guard lock(g_jobMutex);
  return g_job.held && !g_job.made.empty() ? g_job.made.front() : CString();
}

Refusal<> OpenJobFolderFile(const CString& name, HeldFile& file) {
  std::lock_guard lock(g_jobMutex);
  if (!g_job.held) return Refuse(u"the installation folder is not held");
  return g_job.folder.OpenOwnFile(name, file);
}

Refusal<> CopyJobFolderFile(const CString& name, const HeldInstallFolder& into, const CString& to) {
  std::lock_guard lock(g_jobMutex);
  if (!g_job.held) return Refuse(u"the installation folder is not held");
  return CopyHeldFileInto(g_job.folder, name, into, to);
}

BOOL RemoveJobFolderFile(const CString& name) {
  std::lock_guard lock(g_jobMutex);
  return g_job.held ? g_job.folder.RemoveOwnFile(name) : FALSE;
}

void NoteJobInstalling() {
  std::lock_guard lock(g_jobMutex);
  g_job.installing = true;
}

bool ExistedBeforeCopy(const CString& file, int folder) {
  if (folder < 0) return GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES;
  // Looked at, and its bytes as they are read, through the folder held,
  // never by its path: the roll-back puts them back.
  const std::string name = win32::Utf16ToUtf8(file.Mid(file.ReverseFind(u'\\') + 1).str());
  struct stat there {};
  if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Read only as a file, never waiting at a pipe put at the name.
  struct stat st {};
  const int fd = win32::OpenEntryFileIn(folder, name, st);
  if (fd < 0) return true;
  Overwritten old;
  const bool read = win32::detail::ReadWhole(fd, old.bytes);
  ::close(fd);
  if (!read) return true;
  old.folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  old.name = name;
  old.was = st;
  old.path = file;
  std::lock_guard lock(g_jobMutex);
  g_job.overwritten.push_back(std::move(old));
  return true;
}

namespace {
// Looks at the file `file` (a Windows path) below the folder `spelled` held
// as `folder`, through that descriptor, each level entered without following
// a link: a regular file there fills `st`; false for one that is not, and
// for a path that does not lie below the folder.
bool FileInHeld(int folder, const CString& spelled, const CString& file, struct stat& st) {
  const CString in = spelled + u"\\";
  if (folder < 0 || spelled.IsEmpty() || file.GetLength() <= in.GetLength() || file.Left(in.GetLength()) != in)
    return false;
  win32::WalkRules rules;
  rules.lastIsEntry = true;
  const win32::Walked walked = win32::Walk(folder, {}, win32::WindowsLevels(file.Mid(in.GetLength()).str()), rules);
  if (walked.fd >= 0) ::close(walked.fd);
  st = walked.entryStat;
  return walked.error == 0 && walked.entryThere && S_ISREG(st.st_mode);
}
}  // namespace

void NoteJobFile(const CString& file, bool existedBefore, bool copied) {
  if (existedBefore) {
    // Another product's, or an earlier copy's: not the job's to take away,
    // but its bytes are the roll-back's to put back where the job wrote
    // over it. A copy that failed before it wrote left it as it was: it
    // is not the job's copy, and nothing is put back.
    std::lock_guard lock(g_jobMutex);
    const auto old = std::find_if(g_job.overwritten.begin(), g_job.overwritten.end(),
                                  [&file](const Overwritten& o) { return !o.copied && o.path == file; });
    if (old == g_job.overwritten.end()) return;
    struct stat now {};
    const bool there = ::fstatat(old->folder, old->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && (copied || !SameState(now, old->was))) {
      old->copied = true;
      old->copy = now;
      return;
    }
    if (old->folder >= 0) ::close(old->folder);
    g_job.overwritten.erase(old);
    return;
  }
  if (!copied) return;
  // Looked at once, through the folder the job holds for it
  // (NoteJobOutsideFolder), never by its path: its size for its line, and
  // its identity for a roll-back that names nothing there. A file outside
  // that folder is not the job's to name.
  struct stat st {};
  std::lock_guard lock(g_jobMutex);
  if (!FileInHeld(g_job.outsideFolder.fd, g_job.outsideFolder.spelled, file, st)) return;
  g_job.outside += LogLineBytes(FileWrittenLine(file, static_cast<std::uintmax_t>(st.st_size)));
  g_job.outsideMade[{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)}] = file;
}

void NoteJobOutsideFolder(const ReliedOn& folder) {
  std::lock_guard lock(g_jobMutex);
  if (g_job.outsideFolder.fd >= 0) ::close(g_job.outsideFolder.fd);
  g_job.outsideFolder = folder;
  g_job.outsideFolder.fd = folder.fd >= 0 ? ::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void NoteJobEntered() {
  std::lock_guard lock(g_jobMutex);
  g_job.running = true;
}

void NoteJobEnded(bool succeeded) {
  SetPackageLook({});
  std::lock_guard lock(g_jobMutex);
  g_job.running = false;
  // Nothing to put back after a job that succeeded: the folders held for
  // the libraries are closed now, not at the end of the program.
  if (succeeded) ForgetOverwritten(g_job);
  g_jobEnded.notify_all();
}

CString NoteJobFailure() {
  std::lock_guard lock(g_jobMutex);
  if (!g_job.started || g_job.noted) return {};
  // A repair or modification is not rolled back: nothing of its folder is
  // read for a roll-back (a package may have left the folder open, and
  // another account filled it), and its box says nothing of one.
  g_job.noted = true;
  if (g_nSetupMode != kSetupFresh) return {};
  MadeInFolder made = MadeByTheJob(g_job, JobLogBytes());
  // Where the folder is held still, the levels it made are named too.
  const bool levels = !made.lines.empty();
  g_job.lines = std::move(made.lines) + made.left;
  g_job.open = std::move(made.open);
  g_job.unnamed = made.unnamed;
  const CString why = made.why;
  if (why.IsEmpty() || !g_job.installing) return {};
  if (levels)
    return why + u": the roll-back removes only what the installation itself wrote in its log, and the folders it made "
                 u"for it where they are empty.";
  return why + u": the roll-back removes only what the installation itself wrote in its log.";
}

void SetUninstallSplash(UninstallSplashFactory factory) { g_splashFactory = std::move(factory); }

namespace {
// A folder held for the rest of the run (KeepHeldFolder names it): its
// object is never freed, so its descriptor stays open until the program
// ends.
HeldInstallFolder& NewKeptFolder() {
  static auto* const kept = new std::vector<std::unique_ptr<HeldInstallFolder>>();
  return *kept->emplace_back(std::make_unique<HeldInstallFolder>());
}
// The installed product's folder as HoldMaintainedFolder last held it: what
// the uninstall copies and starts from; and the folder Setup.exe runs
// from as HoldProgramFolder held it, which the roll-back copies from.
const HeldInstallFolder* g_maintained = nullptr;
const HeldInstallFolder* g_programFolder = nullptr;

// The runners' way to the medium's programs: a path below the folder
// Setup.exe runs from, as GetProgramFolder names it, opened through that
// folder as held (HeldInstallFolder::OpenMediumFile); any other path is
// not the medium's, and nothing of it is started.
Refusal<> OpenHeldMediumFile(const CString& path, HeldFile& file) {
  const CString folder = GetProgramFolder() + u"\\";
  if (!g_programFolder || path.Left(folder.GetLength()) != folder) {
    file.path = path;
    SetLastError(ERROR_ACCESS_DENIED);
    return Refuse(path + u" does not lie in the folder Setup runs from");
  }
  return g_programFolder->OpenMediumFile(path.Mid(folder.GetLength()), file);
}
}  // namespace

Refusal<> CopyProgramFolderFile(const CString& name, const HeldInstallFolder& into, const CString& to) {
  if (g_programFolder) return CopyHeldMediumFileInto(*g_programFolder, name, into, to);
  const CString from = GetProgramFolder() + u"\\" + name;
  std::filesystem::path host;
  const int fd =
      win32::MapPath(from.str(), host) ? ::open(win32::ReachedPath(host).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  const Refusal<> copied = CopyOpenedInto(fd, from, into, to);
  if (fd >= 0) ::close(fd);
  return copied;
}

Refusal<> CopyIntoJobFolder(const CString& name, const CString& to) {
  std::lock_guard lock(g_jobMutex);
  if (!g_job.held) return Refuse(u"the installation folder is not held");
  return CopyProgramFolderFile(name, g_job.folder, to);
}

bool JobFolderHasFile(const CString& name) {
  std::lock_guard lock(g_jobMutex);
  return g_job.held && win32::ProfileFileIn(g_job.folder.Fd(), name.str());
}

UINT JobFolderProfileInt(const CString& file, LPCWSTR section, LPCWSTR key, INT fallback) {
  std::lock_guard lock(g_jobMutex);
  return g_job.held ? win32::GetPrivateProfileIntIn(g_job.folder.Fd(), file.str(), section, key, fallback)
                    : static_cast<UINT>(fallback);
}

BOOL WriteJobFolderProfileString(const CString& file, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  std::lock_guard lock(g_jobMutex);
  if (g_job.held) return win32::WritePrivateProfileStringIn(g_job.folder.Fd(), file.str(), section, key, value);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

Refusal<> HoldProgramFolder() {
  const CString folder = GetProgramFolder();
  HeldInstallFolder& program = NewKeptFolder();
  const Refusal<> held = program.Open(folder);
  if (!held.Refused()) {
    KeepHeldFolder(program.Fd(), program.Spelled());
    g_programFolder = &program;
    SetMediumFileOpener(&OpenHeldMediumFile);
    SetHeldProgramFolder(program.Fd());
    return {};
  }
  const CString& why = held.Why();
  // Named also by its folder on the host, where a medium's drive lies.
  const CString drive = folder.GetLength() == 2 ? folder + u"\\" : folder;
  CString shown(win32::ShownName(drive.str()));
  if (std::filesystem::path host; win32::MapPath(drive.str(), host))
    shown += u" (" + CString(win32::ShownHostName(host.string())) + u")";
  if (held.Wanting()) return held.Saying(u"the folder it runs from, " + shown + u", could not be looked at: " + why);
  return Refuse(u"the folder it runs from, " + shown + u", refused: " + why +
                u"; Setup.exe runs as an administrator and reads and starts what lies beside it, so it runs only from "
                u"a folder the user's account cannot change: run it from the disc, or copy the medium into a folder "
                u"only administrators can change, every folder above it too");
}

Refusal<> HoldMaintainedFolder() {
  // Held once per run, with one look at every level and at all below it,
  // and kept until the program ends: the flow and the uninstall it starts
  // take the folder so held (HeldInstallFolder::Open), as they take the one
  // the start-up's probe of the installed product held, or the one the
  // product's own Setup.exe runs from.
  HeldInstallFolder& held = NewKeptFolder();
  if (const Refusal<> refused = held.Open(g_strInstallDir); refused.Refused()) {
    // Each refusal says what its own cause asks of an administrator; a
    // level that is not there, or no folder, is said as such.
    return Refuse(refused.Why() + FolderFaultAdvice(held.Fault(), true));
  }
  g_strInstallDir = held.Spelled();
  if (!IsFolderHeldThisRun(held.Spelled())) KeepHeldFolder(held.Fd(), held.Spelled());
  g_maintained = &held;
  SetHeldInstalledFolder(held.Fd(), held.Spelled());
  return {};
}

Refusal<> UninstallProduct(UnregistrationFailure onFailure, CString* keysLeft) {
  // Set only once this uninstall's uninstaller has started: an uninstall
  // refused or stopped before it leaves the records to the run's end.
  g_uninstallerStarted = false;
  // The uninstaller and the host program come from the installation
  // folder and run as an administrator: from a folder the user's account
  // could change, that could be the user's own program. It is held, every
  // level there, before anything is read from it.
  const CString asked = g_strInstallDir;
  if (Refusal<> refused = HoldMaintainedFolder(); refused.Refused()) return Refuse(FolderRefusal(asked, refused));
  // So is the system folder, which msiexec.exe is started from.
  if (Refusal<> system = HoldSystemFolder(); system.Refused()) return system;
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) main->ShowWindow(SW_HIDE);
  // The splash stays up while the steps below run.
  std::unique_ptr<CDialog> splash(g_splashFactory ? g_splashFactory() : new CDialog());
  splash->Create(kSplashTemplate, nullptr);
  // Nothing was handed over: the splash stays up until the program ends.
  // Its object is kept where the program can still reach it, never freed
  // under a window that may outlive the window layer.
  auto leaveSplashUp = [&splash](Refusal<> refused) {
    static auto* const leftUp = new std::vector<std::unique_ptr<CDialog>>();
    leftUp->push_back(std::move(splash));
    return refused;
  };

  // Everything the uninstaller needs is put in place before anything is
  // unregistered: a refused uninstall leaves the product as it was, and
  // the uninstaller runs from the copies made here, not from a second set
  // that could fail once the product is unregistered.
  win32::HeldFolder& folder = NewHeldFolder();
  const HeldInstallFolder& installed = *g_maintained;
  if (Refusal<> prepared = PrepareUninstaller(installed, folder); prepared.Refused())
    return leaveSplashUp(Stage(u"prepared", prepared));
  // Nothing starts before what the look refuses can be taken out of view.
  if (const Refusal<> taken = PrepareToTakeOutOfView(); taken.Refused()) {
    folder.Remove();
    return leaveSplashUp(Stage(u"prepared", taken));
  }

  const auto closeSplash = [&splash] {
    if (splash->GetSafeHwnd()) splash->SendMessage(WM_CLOSE);
    if (splash->GetSafeHwnd()) splash->DestroyWindow();
    splash.reset();
  };

  // The shell extension is unregistered first, by its class keys (the
  // one unregistration that writes, so a full disk stops the uninstall
  // before anything else is unregistered): unregistered by the libraries
  // themselves, they would be loaded, as the administrator, from a folder
  // that may be another's by now. A key that names another product's
  // library is that product's registration: it stays, said.
  const RegistrationKeysRemoval keys = RemoveRegistrationKeys();
  if (keysLeft) {
    keysLeft->Empty();
    for (const CString& left : keys.left) *keysLeft += (keysLeft->IsEmpty() ? CString() : CString(u"; ")) + left;
  }
  if (!keys.failed.empty()) {
    closeSplash();
    folder.Remove();
    return Stage(u"handed over", Refuse(RegistrationOf(keys.failed) + u" could not be removed from the registry"));
  }
  // Not known to be this product's or another's: nothing more goes.
  if (!keys.want.IsEmpty()) {
    closeSplash();
    folder.Remove();
    return Stage(u"handed over", Want(keys.want + kNothingRefused));
  }
  StopHelperProcesses(TRUE);
  // A main program that is already gone has nothing to unregister: only one
  // that is there and fails is worth telling the user about. It is started
  // from the folder held, looked at again first: one that another account
  // may change by now starts nothing more, and nothing is handed over.
  HeldFile program;
  if (const Refusal<> refused = installed.OpenOwnFile(u"vnx.exe", program); refused.Refused()) {
    closeSplash();
    folder.Remove();
    return Stage(u"handed over", refused);
  }
  const CString& mainProgram = program.path;
  CString unregistration;  // why the host program's unregistration failed
  if (program.fd >= 0 && !RunOpenProgramHidden(program.fd, mainProgram, u" -UnRegserver -nologo", program.folder)) {
    if (onFailure == UnregistrationFailure::kGoOnAndReport) {
      if (const DWORD code = LastRunExitCode())
        unregistration.Format(u"%s -UnRegserver ended with exit code %u", mainProgram, code);
      else unregistration.Format(u"%s -UnRegserver could not be started", mainProgram);
      if (const std::u16string start = win32::LastStartProblem(); !start.empty() && !LastRunExitCode())
        unregistration += u": " + CString(start);
    } else {
      ShowRegisterFailure(u"vnx.exe", nullptr);
    }
  }
  if (const Refusal<> refused = RemoveOlderInstallation(folder); refused.Refused()) {
    closeSplash();
    folder.Remove();
    return Stage(u"handed over", refused);
  }

  closeSplash();
  win32::HeldFolder* handing = &folder;
  std::vector<Withheld> withheld;
  Refusal<> started = LookBeforeTheUninstaller(handing, withheld);
  if (!started.Refused()) started = StartUninstaller(*handing, u"/norestart");
  g_uninstallerStarted = !started.Refused();
  // From its start the records are the uninstaller's to remove: no wait of
  // the run looks at them again. One that did not start leaves them, and
  // what the looks refused, to the run.
  if (g_uninstallerStarted) EndJudgingRecordsBeforeWaits();
  if (!started.Refused()) {
    // Started: what stays registered, what was withheld and the records
    // removed are told.
    CString told = unregistration;
    for (const CString& said : {WithheldSaid(withheld), WhatTheLooksRefused()})
      if (!said.IsEmpty()) told += (told.IsEmpty() ? CString() : CString(u"; ")) + said;
    return told.IsEmpty() ? Refusal<>() : Refuse(told);
  }
  const Refusal<> handOver = Stage(u"handed over", started);
  // Both are told: the host program stays registered, and nothing was
  // removed.
  return unregistration.IsEmpty() ? handOver : Refuse(unregistration + u", and " + handOver.Why());
}

namespace {
// The setup key as a roll-back put it back names the folder a maintenance
// run starts Setup.exe from: where that folder fails the one look at what a
// handed log names (WhyNamesInFail), its path value goes, and what is said
// names the folder and why; empty where it passes or names none.
CString NoKeyPathToARefusedFolder() {
  CString key = SetupKeyPath();
  key.TrimRight(u'\\');
  OwnedRegKey h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WRITE, h.put()) != ERROR_SUCCESS) return {};
  CString path;
  if (!QueryString(h.get(), u"path", 1024 * sizeof(WCHAR), path) || path.IsEmpty()) return {};
  const CString why = WhyNamesInFail(path);
  if (why.IsEmpty()) return {};
  const CString named = u"the setup key HKEY_LOCAL_MACHINE\\" + key + u" was put back without its path value, which named " +
                        path + u" (" + why + u")";
  const LSTATUS removed = RegDeleteValueW(h.get(), u"path");
  if (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) return named;
  return u"the setup key HKEY_LOCAL_MACHINE\\" + key + u" still names " + path + u" (" + why + u"): remove its path value";
}

// What becomes of a failed fresh installation's records once its
// roll-back has started (`started`), or could not be: the setup key is
// put back, and the Add/Remove entry, where the job made it
// (`entryMade`), removed. It would offer to maintain a product that is
// not there. Both go also where the roll-back leaves some of what the job
// made (its "Left: ..." lines say what, and why): no later uninstall could
// remove that by them, since it removes by the installation's own log what
// the roll-back could not name, and the job may have failed before it
// copied the uninstaller there at all. Both stay only where no roll-back
// could be started, for the uninstall they lead to, and only where that
// could run: the folder holds the uninstaller's files.
//
// Where the setup key cannot be put back (a full disk at the registry's
// write), what stays is said: the key still names the folder, which the
// roll-back is emptying of the uninstaller a maintenance run would start.
CString SettleRollBackRecords(bool started, bool entryMade) {
  if (!started) {
    std::lock_guard lock(g_jobMutex);
    if (UninstallerInJobFolder(g_job)) return {};
  }
  CString stayed;
  if (!RestoreSetupRegistry()) {
    CString key = SetupKeyPath();
    key.TrimRight(u'\\');
    stayed = u"the setup key HKEY_LOCAL_MACHINE\\" + key + u" could not be put back: its path value still names " +
             g_strInstallDir + u", which no longer holds what a maintenance run starts; remove that value";
  }
  if (stayed.IsEmpty()) stayed = NoKeyPathToARefusedFolder();
  if (!entryMade) return stayed;
  const LSTATUS removed = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ProductUninstallKey());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) ShowRegistryError(nullptr);
  return stayed;
}

// A roll-back refused before its uninstaller started: the records settled
// so, and the refusal given back.
Refusal<> RollBackNotStarted(bool entryMade, Refusal<> refused) {
  if (const CString stayed = SettleRollBackRecords(false, entryMade); !stayed.IsEmpty())
    return Refuse(refused.Why() + u"; " + stayed);
  return refused;
}
}  // namespace

Refusal<> LaunchUninstaller(CString* notRolledBack) {
  if (notRolledBack) notRolledBack->Empty();
  // The job's thread may still be on its way out of the job once it told
  // the page of its failure (noting a copy it made): the roll-back acts
  // only once it has left.
  {
    std::unique_lock lock(g_jobMutex);
    g_jobEnded.wait(lock, [] { return !g_job.running; });
  }
  // A job that never ran made nothing; the lines the job wrote, as it
  // wrote them, never read back from the file; and what the job and its
  // packages made in the folder it held before its first line. A job that
  // made nothing has nothing to roll back: what was there before it is not
  // its to remove.
  NoteJobFailure();
  std::string log;
  bool removeEntry = false;
  std::vector<CString> notPutBack;
  std::vector<CString> keysLeft;  // the class keys not put back, said
  std::vector<Withheld> withheld;  // the folders whose names are not handed over
  CString takenOut;                 // a level of the run's taken out of view, said
  {
    std::lock_guard lock(g_jobMutex);
    // A run that ends before it installed anything (a job that never
    // reached its thread, one refused at the hold or failing at a
    // prerequisite) leaves the setup key as it found it, and no folder of
    // its own: the levels it made go, and nothing is handed over.
    if (!g_job.installing) {
      const CString taken = TakeOpenLevelOutOfView(g_job);
      if (notRolledBack) *notRolledBack = taken;
      g_job.folder.UnmakeLevels();
      g_job.held = false;
      RestoreSetupRegistry();
      return {};
    }
    // Only a fresh installation is rolled back: in a modification or
    // repair the log describes the installed product, which must stay.
    if (g_nSetupMode != kSetupFresh) return {};
    std::string putBack = RestoreOverwritten(g_job, notPutBack);
    // So are the class keys the job's registrations wrote over.
    keysLeft = PutBackRegistrationKeys();
    for (const CString& key : keysLeft) putBack += LogLineBytes(LeftLine(key));
    const std::string openLeft = RemoveOpenMade(g_job);
    takenOut = TakeOpenLevelOutOfView(g_job);
    // The job's own lines name the folder's entries too: the look right
    // before the uninstaller starts hands over none where no name of it
    // leads safely; nor those of a folder outside it that no longer passes
    // the look, which the roll-back removes itself.
    std::string jobLines = JobLogBytes();
    const std::string outside = OutsideLines(g_job, jobLines);
    log = g_job.lines + openLeft + putBack + jobLines + outside;
    removeEntry = !g_job.entryBefore;
  }
  // What a library that could not be put back holds is said, once the
  // uninstaller is under way, as what was not rolled back.
  CString putBackWhy = takenOut;
  for (const CString& path : notPutBack)
    putBackWhy += (putBackWhy.IsEmpty() ? CString() : CString(u"; ")) + path +
                  u" holds this installation's copy: the library that was there before it could not be put back";
  for (const CString& key : keysLeft) putBackWhy += (putBackWhy.IsEmpty() ? CString() : CString(u"; ")) + key;
  if (log.empty()) {
    const CString stayed = SettleRollBackRecords(true, removeEntry);
    if (notRolledBack)
      *notRolledBack = takenOut.IsEmpty() || stayed.IsEmpty() ? takenOut + stayed : takenOut + u"; " + stayed;
    return {};
  }
  // The medium's uninstaller and resource library: the job may have
  // failed before it copied the installer's own files, or while it copied
  // them. Nothing is written on the medium, which may be a disc.
  // Taken through the folder held since the start-up, where it is held (an
  // elevated run), never by its name.
  const CString setupFolder = GetProgramFolder();
  HeldFile pellmor, wrenfold;
  if (g_programFolder) {
    for (auto [name, file] : {std::pair{u"Pellmor.exe", &pellmor}, std::pair{u"Wrenfold.dll", &wrenfold}})
      if (Refusal<> refused = g_programFolder->OpenMediumFile(name, *file); refused.Refused())
        return RollBackNotStarted(removeEntry, refused);
      else if (file->fd < 0) return RollBackNotStarted(removeEntry, Refuse(file->path + u" is not there"));
  }
  const HandedFile files[] = {
      {g_programFolder ? pellmor.path : setupFolder + u"\\Pellmor.exe", u"Pellmor.exe", nullptr,
       g_programFolder ? pellmor.fd : -1},
      {CString(), u"install.log", &log},
      {g_programFolder ? wrenfold.path : setupFolder + u"\\Wrenfold.dll", u"Wrenfold.dll", nullptr,
       g_programFolder ? wrenfold.fd : -1},
  };
  win32::HeldFolder& folder = NewHeldFolder();
  if (Refusal<> handed = HandOverFiles(files, folder); handed.Refused()) return RollBackNotStarted(removeEntry, handed);
  win32::HeldFolder* handing = &folder;
  Refusal<> started = LookBeforeTheUninstaller(handing, withheld);
  if (!started.Refused()) started = StartUninstaller(*handing, u"/quiet /norestart");
  if (started.Refused()) return RollBackNotStarted(removeEntry, started);
  for (const CString& told : {WithheldSaid(withheld), SettleRollBackRecords(true, removeEntry)})
    if (!told.IsEmpty()) putBackWhy += (putBackWhy.IsEmpty() ? CString() : CString(u"; ")) + told;
  if (notRolledBack) *notRolledBack = putBackWhy;
  return {};
}
