// A machine root of its own for each test, in a temporary folder, with the
// running program at C:\Setup\setupwiz.exe.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/machine_root.h"
#include "win32core/file.h"
#include "win32core/machine.h"

class TestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = machinetest::MakeTempRoot("online-machine");
    ASSERT_FALSE(m_root.empty());
    win32::InitMachineRoot(m_root);
    win32::SetMachineRoot(m_root);
    CreateDirectoryW(u"C:\\Setup", nullptr);
    win32::SetModulePath(u"C:\\Setup\\setupwiz.exe");
  }
  void TearDown() override {
    win32::SetModulePath(CString());
    machinetest::RemoveRoot(m_root);
  }
  // The host path of a Windows path on the test machine.
  std::filesystem::path Host(const char16_t* windowsPath) const {
    std::filesystem::path p;
    win32::MapPath(windowsPath, p);
    return p;
  }

  std::filesystem::path m_root;
};
