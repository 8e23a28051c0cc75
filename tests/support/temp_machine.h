// A fresh machine root in a temporary folder for one test.
#pragma once

#include <filesystem>
#include <string>

#include "support/machine_root.h"
#include "win32core/machine.h"

class TempMachine {
 public:
  TempMachine() : root_(machinetest::MakeTempRoot("vxmachine")) {
    if (::testing::Test::HasFatalFailure()) return;  // no folder: the test fails on that alone
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();  // lays out the default machine
    machinetest::AssertLaidOut();
  }
  ~TempMachine() { machinetest::RemoveRoot(root_); }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path host(const std::string& rel) const { return root_ / rel; }

  void WriteFile(const std::string& rel, const std::string& bytes) const { machinetest::WriteHostFile(host(rel), bytes); }
  std::string ReadFile(const std::string& rel) const { return machinetest::ReadHostFile(host(rel)); }
  // Adds "key=value" lines at the start of a section of the machine
  // profile (the section is appended when missing) and reloads it.
  void AddProfile(const std::string& section, const std::string& lines) const {
    machinetest::AddProfile(root_, section, lines);
  }
  // Replaces one "key=value" line of the profile.
  void SetProfile(const std::string& key, const std::string& value) const {
    machinetest::SetProfile(root_, key, value);
  }

 private:
  std::filesystem::path root_;
};
