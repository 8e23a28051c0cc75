#include "skin_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <fstream>

#include "engine/restext.h"
#include "skin/tipdialog.h"
#include "support/machine_root.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/module.h"

namespace skintest {
namespace {
std::filesystem::path g_root;

class SkinEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = machinetest::MakeTempRoot("skintest");
    ASSERT_TRUE(std::filesystem::is_directory(g_root));  // MakeTempRoot said why
    win32::SetMachineRoot(g_root);
    win32::GetMachineInfo();
    std::filesystem::create_directories(g_root / "C" / "Setup");
    std::filesystem::copy_file(SKIN_PACK, g_root / "C" / "Setup" / "Wrenfold.dll",
                               std::filesystem::copy_options::overwrite_existing);
    win32::SetModulePath(CString(u"C:\\Setup\\Setup.exe"));
    AfxSetResourceHandle(LoadResourceLibrary());
    ASSERT_NE(AfxGetResourceHandle(), nullptr);
    win32ui::SetScreenDpi(96);
    InstallTipMessageBox();
  }
  void TearDown() override {
    win32ui::JoinUiThreads();
    machinetest::RemoveRoot(g_root);
  }
};
}  // namespace

const std::filesystem::path& Root() { return g_root; }

std::string PngPath(const char* name) {
  const char* dir = getenv("SKIN_PNG_DIR");
  const std::string folder = dir && *dir ? dir : SKIN_PNG_DIR;
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}
void PumpPending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    if (!WalkPreTranslateTree(nullptr, &m)) DispatchMessageW(&m);
  }
}
void EndChild(int code) {
  machinetest::RemoveRoot(g_root);
  _Exit(code);
}
void RemoveChildsRoot() { machinetest::RemoveRoot(g_root); }
void ExpectUnderABound(void (*child)()) {
  if (SKIN_SANITIZED) GTEST_SKIP() << "the sanitizers reserve terabytes of address space: none can be bound so";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
long HeldKib() {
  long heldKib = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) heldKib = std::atol(line.c_str() + 7);
  return heldKib;
}
void LeaveRoom(long roomKib) {
  const long heldKib = HeldKib();
  const rlimit bound{static_cast<rlim_t>(heldKib + roomKib) * 1024, RLIM_INFINITY};
  if (heldKib == 0 || ::setrlimit(RLIMIT_AS, &bound) != 0) EndChild(11);
}
void Unbound() {
  const rlimit unbound{RLIM_INFINITY, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &unbound) != 0) EndChild(12);
}
DpiScope::DpiScope(int dpi) { win32ui::SetScreenDpi(dpi); }
DpiScope::~DpiScope() { win32ui::SetScreenDpi(96); }
}  // namespace skintest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new skintest::SkinEnvironment);
  return RUN_ALL_TESTS();
}
