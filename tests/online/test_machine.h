// A machine root of its own for each test, in a temporary folder, with the
// running program at C:\Setup\setupwiz.exe.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "win32/file.h"
#include "win32/machine.h"

class TestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/online-machine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    win32::InitMachineRoot(m_root);
    win32::SetMachineRoot(m_root);
    CreateDirectoryW(u"C:\\Setup", nullptr);
    win32::SetModulePath(u"C:\\Setup\\setupwiz.exe");
  }
  void TearDown() override {
    win32::SetModulePath(CString());
    win32::SetMachineRoot({});
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  // The host path of a Windows path on the test machine.
  std::filesystem::path Host(const char16_t* windowsPath) const {
    std::filesystem::path p;
    win32::MapPath(windowsPath, p);
    return p;
  }

  std::filesystem::path m_root;
};
