// Runs the sample medium's Setup.exe through a shell that first runs a
// prelude of its own and then becomes Setup.exe (exec): "$$" in the prelude
// is the process id of the Setup.exe run, the number its temporary files
// carry, so that a test can put something where that run will write.
#pragma once

#include <string>
#include <vector>

#include "sample_machine.h"

// `env` is a list of NAME=VALUE words (quoted as the shell needs), set for
// Setup.exe alone.
inline RunResult RunSetupAfter(const SampleMachine& m, const std::string& prelude, const std::vector<std::string>& args,
                               const std::string& env = "") {
  std::string program = SampleMachine::Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe");
  for (const auto& a : args) program += " " + SampleMachine::Quote(a);
  const std::string script = prelude + "\nexec env " + env + " " + program;
  const RunResult r = SampleMachine::RunCommand("VORNEX_MACHINE_ROOT=" + SampleMachine::Quote(m.Root().string()) +
                                                " SETUPWIZ_ANSWERS= timeout -k 5 120 sh -c " +
                                                SampleMachine::Quote(script));
  win32::ReloadMachineProfile();
  return r;
}

// A shell word naming `path` below the root, where "<pid>" in it stands for
// the Setup.exe run's process id.
inline std::string ShellPath(const SampleMachine& m, const std::string& path) {
  const std::string full = (m.Root() / path).string();
  const auto at = full.find("<pid>");
  if (at == std::string::npos) return SampleMachine::Quote(full);
  return SampleMachine::Quote(full.substr(0, at)) + "$$" + SampleMachine::Quote(full.substr(at + 5));
}
