// The life cycle of the product installed from a disc, a medium on a
// read-only file system whose files are read-only too (as files copied from
// a disc keep that attribute), with the medium's Setup.exe as a real
// process: the wizard and the silent runs install, repair, modify,
// reinstall and uninstall it, and then another medium installs and
// uninstalls a second copy on the same machine. Every run does its work, no
// copy the installer made of its own files keeps the read-only attribute,
// and a failed installation is rolled back without a write on its medium.
#include <fcntl.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "sample_machine.h"
#include "shell_run.h"
#include "support/private_mounts.h"
#include "support/written_file.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace {

// The disc is a read-only bind mount of a copy of the medium, made in the
// program's own mount namespace (support/private_mounts.h).
using vxtest::kNoPrivateMounts;

const std::u16string kDir = SampleMachine::kDefaultDir;
const std::u16string kOtherDir = u"C:\\Apps\\Second";
const std::u16string kShared = u"C:\\Program Files (x86)\\Common Files\\Halbrook\\";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const char kModify[] = "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";
const char kUninstallChoice[] = "page 116; click 3003; click 1";

// A machine with discs: copies of the sample medium on read-only file
// systems.
class Discs : public SampleMachine {
 protected:
  void SetUp() override {
    if (!kNoPrivateMounts.empty()) GTEST_SKIP() << "no read-only medium can be made here: " << kNoPrivateMounts;
    SampleMachine::SetUp();
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
      EXPECT_EQ(::umount2(it->c_str(), MNT_DETACH), 0) << *it << ": " << std::strerror(errno);
    mounts_.clear();
    if (!root_.empty()) SampleMachine::TearDown();
  }

  // A copy of the sample medium in `folder`, its files read-only, that a
  // read-only bind mount then puts on a read-only file system; returns its
  // Setup.exe.
  std::string Disc(const fs::path& folder) {
    fs::create_directories(folder.parent_path());
    fs::copy(SAMPLE_MEDIUM, folder, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    EXPECT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    mounts_.push_back(folder);
    EXPECT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const int probe = ::open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_TRUE(probe < 0 && errno == EROFS) << folder << " takes writes: " << std::strerror(errno);
    if (probe >= 0) ::close(probe);
    return (folder / "Setup.exe").string();
  }

  // The files below a folder, each with a hash of its bytes (a failure
  // prints the names, not the programs).
  static std::map<std::string, std::size_t> Files(const fs::path& folder) {
    std::map<std::string, std::size_t> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        out[fs::relative(e.path(), folder).string()] = std::hash<std::string>()(machinetest::ReadHostFile(e.path()));
    return out;
  }

 private:
  std::vector<fs::path> mounts_;
};

class ReadOnlyMedium : public Discs {
 protected:
  // A run that does its work: exit code 0 and no box but the `asked` one.
  static void ExpectDone(const char* what, const RunResult& r, const std::vector<std::string>& asked = {}) {
    EXPECT_EQ(r.exitCode, 0) << what << ":\n" << r.output;
    std::vector<std::string> boxes;
    const std::string tag = "setupwiz: box: ";
    for (std::size_t at = r.output.find(tag); at != std::string::npos; at = r.output.find(tag, at + 1))
      boxes.push_back(r.output.substr(at, r.output.find('\n', at) - at));
    EXPECT_EQ(boxes, asked) << what << ":\n" << r.output;
  }

  // The files are there, none read-only.
  static void ExpectWritable(const char* what, const std::vector<std::u16string>& files) {
    for (const auto& f : files) {
      const DWORD attributes = GetFileAttributesW(f.c_str());
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << what << ": " << win32::Utf16ToUtf8(f);
      EXPECT_FALSE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
          << what << ": " << win32::Utf16ToUtf8(f) << " is read-only";
    }
  }
  static std::vector<std::u16string> OwnFiles(const std::u16string& dir) {
    std::vector<std::u16string> out;
    for (const char16_t* f : {u"Setup.exe", u"Wrenfold.dll", u"Pellmor", u"Setup.ini"}) out.push_back(dir + u"\\" + f);
    out.push_back(kShared + u"Quillby.dll");
    out.push_back(kShared + u"Sorvane.dll");
    return out;
  }
  // The files of the hand-over folders.
  static std::vector<std::u16string> HandedOver(const std::vector<std::u16string>& folders) {
    std::vector<std::u16string> out;
    for (const auto& folder : folders)
      for (const char16_t* f : {u"Pellmor.exe", u"install.log", u"Wrenfold.dll"}) out.push_back(folder + f);
    return out;
  }
};

TEST_F(ReadOnlyMedium, TheWholeLifeCycleWorksFromADisc) {
  const std::string disc = Disc(root_ / "media" / "disc");
  ExpectDone("wizard install", RunProgram(disc, {}, ""));
  ExpectWritable("after the wizard install", OwnFiles(kDir));
  ExpectDone("repair", RunProgram(disc, {}, "", kRepair));
  ExpectDone("modify", RunProgram(disc, {}, "", kModify));
  ExpectDone("silent reinstall", RunProgram(disc, {"quiet=1"}, ""));
  ExpectWritable("after the reinstall", OwnFiles(kDir));

  // The uninstaller is handed over, each time, from its copies in the
  // temporary folder.
  ExpectDone("wizard uninstall", RunProgram(disc, {}, "ok", kUninstallChoice),
             {"setupwiz: box: Vornex 2025 | You are trying to uninstall Vornex. Once the operation is determined to be "
              "irreversible, please save the data properly. Are you sure to uninstall Vornex? | OK | Cancel"});
  ASSERT_EQ(HandOvers(1).size(), 1u);
  ExpectWritable("after the wizard uninstall", HandedOver(HandOvers(1)));
  ExpectDone("silent uninstall", RunProgram(disc, {"quiet=1", "Uninstall=1"}, ""));
  ASSERT_EQ(HandOvers(2).size(), 2u);

  // Another disc, in drive E:, installs a second copy beside the first,
  // sharing its shell extensions and the temporary folder.
  const std::string other = Disc(root_ / "media" / "other");
  const std::string target = "TARGETDIR=" + win32::Utf16ToUtf8(kOtherDir);
  const RunResult second = RunProgram(other, {"quiet=1", target}, "");
  ExpectDone("a second copy's silent install", second);
  const auto lines = CommandLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"\"E:\\files\\vnx_kernel.exe\" -passive -norestart"), lines.end())
      << second.output;
  ExpectWritable("after the second copy's install", OwnFiles(kOtherDir));
  ExpectDone("the second copy's silent uninstall", RunProgram(other, {"quiet=1", "Uninstall=1", target}, ""));
  const auto handOvers = HandOvers(3);
  ASSERT_EQ(handOvers.size(), 3u);
  EXPECT_EQ(ReadFile(handOvers.back() + u"install.log"), ReadFile(kOtherDir + u"\\install.log"));
}


// A fresh installation that fails once install.log is there (the data write
// of the shared Quillby.dll's copy fails) is rolled back: the uninstaller
// is handed over in a folder of the temporary folder, with the log and the
// medium's uninstaller and resource library, and nothing is written on the
// medium. A roll-back that cannot be started is said in a box of its own.
struct RollBackCase {
  const char* name;
  bool disc;                                     // the medium is on a read-only file system
  std::function<void(SampleMachine&)> arrange;  // the machine before the run
  std::string box;                              // the roll-back's box; empty: it is started
  // A shell command run as the last package starts (vnx_help.exe), once
  // the Windows Installer packages, which are handed over from copies in
  // the temporary folder, are installed.
  std::function<std::string(SampleMachine&)> atLastPackage = {};
};

class RollBack : public Discs, public ::testing::WithParamInterface<RollBackCase> {
 protected:
  void SetUp() override {
    if (GetParam().disc) Discs::SetUp();
    else SampleMachine::SetUp();
  }

  // The number of the data write of the shared Quillby.dll's copy in a
  // wizard run of `setup`, counted on a copy of this machine: a run on the
  // machine itself makes the same writes in the same order.
  long QuillbyWrite(const std::string& setup) {
    const fs::path twin = root_.string() + "-twin", writes = machinetest::NewCountFile(root_);
    fs::copy(root_, twin, fs::copy_options::recursive);
    const RunResult r = RunCommand(std::string(win32::faults::kEnv) + "=" + Quote("0:" + writes.string()) +
                                   " VORNEX_MACHINE_ROOT=" + Quote(twin.string()) +
                                   " SETUPWIZ_ANSWERS= timeout -k 5 120 " + Quote(setup));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    long number = 0;
    std::ifstream in(writes);
    const std::string target = "\tC/Program Files (x86)/Common Files/Halbrook/Quillby.dll";
    for (std::string line; std::getline(in, line);)
      if (line.find("\tdata\t") != std::string::npos && line.size() > target.size() &&
          line.compare(line.size() - target.size(), target.size(), target) == 0)
        number = std::stol(line);
    fs::remove_all(twin);
    machinetest::RemoveCountFile(writes);
    return number;
  }
};

TEST_P(RollBack, OfAFailedInstallation) {
  const RollBackCase& c = GetParam();
  std::string setup = c.disc ? Disc(root_ / "media" / "disc") : OwnMedium();
  const fs::path medium = fs::path(setup).parent_path();
  if (c.arrange) c.arrange(*this);
  const long failAt = QuillbyWrite(setup);
  ASSERT_GT(failAt, 0);
  const auto before = Files(medium);
  win32::medium::ClearJournal();
  const fs::path writes = machinetest::NewCountFile(root_);
  const std::string seam = c.atLastPackage ? " " + CallSeam({{"CALL", "spawn"},
                                                             {"PATH", "vnx_help.exe"},
                                                             {"WHEN", "before"},
                                                             {"RUN", c.atLastPackage(*this)},
                                                             {"ONCE", (root_ / "seam-once").string()}})
                                           : std::string();
  const RunResult r = RunCommand(std::string(win32::faults::kEnv) + "=" +
                                 Quote(std::to_string(failAt) + ":" + writes.string()) +
                                 " VORNEX_MACHINE_ROOT=" + Quote(root_.string()) +
                                 " SETUPWIZ_ANSWERS= timeout -k 5 120 env" + seam + " " + Quote(setup));
  machinetest::RemoveCountFile(writes);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string failed = "Quillby.dll (error 112) Failed to install,Please reinstall! | OK\n";
  ASSERT_TRUE(Has(r.output, failed)) << r.output;
  EXPECT_EQ(Files(medium), before) << "the run wrote on its medium";
  if (!c.box.empty()) {
    EXPECT_TRUE(Has(r.output, c.box)) << r.output;
    EXPECT_LT(r.output.find(failed), r.output.find(c.box)) << r.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(HandOvers(0, u"/quiet /norestart").empty());
    for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"Pellmor"), std::u16string::npos) << r.output;
    return;
  }
  EXPECT_FALSE(Has(r.output, "rolled back")) << r.output;
  const auto folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  // The log the job wrote, after what it made before its first line: the
  // folder's two levels, the packages' files and the installer's own.
  const std::u16string company = std::u16string(kDir).substr(0, std::u16string(kDir).rfind(u'\\'));
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"),
            FolderMadeLines(company) + FolderMadeLines(kDir) +
                FilesMadeLines(kDir, InstalledFiles()) +
                ReadFile(kDir + u"\\install.log"));
  EXPECT_EQ(ReadFile(folders[0] + u"Pellmor.exe"), machinetest::ReadHostFile(medium / "Pellmor.exe"));
  EXPECT_EQ(ReadFile(folders[0] + u"Wrenfold.dll"), machinetest::ReadHostFile(medium / "Wrenfold.dll"));
}

const RollBackCase kRollBacks[] = {
    {"a writable medium", false, {}, ""},
    {"a disc", true, {}, ""},
    {"a temporary folder that is a file", false, nullptr,
     "setupwiz: box: Vornex 2025 | The installation could not be rolled back: no folder of its own could be made in " +
         win32::Utf16ToUtf8(SampleMachine::kTempDir) + " (error 3: C:\\Windows\\Temp is not a folder) | OK\n",
     [](SampleMachine& m) {
       const std::string temp = SampleMachine::Quote(m.Host(u"C:\\Windows\\Temp").string());
       return "rm -rf " + temp + " && echo 'not a folder' > " + temp;
     }},
};
INSTANTIATE_TEST_SUITE_P(ReadOnlyMedium, RollBack, ::testing::ValuesIn(kRollBacks), CaseName());

}  // namespace
