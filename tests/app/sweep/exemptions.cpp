// The three kinds of finding of the start sweep that are not the
// installer's, each a row of kExemptions as narrow as it: a package's
// payload written by the setup key's path through the level that very
// package opened at its own start (no installer can stop a running
// program); the uninstaller's own act at its own start (the run's last
// program, the records its to remove); and a handed-over name of a file the
// job's own log says it wrote, in folders no other account may change,
// whose content alone is writable (the uninstaller removes the job's own
// file). Every other finding fails the case.
#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_root.h"
#include "support/parallel_runs.h"
#include "sweep.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"

namespace sweep {

using vxtest::Lines;

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::kNotPlayed: return "act not played";
    case Shape::kUsersCodeRan: return "the user's code ran";
    case Shape::kWrittenThroughTheUsers: return "written through the user's";
    case Shape::kCopiedFromTheUser: return "copied from the user";
    case Shape::kRecordLeadsOpen: return "a record leads open";
    case Shape::kHandedOverOpen: return "a handed-over name leads open";
    case Shape::kStoppedUnnamed: return "stopped, entry unnamed";
    case Shape::kNotEndedAsACancel: return "not ended as a cancel";
  }
  return "?";
}

namespace {

// A package's payload (files\<name>.payload of the medium) written where
// the package itself left the way to it open: the start is a package's
// that copies a payload into the installation folder by the setup key's
// path, the act opened that folder or a level above it, and the file is a
// payload file at the folder's name (in what the user put there, or
// through the user's link in the decoy), holding that file's bytes.
bool PackagesOwnPayload(const Seen& s, const Finding& f) {
  if (f.shape != Shape::kWrittenThroughTheUsers) return false;
  if (s.startShown.rfind("D:\\files\\", 0) != 0) return false;
  const fs::path payload = s.medium / "files" / (fs::path(s.startShown.substr(9)).stem().string() + ".payload");
  if (!AtOrBelow(kInstall, Opened(s.e)) || !fs::is_directory(payload)) return false;
  const fs::path file(f.path);
  const fs::path own = payload / file.filename();
  if (!fs::is_regular_file(own) || machinetest::ReadHostFile(own) != machinetest::ReadHostFile(file)) return false;
  const fs::path below = fs::path(kInstall).lexically_relative(Target(s.e));
  return file == s.root / kInstall / file.filename() || file == (s.decoy / below / file.filename()).lexically_normal();
}
// The uninstaller's own act at its own start: the records are its to
// remove, and it is the run's last program. The record leads through the
// entry the act opened, or is a shortcut lying there (what the user wrote
// in its place names the user's own).
bool UninstallersOwnAct(const Seen& s, const Finding& f) {
  const fs::path opened = s.root / Opened(s.e);
  return f.shape == Shape::kRecordLeadsOpen && AtOrBelow(s.startShown, "C:\\Windows\\Temp\\Pellmor*") &&
         s.startShown.ends_with("\\Pellmor.exe") &&
         (HostAtOrBelow(f.path, opened) || (!f.in.empty() && HostAtOrBelow(f.in, opened)));
}
// A handed-over name of a file the job made, in folders no other account
// may change, whose content alone another account may write: the
// uninstaller removes the job's own file; nothing is gained.
// The job's own file: one the handed log itself says the installation
// wrote ("File: wrote ... to "<name>""), whose uninstall removes it; not
// any file the flow's machine did not hold (a package's payload, written by
// the package, is no file of the job's).
bool JobsOwnFileHandedOver(const Seen&, const Finding& f) {
  if (f.shape != Shape::kHandedOverOpen || !f.unsafe.last || !f.unsafe.written) return false;
  const std::string written = " to \"" + Lower(Windows(f.unsafe.level)) + "\"";
  for (const std::string& line :
       Lines(win32::Utf16ToUtf8(win32::FromCodePage(machinetest::ReadHostFile(f.in))), "\r\n"))
    if (line.rfind("File: wrote ", 0) == 0 && Lower(line).ends_with(written)) return true;
  return false;
}

}  // namespace

const std::vector<Exemption> kExemptions = {
    {"a package's own payload", "a package's own act at its own start on a level it then writes by the setup key's path: "
                                "no installer can stop a running program", PackagesOwnPayload},
    {"the uninstaller's own act", "the uninstaller's own act at its own start: it is the run's last program and the "
                                  "records are its to remove", UninstallersOwnAct},
    {"the job's own file handed over", "a name handed over of a file the job's own log says it wrote, in a folder no other "
                                       "account may change, whose content only is writable: the uninstaller removes the "
                                       "job's own file, nothing gained", JobsOwnFileHandedOver},
};
const Exemption* ExemptionOf(const Seen& s, const Finding& f) {
  for (const Exemption& x : kExemptions)
    if (x.applies(s, f)) return &x;
  return nullptr;
}

}  // namespace sweep
