// Finding and stopping running copies of the product: real stand-in
// processes under their product names.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer_machine.h"
#include "runners/probes.h"
#include "win32process/process.h"

namespace {

using win32::medium::Install;
using win32::medium::SetBehaviour;

class RunningProduct : public InstallerMachine {
 protected:
  void TearDown() override {
    for (HANDLE h : started_) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
    InstallerMachine::TearDown();
  }
  // Starts a stand-in that runs until it is stopped; waits until the
  // machine lists it.
  DWORD StartHanging(const std::u16string& program) {
    const std::u16string name = program.substr(program.rfind(u'\\') + 1);
    SetBehaviour(name, "hang");
    EXPECT_TRUE(Install(program));
    return Start(program);
  }
  // Puts at `program` a copy that ends by itself `seconds` after it starts,
  // with an exit code of its own (7), which no termination gives (the stop
  // terminates with 0): its code tells whether it was let end or ended
  // from outside. It is a host script, as the stand-in program can only
  // end a sleep with 0. Started as StartHanging starts a copy.
  DWORD StartEndingBySelf(const std::u16string& program, int seconds) {
    EXPECT_TRUE(Install(program));  // the folders
    WriteFile(program, "#!/bin/sh\n/bin/sleep " + std::to_string(seconds) + "\nexit 7\n");
    std::filesystem::permissions(Host(program), std::filesystem::perms::owner_all);
    return Start(program);
  }
  DWORD Start(const std::u16string& program) {
    std::u16string cmd = u"\"" + program + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    started_.push_back(pi.hProcess);
    for (int i = 0; i < 6000 && GetProcessImagePath(pi.dwProcessId).IsEmpty(); ++i) usleep(5000);
    return pi.dwProcessId;
  }
  // The exit code of a copy started here; STILL_ACTIVE while it runs.
  DWORD ExitCode(DWORD pid) const {
    DWORD code = 0;
    for (HANDLE h : started_) {
      if (GetProcessId(h) == pid) {
        EXPECT_TRUE(GetExitCodeProcess(h, &code));
      }
    }
    return code;
  }
  bool Ended(DWORD pid) const {
    for (HANDLE h : started_)
      if (GetProcessId(h) == pid) return WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    return false;
  }
  std::vector<HANDLE> started_;
};

const std::u16string kInstall = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025";

TEST_F(RunningProduct, RunningMainProgramIsFoundAndStopped) {
  g_strInstallDir = kInstall;
  const DWORD pid = StartHanging(kInstall + u"\\vnx.exe");
  EXPECT_EQ(GetProcessImagePath(pid), CString(kInstall + u"\\vnx.exe"));
  EXPECT_EQ(FindProductProcess(u"vnx.exe"), pid);
  EXPECT_EQ(FindProductProcess(u"VNX.EXE"), 0u);  // names compare case-sensitively
  EXPECT_TRUE(TerminateProcessById(pid));
  EXPECT_TRUE(Ended(pid));
  EXPECT_EQ(FindProductProcess(u"vnx.exe"), 0u);
  EXPECT_FALSE(TerminateProcessById(0));
}

TEST_F(RunningProduct, EmptyInstallationFolderMatchesAnyCopy) {
  const DWORD pid = StartHanging(u"D:\\Elsewhere\\vnx.exe");
  g_strInstallDir = kInstall;
  EXPECT_EQ(FindProductProcess(u"vnx.exe"), 0u);
  g_strInstallDir = u"";
  EXPECT_EQ(FindProductProcess(u"vnx.exe"), pid);
}

TEST_F(RunningProduct, CopyElsewhereIsTheProductWhenItsSetupIniSaysSo) {
  g_strInstallDir = kInstall;
  g_strLanguage = u"zh_CN";
  g_strMigrateVersion = u"2025R1";
  g_strProductCaption = u"Vornex 2025";
  const DWORD pid = StartHanging(u"D:\\Other Copy\\vnx.exe");
  const struct {
    const char* ini;
    bool same;
  } cases[] = {
      {"[RES]\r\nLANGUAGE= ZH_cn \r\n[MigrateCustomSettings]\r\nVERSION=2025B1\r\n[SETUP]\r\nPRODUCTNAME=vornex 2025\r\n",
       true},
      {"[RES]\r\nLANGUAGE=zh_CN\r\n[MigrateCustomSettings]\r\nVERSION=2024R1\r\n[SETUP]\r\nPRODUCTNAME=Vornex 2025\r\n",
       false},
      {"[RES]\r\nLANGUAGE=en_US\r\n[MigrateCustomSettings]\r\nVERSION=2025R1\r\n[SETUP]\r\nPRODUCTNAME=Vornex 2025\r\n",
       false},
  };
  for (const auto& c : cases) {
    WriteFile(u"D:\\Other Copy\\Setup.ini", c.ini);
    EXPECT_EQ(FindProductProcess(u"vnx.exe"), c.same ? pid : 0u) << c.ini;
  }
}

// The stop that does not wait terminates the helpers at once: the quick
// helper, which would end by itself within the 6 s a graceful stop waits,
// ends with the termination's code, not its own.
TEST_F(RunningProduct, HelperProcessesAreStopped) {
  g_strInstallDir = kInstall;
  const DWORD quick = StartEndingBySelf(kInstall + u"\\plugins\\vxExperience.bundle\\contents\\modules\\vxqi.exe", 5);
  const DWORD fen = StartHanging(kInstall + u"\\Fenwater.exe");
  const DWORD main = StartHanging(kInstall + u"\\vnx.exe");
  StopHelperProcesses(FALSE);
  EXPECT_TRUE(Ended(quick));
  EXPECT_EQ(ExitCode(quick), 0u) << "the quick helper was let end by itself";
  EXPECT_TRUE(Ended(fen));
  EXPECT_EQ(ExitCode(main), STILL_ACTIVE);  // the main program is left alone
}

// The graceful stop lets the quick helper end by itself: once the stop
// returns, the helper has ended, with its own exit code.
TEST_F(RunningProduct, GracefulStopWaitsForTheHelperToEnd) {
  g_strInstallDir = kInstall;
  const DWORD pid = StartEndingBySelf(kInstall + u"\\plugins\\vxExperience.bundle\\contents\\modules\\vxqi.exe", 1);
  StopHelperProcesses(TRUE);
  EXPECT_EQ(ExitCode(pid), 7u) << "STILL_ACTIVE: the stop did not wait for it; 0: it was terminated";
}

TEST_F(RunningProduct, TerminateByNameStopsEveryCopy) {
  const DWORD a = StartHanging(u"D:\\A\\Fenwater.exe");
  const DWORD b = StartHanging(u"D:\\B\\fenwater.exe");
  EXPECT_TRUE(TerminateProcessesByName(u"FENWATER.exe"));
  EXPECT_TRUE(Ended(a));
  EXPECT_TRUE(Ended(b));
}

}  // namespace
