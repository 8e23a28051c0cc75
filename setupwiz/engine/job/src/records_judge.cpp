// The rules the look judges the product's records by: each value read as
// its user reads it, each name it leads to followed exactly as that user's
// start follows it, every entry a record relies on held to the rule of
// the folders the installation writes in, and each installation folder a
// record relies on judged whole as its own Setup.exe judges it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "job/installpath.h"
#include "records.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"
#include "win32core/want.h"
#include "win32process/process.h"

namespace records {

const char16_t kRecordsAdvice[] =
    u"; Setup runs as an administrator, so it records and links to a folder only where its name still leads there "
    u"and no other account can change that";

namespace {

const char16_t kReadAdvice[] =
    u"; Setup runs as an administrator, so it keeps a record only where it can tell what that record starts";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

const char16_t* KindSaid(ValueKind kind) {
  switch (kind) {
    case ValueKind::kCommandLine:
      return u"a command line whose program Windows finds by a full name";
    case ValueKind::kIcon:
      return u"a file's full name with an optional icon index";
    case ValueKind::kFile:
      return u"a file's full name";
    case ValueKind::kFolder:
      break;
  }
  return u"a folder's full name";
}

// Whether `text` is an icon index: digits, a minus sign before them or not.
bool IsIndex(const CString& text) {
  const int from = !text.IsEmpty() && text[0] == u'-' ? 1 : 0;
  if (text.GetLength() <= from) return false;
  for (int i = from; i < text.GetLength(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// The entry a record relies on, named for a refusal by the folder it is or
// lies in: the installation folder the records name, else the folder.
void AddReliedOn(ProductRecord& record, const CString& name, bool file, const std::vector<CString>& installed) {
  CString folder = name;
  folder.TrimRight(u'\\');
  if (file) folder = folder.Left(std::max(folder.ReverseFind(u'\\'), 0));
  for (const CString& at : installed)
    if (NamesFolder(name, at)) {
      record.names.Add(u"installation folder " + FolderShown(at), name, file, kRecordsAdvice, record.listings);
      record.installedIn.push_back(at);
      return;
    }
  record.names.Add(u"the folder " + CString(win32::ShownName(FolderShown(folder).str())), name, file, kRecordsAdvice,
                   record.listings);
}

// Whether the installation folders `record` relies on pass the rule the
// installed Setup.exe holds the folder it runs from to before it reads or
// starts anything (HoldProgramFolder: win32::OpenClosedFolder, the folder
// and everything below it), so that no record is kept whose program then
// refuses its own folder; each folder judged once per look (`judged`: the
// folder and its refusal, empty where it passed). A folder that is not
// there is the other looks' to judge.
Refusal<> JudgedAsItsProgramJudges(const ProductRecord& record, std::vector<std::pair<CString, CString>>& judged) {
  for (const CString& folder : record.installedIn) {
    auto it = std::find_if(judged.begin(), judged.end(),
                           [&folder](const auto& one) { return one.first.CompareNoCase(folder) == 0; });
    if (it == judged.end()) {
      const win32::ClosedFolder held = win32::OpenClosedFolder(folder.str(), false);
      if (held.fd >= 0) ::close(held.fd);
      // Looked at by nothing, for a want of the run's own: judged again by
      // the next look.
      if (held.fault == win32::FolderFault::kOwnWant)
        return Want(u"installation folder " + CString(win32::ShownName(FolderShown(folder).str())) +
                    u" could not be looked at: " + CString(held.problem) + kNothingRefused);
      CString why;
      if (held.fd < 0 && held.fault != win32::FolderFault::kNotThere)
        why = u"installation folder " + CString(win32::ShownName(FolderShown(folder).str())) + u" refused: " +
              CString(held.problem) + kRecordsAdvice;
      it = judged.insert(judged.end(), {folder, why});
    }
    if (!it->second.IsEmpty()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return Refuse(it->second);
    }
  }
  return {};
}

}  // namespace

CString FolderShown(CString folder) {
  folder.TrimRight(u'\\');
  if (folder.GetLength() == 2) folder += u"\\";  // a drive's folder
  return folder;
}

bool NamesFolder(CString path, CString folder) {
  path.TrimRight(u'\\');
  folder.TrimRight(u'\\');
  if (folder.IsEmpty()) return false;
  if (path.CompareNoCase(folder) == 0) return true;
  return path.GetLength() > folder.GetLength() && path[folder.GetLength()] == u'\\' &&
         path.Left(folder.GetLength()).CompareNoCase(folder) == 0;
}

bool IsAbsoluteName(const CString& name) {
  const bool letter = name.GetLength() >= 3 && ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
  return (letter && name[1] == u':' && name[2] == u'\\') || (name.GetLength() > 2 && name.Left(2) == CString(u"\\\\"));
}

bool IsWebAddress(const CString& value) { return win32::IsWebAddress(value.str()); }

CString RecordSaid(const ProductRecord& record) {
  if (record.shortcut.IsEmpty()) return record.said;
  return (record.othersFile ? u"another account's file " : u"the shortcut ") + record.shortcut;
}

void RefuseUnread(ProductRecord& record, const CString& why) {
  if (record.refused.IsEmpty()) record.refused = RecordSaid(record) + u" refused: " + why + kReadAdvice;
}

CString NotLookedAtForAWant(const CString& what, const CString& how, int error) {
  return what + u" could not be looked at: " + how + u" could not be opened: " + CString(win32::OwnWantSaid(error)) +
         kNothingRefused;
}

// A command line, as CreateProcessW reads one without an application
// name: a quoted first token is the program; an unquoted line tries the
// text before each blank, then the whole, each where its last part has no
// extension first with ".exe" and then as it is, and starts the first that
// is a file. Every one of those is a name the line relies on.
bool NamesOfValue(const CString& value, ValueKind kind, std::vector<CString>& names) {
  names.clear();
  if (value.IsEmpty()) return false;
  if (kind == ValueKind::kCommandLine) {
    if (IsBlank(value[0])) return false;
    std::vector<CString> candidates;
    if (value[0] == u'"') {
      const int close = value.Find(u'"', 1);
      if (close < 0) return false;
      candidates.push_back(value.Mid(1, close - 1));
    } else {
      if (value.Find(u'"') >= 0) return false;
      for (int j = 1; j <= value.GetLength(); ++j)
        if (j == value.GetLength() || IsBlank(value[j])) candidates.push_back(value.Left(j));
    }
    for (const CString& candidate : candidates) {
      if (!IsAbsoluteName(candidate) || candidate.Right(1) == CString(u"\\")) return false;
      const bool extension = candidate.Mid(candidate.ReverseFind(u'\\') + 1).Find(u'.') >= 0;
      if (!extension) names.push_back(candidate + u".exe");
      names.push_back(candidate);
    }
    return true;
  }
  CString path = value;
  if (kind == ValueKind::kIcon) {
    CString rest;
    if (value[0] == u'"') {
      const int close = value.Find(u'"', 1);
      if (close < 0) return false;
      path = value.Mid(1, close - 1);
      rest = value.Mid(close + 1);
    } else if (const int comma = value.ReverseFind(u','); comma >= 0 && IsIndex(value.Mid(comma + 1))) {
      path = value.Left(comma);
    }
    if (!rest.IsEmpty() && (rest[0] != u',' || !IsIndex(rest.Mid(1)))) return false;
  }
  if (!IsAbsoluteName(path) || path.Find(u'"') >= 0) return false;
  if (kind != ValueKind::kFolder && path.Right(1) == CString(u"\\")) return false;
  names.push_back(path);
  return true;
}

namespace {

// Whether the levels of the Windows folder `folder` that are not there as
// spelled would each be looked up whatever their case (which reads the
// folder they lie in) only in a folder no other account may change, nor a
// level above it (CheckFolderRoute): the first such level's folder is
// judged, from the drive's folder down by the levels there as spelled. A
// folder another account may fill is never read for a spelling; the name's
// own route refuses it (ReliedOnNames::Add).
bool LevelsLookedUpOnlyInClosedFolders(const std::u16string& folder) {
  int at = win32::OpenDriveFolder(folder[0]);
  if (at < 0) return true;  // no drive: nothing of it is read
  CString walked(folder.substr(0, 2) + u"\\");
  bool closed = true;
  for (const std::string& level : win32::WindowsLevels(std::u16string_view(folder).substr(2))) {
    struct stat st {};
    if (::fstatat(at, level.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      closed = !CheckFolderRoute(walked, at, true).Refused();
      break;
    }
    const int next = OpenLevelAsHeld(at, level);
    const int error = errno;
    ::close(at);
    // No folder, or the user's link: what is below it is the route's to
    // refuse, never looked up through it.
    if ((at = next) < 0) return error != ELOOP;
    walked = (walked.GetLength() == 3 ? walked : walked + u"\\") + CString(win32::Utf8ToUtf16(level));
  }
  ::close(at);
  return closed;
}

}  // namespace

// The look walks each level by exactly the name spelled, where Windows
// (win32::MapPath) reads "/" as "\", takes "." and ".." as steps, finds a
// level whatever its case, and strips the dots and blanks that end a
// level's or a file's name: a name spelled otherwise would be judged where
// the start does not go. A file's own name is looked at whatever its case
// (ReliedOnNames::Add): only its folders count there.
CString NotFollowedAsSpelled(const CString& name, bool file) {
  if (name.Left(2) == CString(u"\\\\")) return {};  // a share's: no drive's folder to walk from, refused as not there
  if (name.Find(u'/') >= 0) return u"it holds a /, which Windows reads as \\";
  const std::u16string& text = name.str();
  const std::vector<std::string> levels = win32::WindowsLevels(std::u16string_view(text).substr(2));
  if (std::any_of(levels.begin(), levels.end(), [](const std::string& l) { return l == "." || l == ".."; }))
    return u"a level of it is named . or ..";
  if (std::any_of(levels.begin(), levels.end(),
                  [](const std::string& l) { return !l.empty() && (l.back() == '.' || l.back() == ' '); }))
    return u"a level of it ends in a dot or a blank, which Windows strips";
  std::u16string folder = text;
  if (file) folder = folder.substr(0, std::max<std::size_t>(folder.rfind(u'\\'), 2));
  if (!LevelsLookedUpOnlyInClosedFolders(folder)) return {};
  std::filesystem::path found, spelled;
  if (!win32::MapPath(folder, found) || !win32::MapPath(folder.substr(0, 2) + u"\\", spelled)) return {};
  for (const std::string& level : win32::WindowsLevels(std::u16string_view(folder).substr(2))) spelled /= level;
  if (found != spelled) return u"a level of it is named otherwise than on the disk";
  return {};
}

void AddValue(ProductRecord& record, const CString& label, const CString& value, ValueKind kind,
              const std::vector<CString>& installed) {
  std::vector<CString> names;
  const CString cannot = label + u" " + CString(win32::ShownName(value.str())) + u" cannot be read as " + KindSaid(kind);
  if (!NamesOfValue(value, kind, names)) {
    record.named.push_back(value);
    RefuseUnread(record, cannot);
    return;
  }
  for (const CString& name : names)
    if (const CString why = NotFollowedAsSpelled(name, kind != ValueKind::kFolder); !why.IsEmpty()) {
      record.named.push_back(value);
      RefuseUnread(record, cannot + u": " + why);
      return;
    }
  record.named.insert(record.named.end(), names.begin(), names.end());
  const bool quoted = kind == ValueKind::kCommandLine && value[0] == u'"';
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name a command line tries before its program: whatever file is
    // put there is started instead.
    if (i + 1 < names.size()) {
      const CString& name = names[i];
      const CString folder = FolderShown(name.Left(name.ReverseFind(u'\\')));
      record.names.Add(u"the folder " + CString(win32::ShownName(folder.str())) + u" (" + label +
                           (quoted ? CString(u" tries ") : CString(u", unquoted, tries ")) +
                           CString(win32::ShownName(name.str())) + u" before its program)",
                       name, true, kRecordsAdvice, record.listings);
      continue;
    }
    AddReliedOn(record, names[i], kind != ValueKind::kFolder, installed);
  }
}

Refusal<> Judged(const ProductRecord& record, std::vector<std::pair<CString, CString>>& judged) {
  Refusal<> looked = LookAtReliedOn(record.names.List());
  if (!looked.Refused() && !record.refused.IsEmpty()) looked = Refuse(record.refused);
  if (!looked.Refused()) looked = JudgedAsItsProgramJudges(record, judged);
  return looked;
}

}  // namespace records
