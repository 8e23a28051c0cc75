// The page flows: which pages are shown, in which order, and how their end
// codes decide the next step.
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "app/installerapp.h"
#include "engine/config.h"
#include "engine/tipbox.h"
#include "sample_machine.h"
#include "support/written_file.h"

namespace {

// Stands in for the real pages so a flow runs without windows. A page call records its name and
// ends with the next scripted code, which is what steers the flow.
struct ScriptedPages : InstallerPages {
  std::deque<int> codes;       // end codes, in the order the pages are shown
  std::deque<int> choices;     // maintenance choices (0 modify, 1 repair, 2 uninstall)
  std::vector<std::string> shown;
  int Next(const char* name) {
    shown.push_back(name);
    // A script that runs out cancels, so a flow that shows more pages than expected still ends,
    // and the extra name in `shown` fails the comparison.
    if (codes.empty()) return kEndCancel;
    const int c = codes.front();
    codes.pop_front();
    return c;
  }
  int Welcome(CWnd*) override { return Next("welcome"); }
  int Progress(CWnd*) override { return Next("progress"); }
  int Finish(CWnd*) override { return Next("finish"); }
  int Feature(CWnd*) override { return Next("feature"); }
  int MaintenanceChoice(CWnd*, int& choice) override {
    // The choice is set whatever code the page then ends with; with no choice scripted it is 0,
    // modify.
    choice = choices.empty() ? 0 : choices.front();
    if (!choices.empty()) choices.pop_front();
    return Next("choice");
  }
};

std::vector<std::u16string> g_boxes;
// Answers OK without waiting, so a question counts as agreed to.
int RecordBox(int, const CString& text, HWND) {
  g_boxes.push_back(text.str());
  return IDOK;
}

}  // namespace

class Flows : public SampleMachine {
 protected:
  void SetUp() override {
    // The base comes first: the lines below build on root_.
    SampleMachine::SetUp();
    // The Msi folder matters to the maintenance flow: the last test removes it, and the flow then
    // asks to uninstall without showing a page.
    std::filesystem::create_directories(root_ / "C" / "Medium" / "Msi");
    win32::SetModulePath(CString(u"C:\\Medium\\Setup.exe"));
    g_boxes.clear();
    SetTipMessageBoxHandler(&RecordBox);
    g_bShowInfoPage = 1;
    g_strInstallDir = u"C:\\Program Files\\Vornex";
    // A product maintained is there: its folder is held before the flow.
    std::filesystem::create_directories(root_ / "C" / "Program Files" / "Vornex");
  }
  void TearDown() override {
    SetTipMessageBoxHandler(nullptr);
    win32::SetModulePath(CString());
    SampleMachine::TearDown();
  }
  // Runs a flow with the scripted pages; the pages shown.
  std::vector<std::string> RunFlow(bool maintenance, std::deque<int> codes, std::deque<int> choices = {}) {
    CVnxInstallerApp app;
    auto* pages = new ScriptedPages;
    pages->codes = std::move(codes);
    pages->choices = std::move(choices);
    // The app owns the pages from here on; `pages` stays valid only as long as `app` does.
    app.m_pPages.reset(pages);
    if (maintenance) {
      app.RunMaintenance();
    } else {
      app.RunWizard();
    }
    // The names are copied out before `app` is destroyed and frees the pages.
    return pages->shown;
  }
};

TEST_F(Flows, WizardTable) {
  struct Case {
    std::deque<int> codes;
    std::vector<std::string> shown;
    int showInfo;
  } cases[] = {
      {{kEndInstallWelcome, kEndOk, kEndCancel}, {"welcome", "progress", "finish"}, 1},
      {{kEndCancel}, {"welcome"}, 0},
      {{kEndOk}, {"welcome"}, 0},  // only 1018 goes on from the welcome page
      {{kEndInstallWelcome, kEndCancel}, {"welcome", "progress"}, 0},
  };
  for (const auto& c : cases) {
    // Set again for each case, as a flow that stops early leaves it 0. In the first case it stays
    // 1 although the finish page itself ends with cancel.
    g_bShowInfoPage = 1;
    EXPECT_EQ(RunFlow(false, c.codes), c.shown);
    EXPECT_EQ(g_bShowInfoPage, c.showInfo);
  }
}

// The mode is the last choice plus one. Going back from the feature page takes a second choice: 0
// leads to "feature", kEndBack returns to "choice", and 1 then gives mode 2 and goes on to
// "progress".
TEST_F(Flows, MaintenanceTable) {
  struct Case {
    const char* name;
    std::deque<int> codes;
    std::deque<int> choices;
    std::vector<std::string> shown;
    int mode;
    int showInfo;
  } cases[] = {
      {"repair", {kEndOk, kEndOk, kEndOk}, {1}, {"choice", "progress", "finish"}, 2, 1},
      {"modify", {kEndOk, kEndInstallFeature, kEndOk, kEndOk}, {0}, {"choice", "feature", "progress", "finish"}, 1, 1},
      {"back from the feature page",
       {kEndOk, kEndBack, kEndOk, kEndOk, kEndOk},
       {0, 1},
       {"choice", "feature", "choice", "progress", "finish"},
       2,
       1},
      {"cancel on the choice page", {kEndCancel}, {0}, {"choice"}, 1, 0},
      {"feature page cancelled", {kEndOk, kEndCancel}, {0}, {"choice", "feature"}, 1, 0},
      {"progress failed", {kEndOk, kEndCancel}, {1}, {"choice", "progress"}, 2, 0},
  };
  for (const auto& c : cases) {
    g_bShowInfoPage = 1;
    EXPECT_EQ(RunFlow(true, c.codes, c.choices), c.shown) << c.name;
    EXPECT_EQ(g_nSetupMode, c.mode) << c.name;
    EXPECT_EQ(g_bShowInfoPage, c.showInfo) << c.name;
  }
  // The boxes are cleared only in SetUp, so this covers every case of the table.
  EXPECT_TRUE(g_boxes.empty());
}

// Choice 2 gives mode 3, and the failure is told in a box, with no further page after "choice".
TEST_F(Flows, MaintenanceUninstallThatFailsSaysSo) {
  // Nothing is installed in the folder: the uninstaller cannot be prepared.
  EXPECT_EQ(RunFlow(true, {kEndOk}, {2}), std::vector<std::string>{"choice"});
  EXPECT_EQ(g_nSetupMode, 3);
  // Nothing was unregistered: the one box names what is missing.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes.back(),
            u"Failed to uninstall! the uninstaller could not be prepared from C:\\Program Files\\Vornex: Pellmor is "
            u"not there");
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(Flows, CopyInTheInstallationFolderAsksAtOnce) {
  std::filesystem::remove_all(root_ / "C" / "Medium" / "Msi");
  vxtest::WriteWholeFile(root_ / "C" / "Medium" / "install.log", "\r\nx");
  EXPECT_TRUE(RunFlow(true, {kEndOk}).empty());
  EXPECT_EQ(g_nSetupMode, 3);
  // More boxes may follow once the question is answered OK, so only the first is looked at, and
  // front() needs one to be there.
  ASSERT_FALSE(g_boxes.empty());
  // The first sentence of the question is 35 characters long.
  EXPECT_EQ(g_boxes.front().substr(0, 35), u"You are trying to uninstall Vornex.");
}
