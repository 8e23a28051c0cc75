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
#include "engine/tipbox.h"
#include "runners/runners.h"
#include "support/installer_globals.h"
#include "support/machine_fixture.h"
#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32msi/msi.h"
#include "win32process/medium.h"
#include "win32ui/winuser.h"

struct BoxShown {
  int type;
  std::u16string text;
  HWND owner;
};

class InstallerMachine : public MachineFixture {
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
    NewRoot("vxinstaller");
    if (HasFatalFailure()) return;  // no folder: the case fails on that alone, its body not run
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
    RemoveRoot();
  }

  static void ResetGlobals() {
    ResetInstallerGlobals();
    g_strInstallDir = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025";
    g_strProductCaption = u"Vornex 2025";
    g_strCompanyName = u"Halbrook";
    g_strVersion = u"25.1";
  }

  // The messages posted to the page window since the last call.
  std::vector<UINT> Posted() {
    std::vector<UINT> out;
    MSG m{};
    while (PeekMessageW(&m, page_, 0, 0, PM_REMOVE)) out.push_back(m.message);
    return out;
  }

  HWND page_ = nullptr;
};
