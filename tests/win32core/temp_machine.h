// A fresh machine root in a temporary folder for one test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win32/machine.h"

class TempMachine {
 public:
  TempMachine() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vxmachine-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();  // lays out the default machine
  }
  ~TempMachine() {
    win32::SetMachineRoot({});
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path host(const std::string& rel) const { return root_ / rel; }

  void WriteFile(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(host(rel).parent_path());
    std::ofstream(host(rel), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Adds "key=value" lines at the start of a section of the machine
  // profile (the section is appended when missing) and reloads it.
  void AddProfile(const std::string& section, const std::string& lines) const {
    std::string all = ReadFile("machine.ini");
    const std::string header = "[" + section + "]\r\n";
    const auto at = all.find(header);
    if (at == std::string::npos) {
      all += "\r\n" + header + lines;
    } else {
      all.insert(at + header.size(), lines);
    }
    std::ofstream(host("machine.ini"), std::ios::binary | std::ios::trunc) << all;
    win32::ReloadMachineProfile();
  }
  // Replaces one "key=value" line of the profile.
  void SetProfile(const std::string& key, const std::string& value) const {
    std::string all = ReadFile("machine.ini");
    const std::string prefix = "\r\n" + key + "=";
    const auto at = all.find(prefix);
    if (at != std::string::npos) {
      const auto end = all.find("\r\n", at + prefix.size());
      all.replace(at, end - at, prefix + value);
    }
    std::ofstream(host("machine.ini"), std::ios::binary | std::ios::trunc) << all;
    win32::ReloadMachineProfile();
  }

 private:
  std::filesystem::path root_;
};
