// A machine root of its own for a test: a temporary folder that the Windows
// stand-ins take as the machine, and the helpers the installer tests use to
// reach its files, registry, profile and the journal of the programs run.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/machine_root.h"
#include "win32core/file.h"
#include "win32core/registry.h"
#include "win32process/medium.h"
#include "win32process/process.h"

namespace machinetest {

// Waits until `done` holds, for programs that run on after the one the
// test waited for (an uninstaller started by setupwiz): true once it
// holds, false when it still does not after 30 seconds, a test's failure.
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The id of the machine's process that runs program `file` (its file
// name), 0 when none does.
inline DWORD RunningProcess(const std::u16string& file) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
    if (std::u16string(e.szExeFile) == file) found = e.th32ProcessID;
  CloseHandle(snap);
  return found;
}

// Whether a snapshot of the machine lists the process `pid`. The look is
// the machine's own: a start record whose process it sees ended goes with
// it, as on any later look of a program of the machine.
inline bool ProcessListed(DWORD pid) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  bool listed = false;
  for (BOOL more = Process32FirstW(snap, &e); more && !listed; more = Process32NextW(snap, &e))
    listed = e.th32ProcessID == pid;
  CloseHandle(snap);
  return listed;
}

// The command lines of the stand-in programs run so far.
inline std::vector<std::u16string> CommandLines() {
  std::vector<std::u16string> out;
  for (const auto& r : win32::medium::ReadJournal()) out.push_back(r.commandLine);
  return out;
}
// The system's temporary folder, where the uninstaller is handed over,
// with its trailing backslash.
inline constexpr const char16_t* kTempDir = u"C:\\Windows\\Temp\\";
// The folders of the temporary folder (each with its trailing backslash)
// that the uninstaller was started from with `args` ("/norestart" for an
// uninstall, "/quiet /norestart" for a roll-back) in `lines`, oldest
// first. Each start is handed over in a folder of its own.
inline std::vector<std::u16string> HandOverFolders(const std::vector<std::u16string>& lines,
                                                   const std::u16string& args = u"/norestart") {
  const std::u16string head = u"\"" + std::u16string(kTempDir), tail = u"\\Pellmor.exe\" " + args;
  std::vector<std::u16string> out;
  for (const auto& l : lines) {
    if (l.size() <= head.size() + tail.size() || !l.starts_with(head) || !l.ends_with(tail)) continue;
    const std::u16string name = l.substr(head.size(), l.size() - head.size() - tail.size());
    if (name.find(u'\\') == std::u16string::npos) out.push_back(kTempDir + name + u"\\");
  }
  return out;
}
inline std::u16string RegString(HKEY root, const std::u16string& key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<no key>";
  // Read whole, however long: its size first.
  DWORD size = 0, type = 0;
  bool ok = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  std::u16string buf(size / 2 + 1, u'\0');
  ok = ok && RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok ? std::u16string(buf.c_str()) : u"<no value>";
}
inline long RegDword(HKEY root, const std::u16string& key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
  DWORD v = 0, size = sizeof v, type = 0;
  const bool ok = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok ? static_cast<long>(v) : -1;
}
// A text value, of the type `type` (REG_SZ where none is given).
inline void SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value,
                      DWORD type = REG_SZ) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(k);
}

}  // namespace machinetest

// The test fixture: root_ is the machine while the test runs. A fixture's
// SetUp makes the folder with NewRoot, lays out what the machine needs
// before it starts and makes it the machine; TearDown calls RemoveRoot.
class MachineFixture : public ::testing::Test {
 protected:
  void NewRoot(const char* prefix) { root_ = machinetest::MakeTempRoot(prefix); }
  void RemoveRoot() const { machinetest::RemoveRoot(root_); }

  // The host path of a Windows path on the machine.
  std::filesystem::path Host(const std::u16string& windowsPath) const {
    std::filesystem::path p;
    EXPECT_TRUE(win32::MapPath(windowsPath, p));
    return p;
  }
  void WriteFile(const std::u16string& windowsPath, const std::string& bytes) const {
    machinetest::WriteHostFile(Host(windowsPath), bytes);
  }
  std::string ReadFile(const std::u16string& windowsPath) const { return machinetest::ReadHostFile(Host(windowsPath)); }
  // The lines of a folder's install.log (without the empty first line).
  std::vector<std::string> LogLines(const std::u16string& dir) const {
    std::vector<std::string> out;
    const std::string all = ReadFile(dir + u"\\install.log");
    std::size_t at = 0;
    while ((at = all.find("\r\n", at)) != std::string::npos) {
      at += 2;
      const auto end = all.find("\r\n", at);
      out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
  }

  // The lines by which a roll-back names what a failed job made in the
  // installation folder `dir`: the folder's creation, and each file of
  // `files` (names in it) with its size as it is now.
  static std::string FolderMadeLines(const std::u16string& dir) {
    const std::string d = win32::Utf16ToUtf8(dir);
    return "\r\nCreateDirectory: \"" + d + "\" (0)\r\nCreateDirectory: \"" + d + "\" created";
  }
  // The files the sample medium's kernel package puts in the installation
  // folder (its payload), by their names' bytes, as a roll-back names them.
  static std::vector<std::u16string> KernelPackageFiles() {
    return {u"Brimcote.exe", u"Kelvey.exe",  u"Lintrove.exe", u"Ostrand.exe", u"Pardwell.exe",
            u"Quillby.dll",  u"Sorvane.dll", u"Yarrowby.exe", u"vnx.exe"};
  }
  // Those with the installer's own copies there (Pellmor, Setup.exe,
  // Setup.ini, Wrenfold.dll), in the same order.
  static std::vector<std::u16string> InstalledFiles() {
    std::vector<std::u16string> files = KernelPackageFiles();
    files.insert(files.end(), {u"Pellmor", u"Setup.exe", u"Setup.ini", u"Wrenfold.dll"});
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string FilesMadeLines(const std::u16string& dir, const std::vector<std::u16string>& files) const {
    std::string out;
    for (const std::u16string& f : files)
      out += "\r\nFile: wrote " + std::to_string(std::filesystem::file_size(Host(dir + u"\\" + f))) + " to \"" +
             win32::Utf16ToUtf8(dir + u"\\" + f) + "\"";
    return out;
  }

  void AddProfile(const std::string& section, const std::string& lines) const {
    machinetest::AddProfile(root_, section, lines);
  }
  void SetProfile(const std::string& key, const std::string& value) const {
    ASSERT_TRUE(machinetest::SetProfile(root_, key, value)) << key;
  }
  void SetProfileLine(const std::string& section, const std::string& key, const std::string& value) const {
    machinetest::SetProfileLine(root_, section, key, value);
  }

  static std::vector<std::u16string> CommandLines() { return machinetest::CommandLines(); }
  static std::u16string RegString(HKEY root, const std::u16string& key, const char16_t* name) {
    return machinetest::RegString(root, key, name);
  }
  static long RegDword(HKEY root, const std::u16string& key, const char16_t* name) {
    return machinetest::RegDword(root, key, name);
  }
  static void SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value,
                        DWORD type = REG_SZ) {
    machinetest::SetString(root, key, name, value, type);
  }

  std::filesystem::path root_;
};
