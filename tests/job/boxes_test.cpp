// The job's message boxes are the skinned box on the job's thread, over the
// page: the page is locked (1227) before each and unlocked (1228) after;
// each box of a failure says what the looks refused after its text.
#include "engine/restext.h"
#include "engine/runwaits.h"
#include "job/registration.h"
#include "job_machine.h"
#include "skin/tipdialog.h"
#include "support/case_name.h"
#include "support/immutable_folder.h"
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

// Every box of a failure of the job says, on a line of its own after its
// text, what the looks of the run refused since it was last said, the
// look owed taken first: each kind of box the job's start and its
// registration show, first with no records named (the box's own text
// alone), then on a fresh machine with the run's records named by a look
// that refuses.
namespace {

Refusal<> RefusingLook() { return Refuse(u"the look's refusal"); }

enum class JobBox {
  kFolderRefused,      // the installation folder refused at the job's start
  kSystemFolder,       // the system folder refused
  kMediumLacksAFile,   // the medium without a file of the installer's own
  kNoFolderToTakeInto, // no folder to take what the look refuses out of view
  kEntryNotWritten,    // the Add/Remove entry that cannot be written
  kUserNotRead,        // the registered user that cannot be read
};
struct JobBoxCase {
  const char* name;
  JobBox box;
};
void PrintTo(const JobBoxCase& c, std::ostream* os) { *os << c.name; }

class JobBoxKinds : public JobMachine, public ::testing::WithParamInterface<JobBoxCase> {
 protected:
  // Makes the failure and shows its box.
  void Show() {
    switch (GetParam().box) {
      case JobBox::kFolderRefused:
        g_strInstallDir = u"C:\\Apps\\" + CString(std::u16string(232, u'x').c_str());
        RunJob();
        break;
      case JobBox::kSystemFolder:
        std::filesystem::permissions(Host(u"C:\\Windows\\SysWOW64"), std::filesystem::perms::all);
        RunJob();
        break;
      case JobBox::kMediumLacksAFile:
        std::filesystem::remove(Host(u"D:\\Pellmor.exe"));
        RunJob();
        break;
      case JobBox::kNoFolderToTakeInto:
        // Nothing can be made at the drive's root, by root either.
        ASSERT_TRUE(SetImmutable(Host(u"C:\\"), true));
        RunJob();
        SetImmutable(Host(u"C:\\"), false);
        break;
      case JobBox::kEntryNotWritten:
        machinetest::AddProfile(root_, "RegistryDeny", "HKLM\\" + ProductUninstallKey().ToUtf8() + "=write\r\n");
        writeProductRegistration(page_);
        break;
      case JobBox::kUserNotRead:
        machinetest::AddProfile(root_, "RegistryDeny", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion=all\r\n");
        ReadRegisteredUser();
        break;
    }
  }
};

TEST_P(JobBoxKinds, SayWhatTheLooksRefusedAfterTheirText) {
  if (GetParam().box == JobBox::kNoFolderToTakeInto && !SetImmutable(root_, false))
    GTEST_SKIP() << "no immutable folders here";
  Show();
  ASSERT_EQ(boxes.size(), 1u);
  const std::u16string own = boxes[0].text;
  // A fresh machine, the records named.
  TearDown();
  SetUp();
  JudgeRecordsBeforeEachWait(&RefusingLook);
  Show();
  runwaits_test::Reset();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, own + u"\nthe look's refusal");
}

const JobBoxCase kJobBoxes[] = {
    {"the installation folder refused at the job's start", JobBox::kFolderRefused},
    {"the system folder refused", JobBox::kSystemFolder},
    {"the medium without a file of the installer's own", JobBox::kMediumLacksAFile},
    {"the Add/Remove entry that cannot be written", JobBox::kEntryNotWritten},
    {"the registered user that cannot be read", JobBox::kUserNotRead},
};
INSTANTIATE_TEST_SUITE_P(JobBoxes, JobBoxKinds, ::testing::ValuesIn(kJobBoxes), CaseName());
// Where the host makes no folder immutable it skips: in an entry of its own.
const JobBoxCase kOnAnImmutableDrive[] = {
    {"no folder to take what the look refuses out of view", JobBox::kNoFolderToTakeInto},
};
INSTANTIATE_TEST_SUITE_P(OnAnImmutableDrive, JobBoxKinds, ::testing::ValuesIn(kOnAnImmutableDrive), CaseName());

}  // namespace
