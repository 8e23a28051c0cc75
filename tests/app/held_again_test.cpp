// The system folder the run held once is taken as held again only while
// its name, as its levels are spelled, still leads to it exactly, through
// no link, as the installation folder is: one an administrator has moved
// behind a link since is looked at afresh. A real Setup.exe run, the
// administrator's change at the exact call (the call seam).
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

class HeldAgain : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
};

// A silent installation holds the system folder before its first
// prerequisite. At that program's start an administrator moves
// C:\Windows\SysWOW64 into the user's profile and leaves a link at its
// name: the folder is looked at again where the link leads before
// anything more is started or loaded from it, and refused, naming the
// level: msi.dll is not loaded, and no regsvr32.exe started.
TEST_F(HeldAgain, TheSystemFolderMovedBehindALinkIsLookedAtAfresh) {
  const fs::path windows = Root() / "C" / "Windows", moved = Root() / "C" / "Users" / "User" / "SysWOW64";
  const std::string move = "mv " + Quote((windows / "SysWOW64").string()) + " " + Quote(moved.string()) +
                           " && ln -s ../Users/User/SysWOW64 " + Quote((windows / "SysWOW64").string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "Msi/"},
                                              {"WHEN", "before"},
                                              {"RUN", move},
                                              {"ONCE", (Root() / "moved").string()}}));
  ASSERT_TRUE(fs::exists(Root() / "moved")) << "the folder was not moved: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: msxml6.msi: the system folder "
                            "C:\\Windows\\System32 refused: C:\\Windows\\SysWOW64 leads to "))
      << r.output;
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"regsvr32.exe"), std::u16string::npos) << win32::Utf16ToUtf8(line) << "\n" << r.output;
}

}  // namespace
