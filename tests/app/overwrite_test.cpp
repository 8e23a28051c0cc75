// A file that is already installed, overwritten by a run whose disk fills
// (a modify, a repair, a silent install over the product, and the sample
// package writing its payload), with a copy of the sample medium's
// Setup.exe as a real process: the installed file is left byte for byte,
// and the run reacts to the failure as it does to any failed copy. The
// medium of the run is newer than the installed product (its files
// differ), so that a file kept and a file copied can be told apart.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "full_disk.h"
#include "sample_machine.h"
#include "support/file_size_limit.h"
#include "support/written_file.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace {

const std::string kInstallDir = "C/Program Files (x86)/Halbrook/Vornex2025/";
const std::string kSharedDir = "C/Program Files (x86)/Common Files/Halbrook/";
const char* const kModify = "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";
const char* const kRepair = "page 116; click 3002; click 1; page 110; click 1001";
const std::string kInstallFolder = "C:\\Program Files (x86)\\Halbrook\\Vornex2025\\";

// The box of the install job whose copy of `from` to `to` failed on the full disk.
std::string CopyFailedBox(const std::string& from, const std::string& to) {
  return "setupwiz: box: Vornex 2025 | " + from + " could not be copied to " + to +
         " (error 112) Failed to install,Please reinstall! | OK\n";
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* script;  // the user's steps, empty for none
  std::string file;    // the installed file, below the root
  const char* writer;  // the program that overwrites it
  rlim_t limit;        // files may grow to this size; 0: the switch fails the file's data write
                       // (kDiskBelowSetupExe: sized from the medium)
  std::string said;    // what the run says of the failure (every failure is said)
  int exitCode;
  // The installed file as the run leaves it: the same, unless the run
  // changes it after the copy.
  std::function<std::string(std::string)> kept = [](std::string bytes) { return bytes; };
};

class Overwrite : public SampleMachineCases<Case> {
 protected:
  // Runs the sample medium's Setup.exe on `root` with the case's arguments
  // and steps, and VORNEX_WRITE_FAULTS set to `faults` when not empty.
  RunResult RunOn(const fs::path& root, const Case& c, const std::string& faults) {
    std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(root.string()) + " SETUPWIZ_ANSWERS=";
    if (*c.script) cmd += " SETUPWIZ_SCRIPT=" + Quote(c.script);
    if (!faults.empty()) cmd += " " + std::string(win32::faults::kEnv) + "=" + Quote(faults);
    cmd += " timeout -k 5 120 " + Quote((OwnMediumFolder() / "Setup.exe").string());
    for (const auto& a : c.args) cmd += " " + Quote(a);
    return RunCommand(cmd);
  }

  // The medium's files that the runs copy, each with bytes added (the
  // resource library left as it is), as a newer build of the medium has.
  void MakeMediumNewer() const {
    const fs::path payload = OwnMediumFolder() / "files" / "vnx_kernel.payload";
    for (const fs::path& f : {OwnMediumFolder() / "Setup.exe", OwnMediumFolder() / "Pellmor.exe",
                              payload / "vnx.exe", payload / "Quillby.dll", payload / "Sorvane.dll"})
      vxtest::WriteWholeFile(f, "newer build", vxtest::Write::kAppend);
    vxtest::WriteWholeFile(OwnMediumFolder() / "Setup.ini", "\r\n[Newer]\r\nBuild=2\r\n", vxtest::Write::kAppend);
  }

  // The number of the write of the file's data by its writer in a run of
  // the case on a copy of the machine, with the writes counted; 0 when the
  // run makes none.
  long DataWriteOf(const Case& c) {
    const fs::path copy = root_.string() + "-counted", writes = machinetest::NewCountFile(root_);
    fs::copy(root_, copy, fs::copy_options::recursive);
    const RunResult counted = RunOn(copy, c, "0:" + writes.string());
    EXPECT_EQ(counted.exitCode, 0) << counted.output;
    std::istringstream lines(machinetest::ReadHostFile(writes));
    long number = 0;
    for (std::string line; number == 0 && std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      if (f.size() >= 4 && f[1] == "data" && f[2] == c.writer && f[3] == c.file) number = std::atol(f[0].c_str());
    }
    std::error_code ec;
    fs::remove_all(copy, ec);
    machinetest::RemoveCountFile(writes);
    return number;
  }
};

TEST_P(Overwrite, AFailedOverwriteLeavesTheInstalledFileByteForByte) {
  const Case& c = GetParam();
  // Installed by the wizard's default user, from the medium in drive D:,
  // which then gets newer files.
  const RunResult installed = RunProgram(OwnMedium(), {}, "");
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  MakeMediumNewer();
  const fs::path file = root_ / c.file;
  const std::string before = machinetest::ReadHostFile(file);
  ASSERT_FALSE(before.empty()) << c.file;

  RunResult r;
  if (c.limit) {
    // Below the file's size: its copy cannot be written whole.
    const rlim_t bytes = CaseDisk(c.limit, SAMPLE_MEDIUM);
    ASSERT_LT(bytes, before.size());
    FileSizeLimit limit(bytes);
    r = RunOn(root_, c, "");
  } else {
    const long n = DataWriteOf(c);
    ASSERT_GT(n, 0) << "no write of " << c.file << " by " << c.writer;
    const fs::path writes = machinetest::NewCountFile(root_);
    r = RunOn(root_, c, std::to_string(n) + ":" + writes.string());
    const std::string counted = machinetest::ReadHostFile(writes);
    machinetest::RemoveCountFile(writes);
    EXPECT_NE(counted.find(std::to_string(n) + "\tdata\t" + c.writer + "\t" + c.file + "\tfailed\n"),
              std::string::npos)
        << counted;
  }

  const std::string after = machinetest::ReadHostFile(file), kept = c.kept(before);
  EXPECT_TRUE(after == kept) << c.file << ": " << after.size() << " bytes, not the " << kept.size()
                             << " of the installed file\n"
                             << r.output;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
  // The run reacts as to any failed copy.
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_TRUE(!c.said.empty() && Has(r.output, c.said)) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overwrite,
    ::testing::Values(
        Case{"modify: Pellmor", {}, kModify, kInstallDir + "Pellmor", "Setup.exe", 0,
             CopyFailedBox("D:\\Pellmor.exe", kInstallFolder + "Pellmor"), 1},
        // A copy of the installer's own files that fails fails the job: the
        // write-back after it does not happen.
        Case{"modify: Setup.ini", {}, kModify, kInstallDir + "Setup.ini", "Setup.exe", 0,
             CopyFailedBox("D:\\Setup.ini", kInstallFolder + "Setup.ini"), 1},
        Case{"repair: Setup.exe", {}, kRepair, kInstallDir + "Setup.exe", "Setup.exe", 0,
             CopyFailedBox("D:\\Setup.exe", kInstallFolder + "Setup.exe"), 1},
        // The older library that stays is not registered as if it were new.
        Case{"repair: the shared Quillby.dll", {}, kRepair, kSharedDir + "Quillby.dll", "Setup.exe", 0,
             CopyFailedBox(kInstallFolder + "Quillby.dll",
                           "C:\\Program Files (x86)\\Common Files\\Halbrook\\Quillby.dll"),
             1},
        Case{"repair: vnx.exe of the kernel package", {}, kRepair, kInstallDir + "vnx.exe", "vnx_kernel.exe", 0,
             "setupwiz: box: Vornex 2025 | vnx_kernel.exe", 1},
        Case{"silent install over the product: Pellmor", {"quiet=1"}, "", kInstallDir + "Pellmor", "Setup.exe", 0,
             "Pellmor (error 112)", 1},
        Case{"silent install over the product: Setup.ini", {"quiet=1"}, "", kInstallDir + "Setup.ini", "Setup.exe",
             0, "Setup.ini (error 112)", 1},
        Case{"silent install over the product: the shared Quillby.dll", {"quiet=1"}, "", kSharedDir + "Quillby.dll",
             "Setup.exe", 0, "Quillby.dll (error 112)", 1},
        Case{"silent install over the product: Sorvane.dll of the kernel package", {"quiet=1"}, "",
             kInstallDir + "Sorvane.dll", "vnx_kernel.exe", 0, "vnx_kernel.exe", 1},
        // A real limit on the size of files: the first file too big fails.
        Case{"silent install over the product on a full disk: Setup.exe", {"quiet=1"}, "", kInstallDir + "Setup.exe",
             "Setup.exe", kDiskBelowSetupExe, "Setup.exe (error 112)", 1},
        Case{"repair on a full disk: vnx.exe of the kernel package", {}, kRepair, kInstallDir + "vnx.exe",
             "vnx_kernel.exe", 128 << 10, "setupwiz: box: Vornex 2025 | vnx_kernel.exe", 1}),
    CaseName());

}  // namespace
