// A fresh machine for one installer test: a temporary machine root with a
// drive D: holding the medium ("D:\Setup Disk"), the configuration globals
// at their defaults, message boxes answered by a script and recorded, and
// a window that collects the messages posted to it.
#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/config.h"
#include "engine/runners.h"
#include "engine/tipbox.h"
#include "win32/cstring.h"
#include "win32/file.h"
#include "win32/machine.h"
#include "win32/medium.h"
#include "win32/msi.h"
#include "win32/registry.h"
#include "win32/ui/winuser.h"

struct BoxShown {
  int type;
  std::u16string text;
  HWND owner;
};

class InstallerMachine : public ::testing::Test {
 public:
  static inline std::vector<BoxShown> boxes;
  static inline std::deque<int> answers;  // modal results to give, IDOK when empty

  static int AnswerBox(int nType, const CString& strText, HWND hNotify) {
    boxes.push_back({nType, strText.str(), hNotify});
    if (answers.empty()) return IDOK;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }

 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vxinstaller-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    std::filesystem::create_directories(root_ / "D" / "Setup Disk");
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();
    boxes.clear();
    answers.clear();
    SetTipMessageBoxHandler(&AnswerBox);
    runners_test::ResetWindowsInstaller();
    win32::msi::ClearJournal();
    ResetGlobals();
    page_ = CreateWindowExW(0, u"Static", u"page", 0, 0, 0, 10, 10, nullptr, 0);
  }
  void TearDown() override {
    if (page_) DestroyWindow(page_);
    SetTipMessageBoxHandler(nullptr);
    win32::SetMachineRoot({});
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static void ResetGlobals() {
    g_strInstallDir = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025";
    g_strProductCaption = u"Vornex 2025";
    g_strCompanyName = u"Halbrook";
    g_strVersion = u"25.1";
    g_strLanguage = g_strLanguageLower = u"";
    g_strMigrateVersion = u"";
    g_strIncludeList = u"";
    g_nWow64 = 0;
    g_nNum = 1;
    g_nClassic = 0;
    g_nBeta = 0;
    g_nSetupMode = 3;
    g_bInstalled = g_bInstalled64 = 0;
    g_nOfficeBitness = 0;
    g_strDotNetVersion = u"";
    g_hCopyFilesPageWnd = nullptr;
  }

  // The messages posted to the page window since the last call.
  std::vector<UINT> Posted() {
    std::vector<UINT> out;
    MSG m{};
    while (PeekMessageW(&m, page_, 0, 0, PM_REMOVE)) out.push_back(m.message);
    return out;
  }

  std::filesystem::path Host(const std::u16string& windowsPath) const {
    std::filesystem::path p;
    EXPECT_TRUE(win32::MapPath(windowsPath, p));
    return p;
  }
  void WriteFile(const std::u16string& windowsPath, const std::string& bytes) const {
    const auto p = Host(windowsPath);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Adds lines at the start of a section of the machine profile.
  void AddProfile(const std::string& section, const std::string& lines) const {
    std::ifstream in(root_ / "machine.ini", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "[" + section + "]\r\n";
    const auto at = all.find(header);
    if (at == std::string::npos) {
      all += "\r\n" + header + lines;
    } else {
      all.insert(at + header.size(), lines);
    }
    std::ofstream(root_ / "machine.ini", std::ios::binary | std::ios::trunc) << all;
    win32::ReloadMachineProfile();
  }
  // Replaces one "key=value" line of the profile.
  void SetProfile(const std::string& key, const std::string& value) const {
    std::ifstream in(root_ / "machine.ini", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string prefix = "\r\n" + key + "=";
    const auto at = all.find(prefix);
    ASSERT_NE(at, std::string::npos) << key;
    const auto end = all.find("\r\n", at + prefix.size());
    all.replace(at, end - at, prefix + value);
    std::ofstream(root_ / "machine.ini", std::ios::binary | std::ios::trunc) << all;
    win32::ReloadMachineProfile();
  }
  // Sets "key=value" in a section, replacing an earlier value.
  void SetProfileLine(const std::string& section, const std::string& key, const std::string& value) const {
    std::ifstream in(root_ / "machine.ini", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "[" + section + "]\r\n";
    auto at = all.find(header);
    if (at == std::string::npos) {
      all += "\r\n" + header;
      at = all.find(header);
    }
    const std::string line = key + "=" + value + "\r\n";
    const auto old = all.find("\r\n" + key + "=", at);
    const auto next = all.find("\r\n[", at + header.size());
    if (old != std::string::npos && (next == std::string::npos || old < next)) {
      all.replace(old + 2, all.find("\r\n", old + 2) + 2 - (old + 2), line);
    } else {
      all.insert(at + header.size(), line);
    }
    std::ofstream(root_ / "machine.ini", std::ios::binary | std::ios::trunc) << all;
    win32::ReloadMachineProfile();
  }
  static void SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(k);
  }

  static std::vector<std::u16string> CommandLines() {
    std::vector<std::u16string> out;
    for (const auto& r : win32::medium::ReadJournal()) out.push_back(r.commandLine);
    return out;
  }

  std::filesystem::path root_;
  HWND page_ = nullptr;
};
