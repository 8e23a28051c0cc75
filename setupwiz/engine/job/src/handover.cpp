#include "handover.h"

#include <algorithm>
#include <map>

#include "engine/installlog.h"
#include "engine/refusal.h"
#include "runners/reliedon.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"

CString LeftLine(const CString& what) { return u"Left: " + what; }

CString WhyNamesInFail(const CString& folder) {
  ReliedOnNames names;
  names.Add(CString(), folder, false);
  const Refusal<> looked = LookAtReliedOn(names.List());
  return looked.Refused() ? looked.Why() : CString();
}

namespace {

// Every name of a drive a line of the log holds, each between double
// quotes: the folder of a "CreateDirectory:" line, the file of a "File:
// wrote ... to" line, the shortcut and its target of a "CreateShortCut:"
// line (its target without the one blank the line's form puts before the
// closing quote), a registry value naming a folder or a file. A note of a
// look's ("Left: ...", "Not recorded: ...") names what was withheld, nothing
// the uninstaller acts on.
std::vector<CString> NamesOf(const CString& line) {
  std::vector<CString> names;
  if (line.Left(6) == CString(u"Left: ") || line.Left(14) == CString(u"Not recorded: ")) return names;
  const bool shortcut = line.Left(16) == CString(u"CreateShortCut: ");
  for (int at = line.Find(u'"'); at >= 0 && at + 3 < line.GetLength(); at = line.Find(u'"', at + 1)) {
    const char16_t drive = line[at + 1];
    if (line[at + 2] != u':' || line[at + 3] != u'\\' || !((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z')))
      continue;
    const int end = line.Find(u'"', at + 1);
    if (end < 0) break;
    CString name = line.Mid(at + 1, end - at - 1);
    const bool target = shortcut && at >= 4 && line.Mid(at - 4, 4) == CString(u"in: ");
    if (target && name.GetLength() > 3 && name[name.GetLength() - 1] == u' ') name = name.Left(name.GetLength() - 1);
    names.push_back(name);
    at = end;
  }
  return names;
}

// The one look at a name itself a handed log holds, past the folder it lies
// in (WhyNamesInFail): one that is a folder, as a folder the uninstaller
// acts in, no level of which another account may change; a file, as one
// no other account may write, but where the log says the installation
// wrote it itself (`written`): the uninstaller removes that file, or the
// value or shortcut naming it, and what another account wrote into it is
// not run by that (the records that would start it are the records'
// look's). One not there passes. "<level><how>" where it fails; empty
// where it passes. `isFolder` tells which it was looked at as.
CString WhyNameItselfFails(const CString& name, bool written, bool& isFolder) {
  CString spelled = name;
  spelled.TrimRight(u'\\');
  ReliedOnNames asFolder;
  asFolder.Add(CString(), spelled, false);
  const ReliedOn& folder = asFolder.List().front();
  isFolder = folder.fd >= 0 && folder.spelled.CompareNoCase(spelled) == 0;
  if (!isFolder && written) return {};
  ReliedOnNames asFile;
  if (!isFolder) asFile.Add(CString(), spelled, true);
  const Refusal<> looked = LookAtReliedOn(isFolder ? asFolder.List() : asFile.List());
  return looked.Refused() ? looked.Why() : CString();
}

// The folder the entry `path` lies in ("C:\" for one of a drive's folder).
CString FolderOf(CString path) {
  path.TrimRight(u'\\');
  const int slash = path.ReverseFind(u'\\');
  CString folder = slash < 0 ? CString() : path.Left(slash);
  if (folder.GetLength() == 2) folder += u"\\";
  return folder;
}

}  // namespace

HandedLook LookAtHandedLog(const std::string& log) {
  struct Line {
    std::string bytes;
    std::vector<CString> names;
  };
  std::vector<Line> lines;
  std::size_t at = log.find("\r\n");
  if (at != 0 && !log.empty()) {
    // Bytes before the first line break are a line of their own.
    const std::string head = log.substr(0, at);
    lines.push_back({head, NamesOf(CString(win32::FromCodePage(head)))});
  }
  for (; at != std::string::npos;) {
    const std::size_t next = log.find("\r\n", at + 2);
    const std::string bytes = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    lines.push_back({bytes, NamesOf(CString(win32::FromCodePage(bytes.substr(2))))});
    at = next;
  }
  HandedLook looked;
  // Each folder a name lies in, and each name itself, looked at once; a
  // name that fails withholds its line, said of the folder it lies in, or
  // of itself: a folder that fails withholds every name in it too, a file
  // only the lines naming it.
  std::map<std::u16string, CString> folders;
  std::map<std::u16string, std::pair<CString, bool>> itself;
  // The files the installation wrote itself, as its "File: wrote ... to"
  // lines name them.
  std::vector<CString> written;
  for (const Line& line : lines) {
    const CString text(win32::FromCodePage(line.bytes.substr(line.bytes.rfind("\r\n", 0) == 0 ? 2 : 0)));
    if (text.Left(12) == CString(u"File: wrote ") && !line.names.empty()) written.push_back(line.names.back());
  }
  const auto wroteItself = [&written](const CString& name) {
    return std::any_of(written.begin(), written.end(), [&name](const CString& w) { return w.CompareNoCase(name) == 0; });
  };
  const auto withhold = [&looked](CString name, const CString& why, bool file) {
    name.TrimRight(u'\\');
    if (name.GetLength() == 2) name += u"\\";
    for (const Withheld& w : looked.withheld)
      if (w.itself == file && w.name.CompareNoCase(name) == 0) return;
    looked.withheld.push_back({name, why, file});
  };
  const auto fails = [&](const CString& name) {
    const CString in = FolderOf(name);
    auto [folder, fresh] = folders.emplace(in.str(), CString());
    if (fresh) folder->second = WhyNamesInFail(in);
    if (!folder->second.IsEmpty()) {
      withhold(in, folder->second, false);
      return true;
    }
    auto [entry, freshEntry] = itself.emplace(name.str(), std::pair<CString, bool>());
    if (freshEntry) entry->second.first = WhyNameItselfFails(name, wroteItself(name), entry->second.second);
    const auto& [why, isFolder] = entry->second;
    if (why.IsEmpty()) return false;
    withhold(name, why, !isFolder);
    return true;
  };
  for (const Line& line : lines) {
    bool kept = true;
    for (const CString& name : line.names) kept = !fails(name) && kept;
    if (kept) looked.kept += line.bytes;
  }
  return looked;
}

std::string WithheldLines(const std::vector<Withheld>& withheld) {
  std::string lines;
  for (const Withheld& w : withheld) {
    const CString shown(win32::ShownName(w.name.str()));
    lines += LogLineBytes(LeftLine(w.itself ? u"\"" + shown + u"\": " + w.why + u", so the uninstaller is handed no line naming it"
                                            : u"what the installation made in \"" + shown + u"\": " + w.why +
                                                  u", so the uninstaller is handed no name there"));
  }
  return lines;
}

CString WithheldSaid(const std::vector<Withheld>& withheld) {
  if (withheld.empty()) return {};
  CString said = u"the uninstaller was handed ";
  std::vector<bool> told(withheld.size(), false);
  for (std::size_t i = 0; i < withheld.size(); ++i) {
    if (told[i]) continue;
    if (i > 0) said += u"; nor ";
    said += withheld[i].itself ? (i > 0 ? u"a line naming " : u"no line naming ") : (i > 0 ? u"in " : u"no name in ");
    // What was refused for one cause, folders or files, is said together.
    for (std::size_t j = i; j < withheld.size(); ++j) {
      if (told[j] || withheld[j].why != withheld[i].why || withheld[j].itself != withheld[i].itself) continue;
      said += (j == i ? CString() : CString(u", ")) + CString(win32::ShownName(withheld[j].name.str()));
      told[j] = true;
    }
    said += u" (" + withheld[i].why + u")";
  }
  return said + u": it leaves what is there; an administrator must close what is named above to other accounts, then "
                u"remove what stays there";
}
