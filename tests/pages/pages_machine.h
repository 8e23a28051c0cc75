// A machine for the page tests: a temporary machine root with an
// installation medium on D: (Setup.ini, the resource library with the
// pages, stand-in programs that journal their command lines), a second
// drive E: for the folders a case installs into or browses to (Setup
// installs into no folder of its medium's drive), the skinned
// message box, the test clock, and a scripted user on the test thread while
// the pages run on a thread of their own.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlids/controlids.h"
#include "engine/config.h"
#include "engine/restext.h"
#include "job/installjob.h"
#include "pages/common.h"
#include "runners/runners.h"
#include "skin/pngbkdlg.h"
#include "skin/tipdialog.h"
#include "support/installer_globals.h"
#include "support/machine_fixture.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32msi/msi.h"
#include "win32process/medium.h"
#include "win32ui/driver.h"
#include "win32ui/shlobj.h"
#include "win32ui/winuser.h"

namespace runners_test {
void ResetWindowsInstaller();
}

inline constexpr UINT kBoxTemplate = 3014;

// The run of pages on a thread of their own (PagesMachine::OnPageThread),
// its result taken by get(). A message box that shows while the test waits
// for that result, and waits there for input, is one no step of the test
// answers (those are answered by AnswerBox before, or clicked and then
// taken by their thread): the test fails at once, naming the box's texts, and
// the box and then each page left waiting for a user are ended, so that the
// test goes on and ends instead of waiting for ctest's limit. A run whose
// result is never taken (a test that stopped at a failed assertion) is
// ended so when it is destroyed.
template <class R>
class PageRun {
 public:
  explicit PageRun(std::future<R> run) : run_(std::move(run)) {}
  PageRun(PageRun&&) = default;
  PageRun& operator=(PageRun&&) = default;
  ~PageRun() {
    if (run_.valid()) EndUnanswered(true);
  }
  R get() {
    EndUnanswered(false);
    return run_.get();
  }
  template <class Rep, class Period>
  std::future_status wait_for(const std::chrono::duration<Rep, Period>& d) const {
    return run_.wait_for(d);
  }

 private:
  void EndUnanswered(bool endPages) {
    std::set<HWND> failed;
    while (run_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      HWND box = nullptr;
      for (HWND h : win32ui::AllTopLevelWindows())
        if (win32ui::GetWindowTemplateId(h) == kBoxTemplate && IsWindowVisible(h)) box = h;
      if (box) {
        // A box the test's step has just answered shows until its thread
        // takes the click posted to it: only one that sits waiting for
        // input with nothing posted to it is one no step answers.
        if (!win32ui::WaitsForInput(box)) continue;
        if (failed.insert(box).second) {
          std::string texts;
          for (const std::u16string& t : win32ui::UiDriver().Texts(box))
            if (!t.empty()) texts += (texts.empty() ? "" : " | ") + win32::Utf16ToUtf8(t);
          ADD_FAILURE() << "a box that no step of the test answers: " << texts;
        }
        endPages = true;
        win32ui::UiDriver().Click(box, IDOK);
        continue;
      }
      if (!endPages) continue;
      for (HWND h : win32ui::AllTopLevelWindows()) {
        if (!IsWindowVisible(h) || !win32ui::WaitsForInput(h)) continue;
        auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(h));
        if (dialog) win32ui::RunOnWindowThread(h, [dialog] { dialog->EndDialog(-1); });
      }
    }
  }
  std::future<R> run_;
};

class PagesMachine : public MachineFixture {
 protected:
  static constexpr const char16_t* kDir = u"C:\\Program Files\\Halbrook\\Vornex2025";

  // The medium's Setup.ini: two shown packages (the first required), one
  // hidden, and the interface package; a 64-bit system installs into
  // `x64Dest`.
  static std::string SetupIni(const std::string& language = "en_us",
                              const std::string& x64Dest = "C:\\Program Files\\Halbrook\\Vornex2025") {
    return "[SETUP]\r\nCOMPANYNAME=Halbrook\r\nVERSION=25.1\r\nWOW64=0\r\nNUM=1\r\nCLASSIC=0\r\n"
           "TEXTCLRR=60\r\nTEXTCLRG=68\r\nTEXTCLRB=94\r\nPrivacyPolicy=privacy.htm\r\n"
           "SystemRequire=requirements.htm\r\nLicenseAgree=license.htm\r\n"
           "[x86]\r\nSETUP_DEST=C:\\Program Files\\Halbrook\\Vornex2025\r\n"
           "[x64]\r\nSETUP_DEST=" + x64Dest + "\r\n"
           "[RES]\r\nLANGUAGE=" + language + "\r\n"
           "[packnum]\r\ncount=4\r\n"
           "[sub1]\r\nname=Sample Library\r\ndescription=Blocks and templates for a first drawing.\r\n"
           "package=vnx_samples.exe;vnx_samples_data.msi\r\ncheck=1\r\nenable=1\r\nshowFlag=0\r\nshow=1\r\n"
           "[sub2]\r\nname=IFC Preview\r\ndescription=Look at IFC models before importing them.\r\n"
           "package=vnx_ifcpreview.exe\r\ncheck=0\r\nenable=1\r\nshowFlag=1\r\nshow=1\r\n"
           "[sub3]\r\nname=Hidden\r\npackage=vnx_hidden.exe\r\ncheck=0\r\nshow=0\r\n"
           "[sub4]\r\nname=Architecture Interface\r\ndescription=Exchange with an architecture application.\r\n"
           "package=vnx_arch.exe\r\ncheck=0\r\nenable=1\r\nshowFlag=4\r\nshow=1\r\n"
           "[MigrateCustomSettings]\r\nMIGRATEFOLDERNAME=Settings\r\nMIGRATEPREVIOUS=Migrate\r\nEXPORT=Export\r\n"
           "IMPORT=Import\r\nRESET=Reset\r\nVERSION=R25.1\r\n";
  }

  void SetUp() override {
    NewRoot("vxpages");
    if (HasFatalFailure()) return;  // no folder: the case fails on that alone, its body not run
    std::filesystem::create_directories(root_ / "D");
    std::filesystem::create_directories(root_ / "E");
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();
    machinetest::AssertLaidOut();
    if (HasFatalFailure()) return;
    machinetest::PinDiskFree(root_);
    machinetest::SetProfileLine(root_, "DiskFree", "E", "107374182400");
    win32::SetModulePath(CString(u"D:\\Setup.exe"));
    win32ui::Clock::SetManual(true);
    win32ui::SetScreenDpi(96);
    runners_test::ResetWindowsInstaller();
    ASSERT_TRUE(win32::msi::Install());
    win32::msi::ClearJournal();
    for (const char16_t* p :
         {u"D:\\Msi\\vc_redist.x86.exe", u"D:\\Msi\\vc_redist.x64.exe", u"D:\\Msi\\vcredist_x64_10.exe",
          u"D:\\Msi\\WindowsInstaller-KB893803-v2-x86.exe", u"D:\\files\\vnx_kernel.exe", u"D:\\files\\vnx_vnxfile.exe",
          u"D:\\files\\vnx_global.exe", u"D:\\files\\vnx_local.exe", u"D:\\files\\vnx_resfile.exe",
          u"D:\\files\\vnx_vxpfw.exe", u"D:\\files\\vnx_help.exe", u"D:\\files\\vnx_samples.exe",
          u"D:\\files\\vnx_ifcpreview.exe", u"D:\\files\\vnx_arch.exe", u"D:\\files\\Cobbleton.exe",
          u"D:\\files\\Cobbleton_x64.exe", u"D:\\Pellmor.exe", u"D:\\Setup.exe",
          u"C:\\Windows\\SysWOW64\\regsvr32.exe", u"C:\\Windows\\System32\\regsvr32.exe",
          // the host's main program, as the product package leaves it
          u"C:\\Program Files\\Halbrook\\Vornex2025\\vnx.exe"})
      ASSERT_TRUE(win32::medium::Install(p));
    for (const char16_t* p : {u"D:\\Msi\\msxml6.msi", u"D:\\Msi\\msxml6_x64.msi", u"D:\\Msi\\vnx_samples_data.msi"})
      WriteFile(p, "result=0\n");
    WriteFile(u"D:\\Setup.ini", SetupIni());
    std::filesystem::copy_file(PAGES_PACK, Host(u"D:\\Wrenfold.dll"), std::filesystem::copy_options::overwrite_existing);
    engine_test::ForgetResourceLibrary();
    AfxSetResourceHandle(LoadResourceLibrary());
    ASSERT_NE(AfxGetResourceHandle(), nullptr);
    InstallTipMessageBox();
    ResetGlobals();
  }

  void TearDown() override {
    win32ui::JoinUiThreads();
    FreePackages();
    EXPECT_EQ(g_nOpenTips.load(), 0);
    win32ui::Clock::SetManual(false);
    win32::SetModulePath(CString());
    RemoveRoot();
  }

  // The medium's Setup.ini read, a fresh installation on a 64-bit system.
  static void ResetGlobals() {
    ResetInstallerGlobals();
    g_bIs64BitOS = 1;
    ASSERT_TRUE(ReadSetupIni());
    g_nSetupMode = kSetupFresh;
    g_strDotNetVersion = u"4.8";
    g_strProductWord = u"Vornex";
  }

  // Runs fn(bk) on a thread of its own, as the program's user-interface
  // thread: the hidden main background window is made there first.
  template <class F>
  auto OnPageThread(F fn) {
    return PageRun(std::async(std::launch::async, [fn] {
      win32ui::EnsureMessageQueue();
      CVxPngMainBKDlg bk;
      bk.Create(244, nullptr);
      bk.ShowWindow(SW_HIDE);
      auto result = fn(&bk);
      if (bk.GetSafeHwnd()) bk.DestroyWindow();
      return result;
    }));
  }

  HWND WaitPage(UINT id, const std::vector<HWND>& except = {}) const { return ui.WaitForDialog(id, except); }
  // The box that opens next: its texts and buttons, then the answer.
  struct SeenBox {
    std::vector<std::u16string> texts;
    std::vector<UINT> buttons;
  };
  SeenBox AnswerBox(UINT press, const std::vector<HWND>& except = {}) {
    SeenBox seen;
    HWND box = ui.WaitForDialog(kBoxTemplate, except);
    EXPECT_NE(box, nullptr);
    if (!box) return seen;
    seen.texts = ui.Texts(box);
    seen.buttons = ui.Buttons(box);
    ui.Click(box, press);
    ui.WaitGone(box);
    return seen;
  }
  static bool Shows(const SeenBox& box, const std::u16string& text) {
    for (const auto& t : box.texts)
      if (t == text) return true;
    return false;
  }

  // The folder browser that opens next: what it shows, then the user's
  // choice: `folder` (made on the machine first) typed and OK, or Cancel
  // when it is empty.
  struct SeenBrowser {
    HWND owner = nullptr;
    std::u16string title, status, folder;
  };
  SeenBrowser Browse(const std::u16string& folder) {
    SeenBrowser seen;
    HWND b = ui.WaitForDialog(win32ui::kFolderBrowserTemplate);
    EXPECT_NE(b, nullptr);
    if (!b) return seen;
    seen.owner = GetWindow(b, GW_OWNER);
    seen.title = ui.Control(b, win32ui::kFolderBrowserTitle).text;
    seen.status = ui.Control(b, win32ui::kFolderBrowserStatus).text;
    seen.folder = ui.Control(b, win32ui::kFolderBrowserFolder).text;
    if (folder.empty()) {
      ui.Click(b, IDCANCEL);
    } else {
      std::filesystem::create_directories(Host(folder));
      HWND edit = GetDlgItem(b, static_cast<int>(win32ui::kFolderBrowserFolder));
      for (int n = GetWindowTextLengthW(edit); n > 0; --n) PostMessageW(edit, WM_CHAR, 8, 0);
      ui.Type(b, win32ui::kFolderBrowserFolder, folder);
      const auto typed = [&] { return IsWindowEnabled(GetDlgItem(b, IDOK)) && ui.Control(b, win32ui::kFolderBrowserFolder).text == folder; };
      for (int i = 0; i < 30000 && !typed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_TRUE(typed());
      ui.Click(b, IDOK);
    }
    EXPECT_TRUE(ui.WaitGone(b));
    return seen;
  }

  // Waits end as soon as what they wait for is there; the limit only has to
  // outlast a loaded machine (a sanitized run beside a full build took over
  // 5 s for a box to show), so that a late page is not taken for a missing
  // one.
  win32ui::UiDriver ui{60000};
};
