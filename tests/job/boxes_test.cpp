// The job's message boxes are the skinned box on the job's thread, over the
// page: the page is locked (1227) before each and unlocked (1228) after.
#include "engine/restext.h"
#include "job_machine.h"
#include "skin/tipdialog.h"
#include "win32core/module.h"
#include "win32ui/driver.h"

using JobBoxes = JobMachine;

TEST_F(JobBoxes, EachBoxLocksAndUnlocksThePage) {
  std::filesystem::copy_file(SAMPLE_PACK, Host(u"D:\\Wrenfold.dll"), std::filesystem::copy_options::overwrite_existing);
  engine_test::ForgetResourceLibrary();
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(LoadResourceLibrary());
  ASSERT_NE(AfxGetResourceHandle(), nullptr);
  InstallTipMessageBox();
  std::filesystem::remove(Host(u"D:\\files\\vnx_kernel.exe"));

  std::vector<std::vector<std::u16string>> seen;
  std::thread user([&seen] {
    win32ui::UiDriver driver(5000);
    std::vector<HWND> done;
    for (int i = 0; i < 2; ++i) {
      HWND box = driver.WaitForDialog(3014, done);
      if (!box) return;
      done.push_back(box);
      seen.push_back(driver.Texts(box));
      driver.Click(box, IDOK);
      driver.WaitGone(box);
    }
  });
  const std::vector<UINT> got = RunJob();
  user.join();
  engine_test::ForgetResourceLibrary();
  AfxSetResourceHandle(previous);

  std::vector<UINT> expected = {WM_INSTALL_START};
  for (int i = 0; i < 4; ++i) {
    expected.push_back(WM_INSTALL_STEP_BEGIN);
    expected.push_back(WM_INSTALL_STEP_END);
  }
  expected.insert(expected.end(), {WM_INSTALL_STEP_BEGIN, WM_PAGE_LOCK, WM_PAGE_UNLOCK, WM_PAGE_LOCK, WM_PAGE_UNLOCK,
                                   WM_INSTALL_FAIL});
  EXPECT_EQ(got, expected);
  ASSERT_EQ(seen.size(), 2u);
  const auto shows = [](const std::vector<std::u16string>& texts, const std::u16string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  EXPECT_TRUE(shows(seen[0], u"File :'D:\\files\\vnx_kernel.exe' does not exist!"));
  EXPECT_TRUE(shows(seen[1], u"vnx_kernel.exe Failed to install,Please reinstall!"));
}
