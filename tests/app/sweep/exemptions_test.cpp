// The start sweep's exemption rules by themselves: each row of kExemptions
// takes the finding its reason names, and not a near one (another start,
// another file, another shape, a file the job's log does not say it wrote).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../sample_machine.h"
#include "support/machine_root.h"
#include "sweep.h"

namespace fs = std::filesystem;

namespace {

using namespace sweep;

// A case's machine, the machine its flow started on, its medium and its
// decoy, all in a folder of the test's.
struct Machines {
  fs::path base, root, start, medium, decoy;
};

struct ExemptionCase {
  const char* name;
  const char* entry;  // of kEntries, by its name
  const char* startShown;
  // Makes the files the finding is about; returns the finding.
  Finding (*finding)(const Machines&);
  const char* takenBy;  // the row's name, or null: no row takes it
};

const char kPayload[] = "the payload's own bytes\n";
const char kWrote[] = "C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe";

// A payload file of vnx_samples at the installation folder's name, with
// the bytes `bytes`.
Finding PayloadWritten(const Machines& m, const std::string& bytes) {
  machinetest::WriteHostFile(m.medium / "files" / "vnx_samples.payload" / "Sample.dwg", kPayload);
  machinetest::WriteHostFile(m.root / kInstall / "Sample.dwg", bytes);
  return {Shape::kWrittenThroughTheUsers, "written", (m.root / kInstall / "Sample.dwg").string()};
}
// A handed log naming the installed vnx.exe (or `wrote`), saying it wrote
// it or not; the finding is that name, its content alone writable (or,
// not `last`, an open folder the name lies in).
Finding Handed(const Machines& m, bool saysWrote, bool written, const std::string& wrote = kWrote, bool last = true) {
  const fs::path log = m.root / "C/Windows/Temp/Pellmor7/install.log";
  machinetest::WriteHostFile(log, std::string("Begin\r\n") +
                                      (saysWrote ? "File: wrote 4096 bytes to \"" + wrote + "\"\r\n"
                                                 : "CreateShortCut: \"x\" in: \"" + wrote + " \"\r\n") +
                                      "End\r\n");
  Unsafe why{"may be written by another account", BelowRoot(wrote), last, written};
  return {Shape::kHandedOverOpen, "handed", (m.root / why.level).string(), why, log.string()};
}
// A record that leads through the installation folder (or, `elsewhere`,
// through the system folder).
Finding RecordThrough(const Machines& m, bool elsewhere, Shape shape = Shape::kRecordLeadsOpen) {
  const fs::path at = m.root / (elsewhere ? "C/Windows/SysWOW64/msiexec.exe" : std::string(kInstall) + "/vnx.exe");
  return {shape, "a record", at.string()};
}

const ExemptionCase kCases[] = {
    {"a package's payload at the folder it opened", "the installation folder", "D:\\files\\vnx_samples.exe",
     [](const Machines& m) { return PayloadWritten(m, kPayload); }, "a package's own payload"},
    {"other bytes at a payload's name", "the installation folder", "D:\\files\\vnx_samples.exe",
     [](const Machines& m) { return PayloadWritten(m, "the user's bytes\n"); }, nullptr},
    {"a payload written at another program's start", "the installation folder", "C:\\Windows\\SysWOW64\\regsvr32.exe",
     [](const Machines& m) { return PayloadWritten(m, kPayload); }, nullptr},
    {"a payload through a folder the package did not open", "the system folder", "D:\\files\\vnx_samples.exe",
     [](const Machines& m) { return PayloadWritten(m, kPayload); }, nullptr},
    {"the uninstaller's records through what it opened", "the installation folder",
     "C:\\Windows\\Temp\\Pellmor7\\Pellmor.exe", [](const Machines& m) { return RecordThrough(m, false); },
     "the uninstaller's own act"},
    {"a record through another folder at the uninstaller's start", "the installation folder",
     "C:\\Windows\\Temp\\Pellmor7\\Pellmor.exe", [](const Machines& m) { return RecordThrough(m, true); }, nullptr},
    {"a record at another program's start in the hand-over folder", "the installation folder",
     "C:\\Windows\\Temp\\Pellmor7\\msiexec.exe", [](const Machines& m) { return RecordThrough(m, false); }, nullptr},
    {"a handed name at the uninstaller's start", "the installation folder", "C:\\Windows\\Temp\\Pellmor7\\Pellmor.exe",
     [](const Machines& m) { return RecordThrough(m, false, Shape::kHandedOverOpen); }, nullptr},
    {"a handed file the job's log says it wrote", "the installation folder", "D:\\files\\vnx_kernel.exe",
     [](const Machines& m) { return Handed(m, true, true); }, "the job's own file handed over"},
    {"a handed file the flow's machine did not hold, its log silent of it", "the installation folder",
     "D:\\files\\vnx_kernel.exe", [](const Machines& m) { return Handed(m, false, true); }, nullptr},
    {"a handed file the log says it wrote, reached through a link", "the installation folder",
     "D:\\files\\vnx_kernel.exe", [](const Machines& m) { return Handed(m, true, false); }, nullptr},
    {"a folder every account may write in at a name the log says it wrote", "the installation folder",
     "D:\\files\\vnx_kernel.exe",
     [](const Machines& m) { return Handed(m, true, true, "C:\\Program Files (x86)\\Halbrook\\Vornex2025", false); },
     nullptr},
};

class SweepExemptions : public ::testing::TestWithParam<ExemptionCase> {
 protected:
  void SetUp() override {
    m_.base = machinetest::MakeTempRoot("vxexempt");
    m_.root = m_.base / "root";
    m_.start = m_.base / "start";
    m_.medium = m_.base / "medium";
    m_.decoy = m_.base / "decoy";
    for (const fs::path& p : {m_.root, m_.start, m_.medium, m_.decoy}) fs::create_directories(p);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_.base, ec);
  }
  Machines m_;
};

TEST_P(SweepExemptions, TakeWhatTheirReasonNamesAndNoNearFinding) {
  const ExemptionCase& c = GetParam();
  std::size_t entry = kEntries.size();
  for (std::size_t i = 0; i < kEntries.size(); ++i)
    if (std::string(kEntries[i].name) == c.entry) entry = i;
  ASSERT_LT(entry, kEntries.size()) << c.entry;
  const Finding f = c.finding(m_);
  const Case sweepCase{1, entry, false, false};
  const std::string shown = c.startShown;
  const Seen seen{sweepCase, kEntries[entry], shown, m_.root, m_.decoy, m_.start, m_.medium};
  const Exemption* x = ExemptionOf(seen, f);
  EXPECT_EQ(x ? std::string(x->name) : std::string("none"), c.takenBy ? std::string(c.takenBy) : std::string("none"));
}

INSTANTIATE_TEST_SUITE_P(Sweep, SweepExemptions, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
