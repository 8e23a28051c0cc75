// A machine with the sample medium on D: for one test of the install job:
// a temporary machine root, the medium's programs as stand-ins that
// journal their command lines, message boxes answered by a script, and a
// page window that collects what the job posts.
#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/config.h"
#include "engine/tipbox.h"
#include "job/installjob.h"
#include "runners/runners.h"
#include "support/installer_globals.h"
#include "support/machine_fixture.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32msi/msi.h"
#include "win32process/medium.h"
#include "win32ui/winuser.h"

struct Box {
  int type;
  std::u16string text;
};

class JobMachine : public MachineFixture {
 public:
  static inline std::vector<Box> boxes;
  static inline std::function<int(int, const std::u16string&)> answer;

  static int AnswerBox(int nType, const CString& strText, HWND) {
    boxes.push_back({nType, strText.str()});
    return answer ? answer(nType, strText.str()) : IDOK;
  }

 protected:
  static constexpr const char16_t* kDir = u"C:\\Program Files\\Vornex";

  void SetUp() override {
    NewRoot("vxjob");
    if (HasFatalFailure()) return;  // no folder: the case fails on that alone, its body not run
    std::filesystem::create_directories(root_ / "D");
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();
    win32::SetModulePath(CString(u"D:\\Setup.exe"));
    boxes.clear();
    answer = nullptr;
    SetTipMessageBoxHandler(&AnswerBox);
    runners_test::ResetWindowsInstaller();
    ASSERT_TRUE(win32::msi::Install());
    win32::msi::ClearJournal();
    ResetGlobals();
    for (const char16_t* p : {u"D:\\Msi\\vc_redist.x86.exe", u"D:\\Msi\\vc_redist.x64.exe",
                              u"D:\\Msi\\vcredist_x64_10.exe", u"D:\\Msi\\WindowsInstaller-KB893803-v2-x86.exe",
                              u"D:\\files\\vnx_kernel.exe", u"D:\\files\\vnx_vnxfile.exe", u"D:\\files\\vnx_global.exe",
                              u"D:\\files\\vnx_local.exe", u"D:\\files\\vnx_resfile.exe", u"D:\\files\\vnx_vxpfw.exe",
                              u"D:\\files\\vnx_help.exe", u"D:\\files\\Cobbleton.exe", u"D:\\files\\opt.exe",
                              u"D:\\Pellmor.exe", u"D:\\Setup.exe", u"C:\\Windows\\SysWOW64\\regsvr32.exe",
                              u"C:\\Program Files\\Vornex\\vnx.exe"})
      ASSERT_TRUE(win32::medium::Install(p));
    for (const char16_t* p : {u"D:\\Msi\\msxml6.msi", u"D:\\Msi\\msxml6_x64.msi", u"D:\\Msi\\opt.msi"})
      WriteFile(p, "result=0\n");
    WriteFile(u"D:\\Setup.ini", "[SETUP]\r\nCOMPANYNAME=Halbrook\r\n");
    WriteFile(u"D:\\Wrenfold.dll", "pack");
    page_ = CreateWindowExW(0, u"Static", u"page", 0, 0, 0, 10, 10, nullptr, 0);
  }
  void TearDown() override {
    win32ui::JoinUiThreads();
    if (page_) DestroyWindow(page_);
    FreePackages();
    SetTipMessageBoxHandler(nullptr);
    win32::SetModulePath(CString());
    RemoveRoot();
  }

  // The configuration of the sample medium, a fresh installation on a 64-bit
  // system.
  static void ResetGlobals() {
    ResetInstallerGlobals();
    g_strInstallDir = kDir;
    g_strProductCaption = u"Vornex 2025";
    g_strCompanyName = u"Halbrook";
    g_strVersion = u"25.1";
    g_strLanguage = g_strLanguageLower = u"en_us";
    g_strMigrateVersion = u"R25.1";
    g_strMigrateFolderName = u"Settings";
    g_strMigratePrevious = u"Migrate";
    g_strMigrateExport = u"Export";
    g_strMigrateImport = u"Import";
    g_strMigrateReset = u"Reset";
    g_strProductWord = u"Vornex";
    g_bIs64BitOS = 1;
    g_nSetupMode = kSetupFresh;
    g_strDotNetVersion = u"4.8";
  }

  // Sets one checked optional package with the given package text.
  static void OnePackage(const char16_t* text, int check = 1) {
    NewPackages(1);
    std::u16string t(text);
    std::copy(t.begin(), t.end(), g_pPackages[0].package);
    std::u16string n(u"Extras");
    std::copy(n.begin(), n.end(), g_pPackages[0].name);
    g_pPackages[0].check = check;
    g_pPackages[0].enable = 1;
  }

  // Runs the job on its thread for the page; the messages the page got,
  // up to the job's end.
  std::vector<UINT> RunJob() {
    std::vector<UINT> got;
    CInstallThread* thread = StartInstallThread(page_);
    MSG m{};
    for (;;) {
      if (!GetMessageW(&m, nullptr, 0, 0)) break;
      if (m.hwnd != page_) continue;
      got.push_back(m.message);
      if (m.message == WM_INSTALL_FINISH || m.message == WM_INSTALL_FAIL) break;
    }
    if (thread) thread->PostThreadMessage(WM_QUIT, 0, 0);
    win32ui::JoinUiThreads();
    return got;
  }

  // The lines of the product's install.log.
  std::vector<std::string> LogLines() const { return MachineFixture::LogLines(kDir); }
  static std::u16string RegString(const std::u16string& key, const char16_t* name) {
    return MachineFixture::RegString(HKEY_LOCAL_MACHINE, key, name);
  }

  HWND page_ = nullptr;
};
