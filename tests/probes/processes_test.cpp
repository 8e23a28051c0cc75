// Finding and stopping running copies of the product: real stand-in
// processes under their product names.
#include <unistd.h>

#include <chrono>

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

TEST_F(RunningProduct, HelperProcessesAreStopped) {
  g_strInstallDir = kInstall;
  const DWORD quick = StartHanging(kInstall + u"\\plugins\\vxExperience.bundle\\contents\\modules\\vxqi.exe");
  const DWORD fen = StartHanging(kInstall + u"\\Fenwater.exe");
  const DWORD main = StartHanging(kInstall + u"\\vnx.exe");
  const auto start = std::chrono::steady_clock::now();
  StopHelperProcesses(FALSE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));  // no waiting
  EXPECT_TRUE(Ended(quick));
  EXPECT_TRUE(Ended(fen));
  DWORD code = 0;
  for (HANDLE h : started_) {
    if (GetProcessId(h) != main) continue;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);  // the main program is left alone
  }
}

TEST_F(RunningProduct, GracefulStopWaitsForTheHelperToEnd) {
  g_strInstallDir = kInstall;
  const std::u16string vxqi = kInstall + u"\\plugins\\vxExperience.bundle\\contents\\modules\\vxqi.exe";
  const DWORD pid = StartHanging(vxqi);
  SetBehaviour(u"vxqi.exe", "sleep 1500");  // the next copy ends by itself after 1.5 s
  ASSERT_TRUE(TerminateProcessById(pid));
  ASSERT_TRUE(Ended(pid));
  std::u16string cmd = u"\"" + vxqi + u"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  started_.push_back(pi.hProcess);
  for (int i = 0; i < 6000 && GetProcessImagePath(pi.dwProcessId).IsEmpty(); ++i) usleep(5000);
  const auto start = std::chrono::steady_clock::now();
  StopHelperProcesses(TRUE);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_GT(waited, std::chrono::milliseconds(500));  // it was not terminated at once
  EXPECT_LT(waited, std::chrono::milliseconds(5500));
}

TEST_F(RunningProduct, TerminateByNameStopsEveryCopy) {
  const DWORD a = StartHanging(u"D:\\A\\Fenwater.exe");
  const DWORD b = StartHanging(u"D:\\B\\fenwater.exe");
  EXPECT_TRUE(TerminateProcessesByName(u"FENWATER.exe"));
  EXPECT_TRUE(Ended(a));
  EXPECT_TRUE(Ended(b));
}

}  // namespace
