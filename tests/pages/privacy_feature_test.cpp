// The privacy page (only for Simplified Chinese, after the workspace
// choice) and what it stores; the feature page's package choices in a
// modification.
#include <chrono>
#include <thread>

#include <unistd.h>

#include "job/uninstall.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages_machine.h"
#include "win32core/ini.h"

namespace {

template <class F>
bool WaitUntil(F done) {
  for (int i = 0; i < 30000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

class PrivacyPage : public PagesMachine {
 protected:
  static constexpr const char16_t* kKey = u"Software\\Halbrook\\Vornex\\R25.1\\zh-cn";
  static constexpr const char16_t* kExperienceKey = u"Software\\Halbrook\\Experience\\Vornex\\R25.1\\zh-cn";

  // The fresh-install finish page in a zh_CN installation, up to the
  // privacy page.
  PageRun<int> FinishUpToPrivacy(HWND& privacy) {
    WriteFile(u"D:\\Setup.ini", SetupIni("zh_CN"));
    ResetGlobals();
    WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[SETUP]\r\nCLASSIC=0\r\n");
    NoteJobStart();  // the page follows the job, which holds the installation folder
    auto run = OnPageThread([](CVxPngMainBKDlg* bk) {
      CVnxFinishDlg page(bk);
      page.SetBkWnd(bk);
      bk->ShowBkPng(CVnxFinishDlg::kPng);
      return static_cast<int>(page.DoModal());
    });
    HWND finish = WaitPage(CVnxFinishDlg::IDD);
    EXPECT_NE(finish, nullptr);
    ui.Click(finish, IDC_WORKSPACE_CLASSIC);
    ui.Click(finish, IDC_NEXT);
    privacy = WaitPage(CPrivacySetDlg::IDD);
    EXPECT_NE(privacy, nullptr);
    // The helper ran and the choice is stored before the privacy page.
    EXPECT_TRUE(Shows(SeenBox{CommandLines(), {}}, CommandLines().empty() ? u"" : CommandLines()[0]));
    EXPECT_EQ(GetPrivateProfileIntW(u"SETUP", u"CLASSIC", 7, CString(kDir) + u"\\Setup.ini"), 1u);
    return run;
  }
  // The completion page: the finish page that ran it has ended, hidden,
  // so it is the one page of that template on show.
  void EndWithCompletion(PageRun<int>& run) {
    HWND done = WaitPage(CVnxFinishDlg::IDD);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(ui.Control(done, IDC_NEXT).drawn, std::vector<std::u16string>{u"Finish"});
    ui.Click(done, IDC_NEXT);
    EXPECT_EQ(run.get(), 1001);
  }
};

TEST_F(PrivacyPage, OkAtOnceStoresParticipationAndNoEmail) {
  HWND privacy = nullptr;
  auto run = FinishUpToPrivacy(privacy);
  ASSERT_NE(privacy, nullptr);
  ui.Click(privacy, IDOK);
  EndWithCompletion(run);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kExperienceKey, u"UserExperiencePattern"), 1);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"UserExperiencePattern"), 1);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"UserExperienceSet"), 1);
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"UserEmailSet"), u"<no value>");
  const auto lines = CommandLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::u16string& l) { return l.find(u"Cobbleton.exe") != std::u16string::npos; }),
            1);
}

TEST_F(PrivacyPage, PaintsItsPictureInHighQuality) {
  HWND privacy = nullptr;
  auto run = FinishUpToPrivacy(privacy);
  ASSERT_NE(privacy, nullptr);
  // The window's own paint, not the first paint's cached copy.
  win32ui::DrawOp image{};
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& op : win32ui::LastFrame(privacy))
      if (op.kind == win32ui::DrawOp::Image && !op.memory && op.id == 314) {
        image = op;
        return true;
      }
    return false;
  }));
  EXPECT_EQ(image.interpolation, Gdiplus::InterpolationModeHighQualityBicubic);
  EXPECT_EQ(image.smoothing, Gdiplus::SmoothingModeAntiAlias);
  EXPECT_EQ(image.compositing, Gdiplus::CompositingQualityHighQuality);
  ui.Click(privacy, IDOK);
  EndWithCompletion(run);
}

TEST_F(PrivacyPage, DecliningStoresZeroAndAnEmailIsKept) {
  HWND privacy = nullptr;
  auto run = FinishUpToPrivacy(privacy);
  ASSERT_NE(privacy, nullptr);
  ui.Click(privacy, IDC_PRIVACY_NO);
  // The field takes the focus (a click does on the desktop), which empties
  // the placeholder.
  win32ui::RunOnWindowThread(privacy, [privacy] { SetFocus(GetDlgItem(privacy, IDC_EMAIL)); });
  EXPECT_TRUE(WaitUntil([&] {
    WCHAR buf[100] = {};
    GetWindowTextW(GetDlgItem(privacy, IDC_EMAIL), buf, 100);
    return buf[0] == 0;
  }));
  ui.Type(privacy, IDC_EMAIL, u"me@example.org");
  ui.Click(privacy, IDOK);
  EndWithCompletion(run);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"UserExperiencePattern"), 0);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"UserExperienceSet"), 0);
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"UserEmailSet"), u"me@example.org");
}

TEST_F(PrivacyPage, SavingCasesAsATable) {
  struct Case {
    int pattern;
    const char16_t* email;
    long stored, set;
    std::u16string emailValue;
  };
  const Case cases[] = {{2, u"", 2, 1, u"<no value>"}, {-3, u"a@b", 0, 0, u"a@b"}, {1, u"x@y", 1, 1, u"x@y"}};
  for (const Case& c : cases) {
    CPrivacySetDlg page(nullptr);
    page.SetExperienceKeys(u"zh_cn", u"R25.1", u"Vornex", u"Halbrook");
    page.SaveExperienceSettings(c.pattern, c.email);
    EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"UserExperiencePattern"), c.stored);
    EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kExperienceKey, u"UserExperiencePattern"), c.stored);
    EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"UserExperienceSet"), c.set);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"UserEmailSet"), c.emailValue);
  }
}

class FeaturePage : public PagesMachine {
 protected:
  PageRun<int> Open() {
    return OnPageThread([](CVxPngMainBKDlg* bk) {
      CVnxFeatureDlg page(bk);
      page.SetBkWnd(bk);
      bk->ShowBkPng(CVnxFeatureDlg::kPng);
      return static_cast<int>(page.DoModal());
    });
  }
};

TEST_F(FeaturePage, UntickingAnInstalledPackageMarksItForRemoval) {
  g_nSetupMode = 1;
  g_pPackages[1].check = 1;
  WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[sub2]\r\ncheck=1\r\n");
  auto run = Open();
  HWND page = WaitPage(CVnxFeatureDlg::IDD);
  ASSERT_NE(page, nullptr);
  ui.Click(page, IDC_PACKAGE_CHECK + 1);
  ASSERT_TRUE(WaitUntil([] { return g_pPackages[1].check == 0; }));
  EXPECT_TRUE(g_pPackages[1].remove);
  ui.Click(page, IDC_PACKAGE_CHECK + 1);  // ticked again: remove stays
  ASSERT_TRUE(WaitUntil([] { return g_pPackages[1].check == 1; }));
  EXPECT_TRUE(g_pPackages[1].remove);
  ui.Click(page, IDC_PACKAGE_CHECK);  // required: no change
  ui.Click(page, IDC_NEXT);  // modify: no agreement needed
  EXPECT_EQ(run.get(), kPageInstallFeature);
  EXPECT_EQ(g_pPackages[0].check, 1);
}

// A modification of the product whose folder the maintenance flow holds,
// renamed by an administrator since, with another folder at its name: the
// page looks at the installed files and choices in the folder held, never
// at the one at the name.
TEST_F(FeaturePage, AModificationLooksAtTheInstalledFolderAsHeld) {
  g_nSetupMode = 1;
  g_strInstallDir = kDir;
  WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[sub2]\r\ncheck=1\r\n");
  WriteFile(std::u16string(kDir) + u"\\ArchLinkCore.dll", "");
  ASSERT_FALSE(HoldMaintainedFolder().Refused());
  const std::filesystem::path dir = Host(kDir);
  std::filesystem::rename(dir, dir.string() + "-held");
  WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[sub2]\r\ncheck=0\r\n");
  g_pPackages[1].check = 1;
  auto run = Open();
  HWND page = WaitPage(CVnxFeatureDlg::IDD);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(g_pPackages[3].check, 1) << "the interface package's file, in the folder held, was not seen";
  ui.Click(page, IDC_PACKAGE_CHECK + 1);
  ASSERT_TRUE(WaitUntil([] { return g_pPackages[1].check == 0; }));
  EXPECT_TRUE(g_pPackages[1].remove) << "the choice was read at the folder's name";
  ui.Click(page, IDC_NEXT);
  EXPECT_EQ(run.get(), kPageInstallFeature);
}

TEST_F(FeaturePage, InterfacePackageFollowsItsFilesAndBackChecksTheFolder) {
  g_nSetupMode = 1;
  g_pPackages[3].check = 1;  // Setup.ini says ticked; no interface file is there
  g_strInstallDir = u"C:\\";  // a root: Back refuses with an OK-only box
  auto run = Open();
  HWND page = WaitPage(CVnxFeatureDlg::IDD);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(WaitUntil([] { return g_pPackages[3].check == 0; }));
  ui.Click(page, IDC_BACK);
  const SeenBox box = AnswerBox(IDOK);
  EXPECT_TRUE(Shows(box, u"The software is not installed on the disk root directory, please input again."));
  EXPECT_EQ(box.buttons, (std::vector<UINT>{IDC_TIP_CLOSE, IDOK}));
  ui.Click(page, IDCANCEL);
  AnswerBox(IDOK);
  EXPECT_EQ(run.get(), IDCANCEL);
}

// A fresh installation's folder typed on the feature page is held to the
// installer's folder rule on Next and on Back, as on the welcome page: a
// level the user's account owns gets the refusal in a box, the page stays,
// and nothing is written.
TEST_F(FeaturePage, AFolderTheUsersAccountCouldChangeIsRefusedOnNextAndBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account is made by root only";
  constexpr uid_t kUser = 54321;
  AddProfile("System", "UserAccount=" + std::to_string(kUser) + "\r\n");
  std::filesystem::create_directories(Host(u"E:\\Users"));
  ASSERT_EQ(::chown(Host(u"E:\\Users").c_str(), kUser, kUser), 0);
  g_nSetupMode = 0;
  g_bAgreed = 1;
  g_strInstallDir = u"E:\\Users\\Vx";
  auto run = Open();
  HWND page = WaitPage(CVnxFeatureDlg::IDD);
  ASSERT_NE(page, nullptr);
  for (UINT button : {static_cast<UINT>(IDC_NEXT), static_cast<UINT>(IDC_BACK)}) {
    ui.Click(page, button);
    const SeenBox box = AnswerBox(IDOK);
    EXPECT_TRUE(Shows(box, u"Installation folder E:\\Users\\Vx refused: E:\\Users: it is the user's account's; the "
                           u"installation runs as an administrator, so it goes only where the user's account can "
                           u"change no folder from the drive's root down"))
        << button;
  }
  ui.Click(page, IDCANCEL);
  AnswerBox(IDOK);
  EXPECT_EQ(run.get(), IDCANCEL);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no key>");
  EXPECT_FALSE(std::filesystem::exists(Host(u"E:\\Users\\Vx")));
}

TEST_F(FeaturePage, SaveInstallDirCopiesTheFolder) {
  auto run = OnPageThread([](CVxPngMainBKDlg* bk) {
    CVnxFeatureDlg dlg(bk);
    dlg.SetBkWnd(bk);
    dlg.MapCommand(9999, [&dlg] {
      dlg.m_strPath = u"E:\\Chosen";
      dlg.SaveInstallDir();
      dlg.EndDialog(kPageOk);
    });
    return static_cast<int>(dlg.DoModal());
  });
  HWND page2 = WaitPage(CVnxFeatureDlg::IDD);
  ASSERT_NE(page2, nullptr);
  EXPECT_EQ(g_strInstallDir.str(), kDir);
  PostMessageW(page2, WM_COMMAND, 9999, 0);
  EXPECT_EQ(run.get(), kPageOk);
  EXPECT_EQ(g_strInstallDir.str(), u"E:\\Chosen");
}

}  // namespace
