// The wizard's install thread that the system cannot start: the progress
// page's own failure path runs, as it does on Windows, where the thread's
// start returns no thread, and the process does not end on an exception.
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

using InstallThread = SampleMachine;

// The seam refuses the run's third thread, the one the progress page asks
// for: the console user's two come first. The job never runs, so nothing
// is installed and nothing is started; the user is told why, and the
// wizard ends as after a failed job that made nothing to roll back.
TEST_F(InstallThread, ThatCannotStartEndsTheWizardThroughThePagesFailurePath) {
  const fs::path refused = root_ / "thread refused";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    Preload(THREAD_SEAM) + " VORNEX_TEST_THREAD_FAILS=3" +
                                        " VORNEX_TEST_THREAD_ONCE=" + Quote(refused.string()));
  ASSERT_TRUE(fs::exists(refused)) << "no thread was refused: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output,
            "setupwiz: step: page 102\nsetupwiz: step: click 1037\nsetupwiz: step: click 1018\n"
            "setupwiz: box: Vornex 2025 | The installation could not be started: no thread could be made for it "
            "(error 8) | OK\nsetupwiz: answer: ok\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
  EXPECT_FALSE(fs::exists(Host(kDefaultDir))) << "the installation folder was made";
}

}  // namespace
