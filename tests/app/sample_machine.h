// A fresh machine root for one run of the sample medium's Setup.exe (this
// build's setupwiz), started as a real process with its exact arguments.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "job/shelllink.h"
#include "support/machine_fixture.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32process/medium.h"
#include "win32process/process.h"

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

// The product packages of the sample medium with their command lines, in
// the order every installation runs them, and the two shell components'
// registration after the help package.
inline std::vector<std::u16string> SampleProductPackages() {
  std::vector<std::u16string> out;
  for (const char16_t* name : {u"vnx_kernel", u"vnx_vnxfile", u"vnx_global", u"vnx_local", u"vnx_resfile",
                               u"vnx_vxpfw", u"vnx_samples", u"vnx_help"})
    out.push_back(u"\"D:\\files\\" + std::u16string(name) + u".exe\" -passive -norestart");
  for (const char16_t* dll : {u"Quillby.dll", u"Sorvane.dll"})
    out.push_back(u"C:\\Windows\\System32\\regsvr32.exe \"C:\\Program Files (x86)\\Common Files\\Halbrook\\" +
                  std::u16string(dll) + u"\" -s");
  return out;
}

class SampleMachine : public MachineFixture {
 protected:

  static constexpr const char16_t* kDefaultDir = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025";

  void SetUp() override {
    NewRoot("vxsetup");
    win32::SetMachineRoot(root_);
    win32::GetMachineInfo();
  }
  void TearDown() override {
    for (HANDLE h : started_) {
      TerminateProcess(h, 0);
      CloseHandle(h);
    }
    RemoveRoot();
  }

  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& answers = "", const std::string& script = "") {
    return RunProgram(std::string(SAMPLE_MEDIUM) + "/Setup.exe", args, answers, script);
  }
  // Runs a copy of setupwiz with the box answers (SETUPWIZ_ANSWERS) and the
  // user's steps on the pages (SETUPWIZ_SCRIPT).
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& answers,
                       const std::string& script = "") {
    std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(root_.string()) + " SETUPWIZ_ANSWERS=" + Quote(answers) +
                      (script.empty() ? std::string() : " SETUPWIZ_SCRIPT=" + Quote(script)) +
                      " timeout -k 5 120 " + Quote(program);  // a run that hangs fails the test (code 124)
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    win32::ReloadMachineProfile();  // the run may have put the medium in a drive
    return r;
  }

  // The user's steps a run wrote ("setupwiz: step: ..."), in order.
  static std::vector<std::string> Steps(const std::string& output) {
    std::vector<std::string> out;
    const std::string tag = "setupwiz: step: ";
    for (std::size_t at = output.find(tag); at != std::string::npos; at = output.find(tag, at + 1))
      out.push_back(output.substr(at + tag.size(), output.find('\n', at) - at - tag.size()));
    return out;
  }

  // Starts a program of the machine and keeps it until the test ends.
  HANDLE Start(const std::u16string& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::u16string line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    started_.push_back(pi.hProcess);
    return pi.hProcess;
  }

  // Waits for programs that run on after setupwiz has ended.
  static std::vector<std::u16string> CommandLinesAtLeast(std::size_t n) {
    for (int i = 0; i < 300 && CommandLines().size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CommandLines();
  }
  std::vector<std::filesystem::path> Shortcuts() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "C"))
      if (e.path().extension() == ".lnk") out.push_back(e.path());
    return out;
  }

  std::vector<HANDLE> started_;
};
