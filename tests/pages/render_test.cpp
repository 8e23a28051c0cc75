// One picture per page, rendered by the recording DC over the main
// background window, for the documentation (docs/pages), into PAGES_PNG_DIR
// (the environment's, else the tree's): docs.pages compares them with the
// committed ones. Each test also checks what the page shows. A picture is
// saved only once the page shows all that its test did to it: the page's
// thread has taken every click posted to it, painted and waits for input,
// and a job that runs beside the page is held where the picture shows it.
#include <cstdlib>
#include <type_traits>

#include "job/registration.h"
#include "pages/completeerrordlg.h"
#include "pages/copyfilesdlg.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages/htmldlg.h"
#include "pages/otherpages.h"
#include "pages/maintenancedlg.h"
#include "pages/welcomedlg.h"
#include "pages_machine.h"

// The information page (online/infoimportdlg.h, whose browser header does not
// mix with the shell's).
void ShowInfoImportPage(const CString& strUrl);

namespace {

constexpr UINT IDD_INFO_IMPORT = 2100;

class PagePictures : public PagesMachine {
 protected:
  // The pages as the default machine (a 64-bit system) shows them from the
  // sample medium, which installs there below Program Files (x86).
  static constexpr const char16_t* kDir = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025";

  void SetUp() override {
    PagesMachine::SetUp();
    WriteFile(u"D:\\Setup.ini", SetupIni("en_us", win32::Utf16ToUtf8(kDir)));
    // the host's main program, as the product package leaves it
    ASSERT_TRUE(win32::medium::Install(std::u16string(kDir) + u"\\vnx.exe"));
    ResetGlobals();
    // Off every window: a button under the cursor draws itself hovered, and
    // the cursor is where the last test clicked.
    SetCursorPos(-1, -1);
  }

  static std::string PngPath(const char* name) {
    const char* dir = std::getenv("PAGES_PNG_DIR");
    const std::string folder = dir && *dir ? dir : PAGES_PNG_DIR;
    std::filesystem::create_directories(folder);
    return folder + "/" + name + ".png";
  }
  // Waits until the page's thread has taken every message posted to it
  // (the clicks of a test), painted what they changed, and waits for input.
  static bool Settled(HWND page) {
    return machinetest::WaitFor([page] { return win32ui::WaitsForInput(page); });
  }
  void Save(HWND page, const char* name) const {
    ASSERT_TRUE(Settled(page)) << name << ": the page does not settle";
    EXPECT_TRUE(ui.SavePng(page, 20, PngPath(name)));
  }

  // Shows the page over the background with its picture, saves the PNG
  // once the page shows what `look` did, then ends it with `end` (by
  // default from outside).
  template <class Page>
  void Render(const char* name, UINT png, const std::function<void(HWND)>& look, bool attach = true,
              const std::function<void(HWND)>& end = EndFromOutside) {
    auto run = OnPageThread([png, attach](CVxPngMainBKDlg* bk) {
      Page page(bk);
      if constexpr (std::is_base_of_v<CArcBitmapDialog, Page>) {
        if (attach) {
          page.SetBkWnd(bk);
          bk->ShowBkPng(png);
          bk->ShowWindow(SW_SHOW);
        }
      } else {
        (void)png;  // a page without a background takes no picture
        (void)attach;
      }
      return static_cast<int>(page.DoModal());
    });
    HWND page = WaitPage(Page::IDD);
    ASSERT_NE(page, nullptr);
    look(page);
    Save(page, name);
    end(page);
    run.get();
  }
  static void EndFromOutside(HWND page) {
    win32ui::RunOnWindowThread(page, [page] {
      if (auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(page))) dlg->EndDialog(IDCANCEL);
    });
  }
};

TEST_F(PagePictures, Welcome) {
  Render<CVnxWelcomeDlg>("welcome", CVnxWelcomeDlg::kPng, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_INSTALL).drawn, std::vector<std::u16string>{u"Install"});
    EXPECT_EQ(ui.Control(page, 2).drawn, std::vector<std::u16string>{u"Exit"});
  });
}

TEST_F(PagePictures, WelcomeWithOptions) {
  Render<CVnxWelcomeDlg>("welcome-options", CVnxWelcomeDlg::kPng, [&](HWND page) {
    ui.Click(page, IDC_AGREE);
    ui.Click(page, IDC_OPTIONS);
    ASSERT_TRUE(Settled(page));
    EXPECT_TRUE(ui.Control(page, IDC_PACKAGE_CHECK).visible);
    EXPECT_TRUE(ui.Control(page, IDC_PACKAGE_LABEL + 1).visible);
  });
}

// The maintenance page as it opens, as the demo's Cancel meets it: no
// choice proposed, Next disabled.
TEST_F(PagePictures, MaintenancePage) {
  Render<CVXUninstallWelcomeDialog>("maintenance-page", CVXUninstallWelcomeDialog::kPng, [&](HWND page) {
    EXPECT_FALSE(ui.Control(page, IDOK).enabled);
    EXPECT_TRUE(ui.Control(page, IDCANCEL).enabled);
  });
}

TEST_F(PagePictures, MaintenanceChoice) {
  Render<CVXUninstallWelcomeDialog>("maintenance-choice", CVXUninstallWelcomeDialog::kPng, [&](HWND page) {
    ui.Click(page, IDC_OPTION_REPAIR);
    ASSERT_TRUE(Settled(page));
    // The choice made: Next is enabled.
    EXPECT_TRUE(ui.Control(page, IDOK).enabled);
    EXPECT_EQ(ui.Control(page, IDC_DESCRIPTION).drawn,
              std::vector<std::u16string>{
                  u"Vornex 2025 Maintenance Program allows you to modify, repair and uninstall the software."});
  });
}

TEST_F(PagePictures, Feature) {
  g_nSetupMode = 1;
  Render<CVnxFeatureDlg>("feature", CVnxFeatureDlg::kPng, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_NEXT).drawn, std::vector<std::u16string>{u"Next"});
    EXPECT_TRUE(ui.Control(page, IDC_PACKAGE_CHECK + 1).visible);
  });
}

TEST_F(PagePictures, FinishWorkspace) {
  g_nSetupMode = 0;
  Render<CVnxFinishDlg>("finish-workspace", CVnxFinishDlg::kPng, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_WORKSPACE_2D).drawn, std::vector<std::u16string>{u"2D Drafting"});
    EXPECT_EQ(ui.Control(page, IDC_WORKSPACE_CLASSIC).drawn, std::vector<std::u16string>{u"Vornex Classic"});
  });
  g_nSetupMode = 2;  // the destruction ran the helper once; no more
}

TEST_F(PagePictures, FinishCompletion) {
  g_nSetupMode = 2;
  Render<CVnxFinishDlg>("finish-completion", CVnxFinishDlg::kPng, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_NEXT).drawn, std::vector<std::u16string>{u"Finish"});
    EXPECT_FALSE(ui.Control(page, IDC_WORKSPACE_2D).visible);
  });
  EXPECT_TRUE(CommandLines().empty()) << "the completion page runs no helper";
}

TEST_F(PagePictures, Privacy) {
  Render<CPrivacySetDlg>("privacy", CPrivacySetDlg::kPng, [&](HWND page) {
    EXPECT_EQ(SendMessageW(GetDlgItem(page, IDC_PRIVACY_YES), BM_GETCHECK, 0, 0), BST_CHECKED);
  }, false);
}

// The page as the job starts: the job is held in its first program (a
// prerequisite that runs until it is ended), so that no step of it has
// moved the bar yet.
TEST_F(PagePictures, Progress) {
  constexpr const char16_t* kFirst = u"vc_redist.x86.exe";
  win32::medium::SetBehaviour(kFirst, "hang");
  // The shell extensions the product package leaves, which the job registers.
  for (const char16_t* dll : {u"\\Quillby.dll", u"\\Sorvane.dll"}) WriteFile(std::u16string(kDir) + dll, "MZ");
  DWORD held = 0;
  Render<CVnxCopyFilesDlg>("progress", 261, [&](HWND page) {
    // Running once it is started, and in the journal once it has begun.
    ASSERT_TRUE(machinetest::WaitFor([&] {
      return (held = machinetest::RunningProcess(kFirst)) != 0 && !CommandLines().empty();
    })) << "the job does not start " << win32::Utf16ToUtf8(kFirst);
    EXPECT_EQ(CommandLines().size(), 1u) << "the job ran another program first";
    ASSERT_TRUE(Settled(page));
    EXPECT_EQ(ui.Control(page, IDC_STATUS).drawn, std::vector<std::u16string>{u"Overall progress..."});
    EXPECT_EQ(ui.Control(page, IDC_SLIDE_TITLE).drawn, std::vector<std::u16string>{u"Excellent Performance"});
  }, true, [&](HWND page) {
    // Ended as if it had succeeded, the job runs on to its end, which ends the page.
    HANDLE process = held ? OpenProcess(PROCESS_TERMINATE, FALSE, held) : nullptr;
    EXPECT_NE(process, nullptr);
    if (!process) return EndFromOutside(page);
    EXPECT_TRUE(TerminateProcess(process, 0));
    CloseHandle(process);
  });
}

TEST_F(PagePictures, CompletionError) {
  Render<CVnxCompleteErrorDlg>("completion-error", 258, [&](HWND page) {
    EXPECT_TRUE(ui.Control(page, IDC_NEXT).visible);
  });
}

// The dialogs no flow opens have no background window of their own.
TEST_F(PagePictures, DestinationFolder) {
  Render<CVnxDestPathDlg>("destination-folder", 0, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_DEST_PATH).text, kDir);
  }, false);
}

TEST_F(PagePictures, UserInformation) {
  g_strUserName = u"Ada Quell";
  g_strOrganization = u"Quell & Partners";
  Render<CVnxRegisterUserDlg>("user-information", 0, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_ORGANIZATION).text, u"Quell & Partners");
  }, false);
}

TEST_F(PagePictures, ReadyToInstall) {
  Render<CVnxStartCopyDlg>("ready-to-install", 0, [&](HWND page) {
    EXPECT_EQ(ui.Control(page, IDC_NEXT).drawn, std::vector<std::u16string>{u"Install"});
  }, false);
}

TEST_F(PagePictures, MaintenanceTicks) {
  Render<CVnxWelcomeMaintDlg>("maintenance-ticks", 0, [&](HWND page) {
    ui.Click(page, IDC_REPAIR);
    ASSERT_TRUE(Settled(page));
    EXPECT_EQ(g_nSetupMode, 2);
    EXPECT_EQ(ui.Control(page, IDC_REPAIR).drawn, std::vector<std::u16string>{u"Repair"});
  }, false);
}

TEST_F(PagePictures, Licence) {
  WriteFile(u"D:\\License.rtf",
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 VORNEX 2025 END-USER LICENCE AGREEMENT\\par\\par "
            "Read this agreement before you install the software. By installing it you accept its terms.\\par}");
  Render<CVnxLicenseDlg>("licence", 0, [&](HWND page) {
    ui.Click(page, IDC_ACCEPT);
    ASSERT_TRUE(Settled(page));
    EXPECT_TRUE(ui.Control(page, IDC_NEXT).enabled);
    EXPECT_EQ(ui.Control(page, IDC_LICENSE_TEXT).drawn.front().substr(0, 5), u"VORNE");
  }, false);
}

TEST_F(PagePictures, Requirements) {
  auto run = OnPageThread([](CVxPngMainBKDlg* bk) {
    CVnxLicenseDlg page(bk);
    return static_cast<int>(page.DoModal());
  });
  HWND page = WaitPage(CVnxLicenseDlg::IDD);
  ASSERT_NE(page, nullptr);
  ui.Click(page, IDC_REQUIREMENTS);
  HWND html = WaitPage(CHtmlDlg::IDD);
  ASSERT_NE(html, nullptr);
  EXPECT_NE(ui.Texts(html).at(0).find(u"System Requirements"), std::u16string::npos);
  Save(html, "requirements");
  win32ui::RunOnWindowThread(html, [html] {
    dynamic_cast<CHtmlDlg*>(CWnd::FromHandlePermanent(html))->FireElementEvent(u"ButtonOK", DISPID_HTMLELEMENTEVENTS_ONCLICK);
  });
  ui.WaitGone(html);
  EndFromOutside(page);
  run.get();
}

// The information page from the library's template: the browser control
// fills the window (the stand-in browser draws nothing of the page itself).
TEST_F(PagePictures, Information) {
  auto run = OnPageThread([](CVxPngMainBKDlg*) {
    ShowInfoImportPage(u"https://info.example/welcome?clientType=DF_Vornex&channelNo=en_us&clientVersion=25.1");
    return 0;
  });
  HWND page = WaitPage(IDD_INFO_IMPORT);
  ASSERT_NE(page, nullptr);
  CRect window;
  GetWindowRect(page, &window);
  EXPECT_EQ(window.Width(), 695);
  EXPECT_EQ(window.Height(), 620);
  WCHAR caption[64] = {};
  GetWindowTextW(page, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Thank you for using Vornex2025");
  const std::vector<win32ui::ControlInfo> controls = ui.Controls(page);
  EXPECT_EQ(controls.size(), 1u);
  for (const auto& c : controls) EXPECT_EQ(c.id, static_cast<UINT>(IDC_BROWSER));
  Save(page, "information");
  EndFromOutside(page);
  run.get();
}

}  // namespace
