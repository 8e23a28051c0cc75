#include "app/machinesetup.h"

#include <fstream>
#include <iterator>

#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32msi/msi.h"
#include "win32process/medium.h"

namespace fs = std::filesystem;

namespace setupwiz_host {

namespace {

// Adds "<letter>=<folder>" to the [Drives] section of the profile. The
// caller holds the machine root's lock.
bool MountDrive(char16_t letter, const fs::path& folder) {
  const fs::path profile = win32::GetMachineRoot() / "machine.ini";
  std::ifstream in(profile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string line = std::string(1, static_cast<char>(letter)) + "=" + folder.string() + "\r\n";
  const std::string header = "[Drives]\r\n";
  const auto at = text.find(header);
  if (at == std::string::npos) {
    text += "\r\n" + header + line;
  } else {
    text.insert(at + header.size(), line);
  }
  if (!win32::WriteMachineFile(profile, text)) return false;
  win32::ReloadMachineProfile();
  return true;
}

}  // namespace

std::u16string ProgramWindowsPath(const fs::path& hostProgram, std::string* problem) {
  const auto fail = [problem](const std::string& why) {
    if (problem) *problem = why;
    return std::u16string();
  };
  win32::GetMachineInfo();  // lays out a new root
  const fs::path machine = win32::GetMachineRoot();
  std::error_code ec;
  if (!fs::is_regular_file(machine / "machine.ini", ec))
    return fail("the machine root " + machine.string() + " cannot be used: it holds no machine.ini, and one cannot be "
                "written there");
  std::u16string path = win32::HostToWindowsPath(hostProgram);
  if (!path.empty()) return path;
  const fs::path folder = hostProgram.parent_path();
  // Another medium started on the same root at the same time looks for a
  // free letter too: the profile is read again, and the letter taken, under
  // the root's lock.
  win32::MachineRootLock lock(machine);
  win32::ReloadMachineProfile();
  if (path = win32::HostToWindowsPath(hostProgram); !path.empty()) return path;
  for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
    fs::path mapped;
    const std::u16string root = std::u16string(1, letter) + u":\\";
    if (win32::MapPath(root, mapped)) continue;  // in use
    if (!MountDrive(letter, folder))
      return fail("the installation medium " + folder.string() + " cannot be put in drive " +
                  std::string(1, static_cast<char>(letter)) + ": because " + (machine / "machine.ini").string() +
                  " cannot be written");
    return win32::HostToWindowsPath(hostProgram);
  }
  return fail("no free drive letter (D: to Z:) for the installation medium " + folder.string());
}

void ProvideSystemPrograms() {
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const CString folder(system);
  if (!PathFileExistsW(folder + u"\\msi.dll")) win32::msi::Install();
  for (const char16_t* program : {u"\\msiexec.exe", u"\\regsvr32.exe"})
    if (!PathFileExistsW(folder + program)) win32::medium::Install((folder + program).str());
}

std::u16string BuildCommandLine(const std::u16string& program, int argc, char** argv) {
  std::u16string line = u"\"" + program + u"\"";
  for (int i = 1; i < argc; ++i) line += u" " + win32::Utf8ToUtf16(argv[i]);
  return line;
}

}  // namespace setupwiz_host
