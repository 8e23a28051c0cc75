// Every page waits on its user as a wait of the run: as it comes up it
// takes the look owed since the run's last look, and one is owed from then
// on, which the next wait takes. Each case brings its pages up as the run
// brings them up, the records named (a look owed) as the first comes up,
// and counts the looks taken once each page waits for its user: the
// requirements page the licence page's link opens, the information page,
// the privacy page and the completion page after a fresh installation's
// workspace choice, and the completion-error page. (No flow of the run
// opens the licence page or the completion-error page: each is brought up
// as its own.)
#include <atomic>

#include "engine/runwaits.h"
#include "job/uninstall.h"
#include "online/infoimportdlg.h"
#include "pages/completeerrordlg.h"
#include "pages/finishdlg.h"
#include "pages/htmldlg.h"
#include "pages/otherpages.h"
#include "pages_machine.h"
#include "support/case_name.h"

namespace {

std::atomic<int> g_looks{0};
Refusal<> CountedLook() {
  ++g_looks;
  return {};
}

// The pages a case brings up, from its first.
enum class Pages {
  kRequirements,       // the licence page, then the requirements page its link opens
  kInformation,        // the information page the information step shows
  kFinishThenPrivacy,  // a Simplified Chinese installation's finish page: Next, the privacy page, the completion page
  kCompletionError,    // the completion-error page
};
struct PageWaitCase {
  const char* name;
  Pages pages;
  std::vector<int> looks;  // taken once each page waits for its user, in the order they come up
};
void PrintTo(const PageWaitCase& c, std::ostream* os) { *os << c.name; }

class PageWaits : public PagesMachine, public ::testing::WithParamInterface<PageWaitCase> {
 protected:
  void TearDown() override {
    runwaits_test::Reset();
    PagesMachine::TearDown();
  }
  // The page `id` that comes up next (none of `except`), once it waits for
  // its user, and the looks taken by then.
  HWND Up(UINT id, std::vector<int>& looks, const std::vector<HWND>& except = {}) {
    HWND page = WaitPage(id, except);
    EXPECT_NE(page, nullptr) << "page " << id;
    if (!page) return nullptr;
    EXPECT_TRUE(machinetest::WaitFor([page] { return win32ui::WaitsForInput(page); })) << "page " << id;
    looks.push_back(g_looks);
    return page;
  }
  static void End(HWND page) {
    win32ui::RunOnWindowThread(page, [page] {
      dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(page))->EndDialog(IDCANCEL);
    });
  }
};

TEST_P(PageWaits, EachTakesTheLookOwedAsItComesUp) {
  const PageWaitCase& c = GetParam();
  if (c.pages == Pages::kFinishThenPrivacy) {
    WriteFile(u"D:\\Setup.ini", SetupIni("zh_CN"));
    ResetGlobals();
    WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[SETUP]\r\nCLASSIC=0\r\n");
    NoteJobStart();  // the page follows the job, which holds the installation folder
  }
  g_looks = 0;
  JudgeRecordsBeforeEachWait(&CountedLook);
  const Pages pages = c.pages;
  auto run = OnPageThread([pages](CVxPngMainBKDlg* bk) {
    switch (pages) {
      case Pages::kRequirements: {
        CVnxLicenseDlg licence(bk);
        return static_cast<int>(licence.DoModal());
      }
      case Pages::kInformation:
        ShowInfoImportPage(u"https://info.test/page");
        return 0;
      case Pages::kFinishThenPrivacy: {
        CVnxFinishDlg finish(bk);
        finish.SetBkWnd(bk);
        return static_cast<int>(finish.DoModal());
      }
      case Pages::kCompletionError: {
        CVnxCompleteErrorDlg error(bk);
        return static_cast<int>(error.DoModal());
      }
    }
    return -1;
  });
  std::vector<int> looks;
  switch (c.pages) {
    case Pages::kRequirements: {
      HWND licence = Up(CVnxLicenseDlg::IDD, looks);
      ASSERT_NE(licence, nullptr);
      ui.Click(licence, IDC_REQUIREMENTS);
      HWND requirements = Up(CHtmlDlg::IDD, looks);
      ASSERT_NE(requirements, nullptr);
      End(requirements);
      EXPECT_TRUE(ui.WaitGone(requirements));
      End(licence);
      break;
    }
    case Pages::kInformation:
      if (HWND info = Up(IDD_INFO_IMPORT, looks)) End(info);
      break;
    case Pages::kFinishThenPrivacy: {
      HWND finish = Up(CVnxFinishDlg::IDD, looks);
      ASSERT_NE(finish, nullptr);
      ui.Click(finish, IDC_NEXT);
      HWND privacy = Up(CPrivacySetDlg::IDD, looks);
      ASSERT_NE(privacy, nullptr);
      ui.Click(privacy, IDOK);
      if (HWND completion = Up(CVnxFinishDlg::IDD, looks, {finish})) ui.Click(completion, IDC_NEXT);
      break;
    }
    case Pages::kCompletionError:
      if (HWND error = Up(CVnxCompleteErrorDlg::IDD, looks)) End(error);
      break;
  }
  run.get();
  EXPECT_EQ(looks, c.looks);
}

const PageWaitCase kPageWaits[] = {
    // The licence page takes the look owed; the requirements page the one
    // owed since the licence page came up.
    {"the requirements page, from the licence page", Pages::kRequirements, {1, 2}},
    {"the information page", Pages::kInformation, {1}},
    // The finish page takes the look owed; the registration helper its
    // Next runs takes the one owed since, and one as it ends, which the
    // privacy page then waits with; the completion page takes the one owed
    // since the privacy page came up.
    {"the privacy page, then the completion page", Pages::kFinishThenPrivacy, {1, 3, 4}},
    {"the completion-error page", Pages::kCompletionError, {1}},
};
INSTANTIATE_TEST_SUITE_P(PageWaits, PageWaits, ::testing::ValuesIn(kPageWaits), CaseName());

}  // namespace
