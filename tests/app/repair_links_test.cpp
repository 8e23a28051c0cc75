// A shortcut whose line of install.log cannot be written (a full disk) is
// taken away only where the run made it new: a repair or a modification
// writes every shortcut of the installation again over the one there, and
// a line that fails then must not cost the installation its own link. A
// fresh installation leaves no link that no log names. Each case is a real
// Setup.exe run, the line failed at its very write (the call seam).
#include <map>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const char kFresh[] = "";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const char kModify[] = "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";

const std::u16string kDesktopLink = u"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk";
const std::u16string kMenu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\";

struct LinkLineCase {
  const char* name;
  const char* flow;          // the user's steps; empty: a fresh installation by the default user
  std::u16string link;       // the shortcut whose line of install.log fails
};
using ShortcutLineLost = SampleMachineCases<LinkLineCase>;

// Every shortcut on the machine, by its path below the root, with its
// bytes.
std::map<std::string, std::string> Links(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root / "C"))
    if (e.path().extension() == ".lnk") out[fs::relative(e.path(), root).string()] = machinetest::ReadHostFile(e.path());
  return out;
}

// The lines of an install.log file (without the empty first line).
std::vector<std::string> LinesOf(const fs::path& log) {
  std::vector<std::string> out;
  const std::string all = machinetest::ReadHostFile(log);
  for (std::size_t at = all.find("\r\n"); at != std::string::npos;) {
    const std::size_t end = all.find("\r\n", at + 2);
    out.push_back(all.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2));
    at = end;
  }
  return out;
}

TEST_P(ShortcutLineLost, TakesAwayOnlyALinkTheRunMadeNew) {
  const LinkLineCase& c = GetParam();
  const bool fresh = c.flow[0] == 0;
  if (!fresh) {
    const RunResult installed = Run({});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const std::map<std::string, std::string> before = Links(Root());
  const fs::path log = Host(std::u16string(kDefaultDir) + u"\\install.log");
  const std::size_t kept = fresh ? 0 : LinesOf(log).size();

  // The same flow on a healthy disk, on a copy of this machine, gives the
  // lines it writes, one write each, in order: the link's is the write to
  // fail.
  const fs::path healthy = machinetest::MakeTempRoot("vxhealthy");
  struct Remove {
    fs::path root;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  } removeHealthy{healthy};
  fs::copy(Root(), healthy, fs::copy_options::recursive);
  const std::string script = fresh ? std::string() : "SETUPWIZ_SCRIPT=" + Quote(c.flow);
  const RunResult reference = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(healthy.string()) + " SETUPWIZ_ANSWERS= " +
                                         script + " timeout -k 5 120 " +
                                         Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe"));
  ASSERT_EQ(reference.exitCode, 0) << reference.output;
  const std::vector<std::string> written = LinesOf(healthy / fs::relative(log, Root()));
  const std::string line = "CreateShortCut: out: \"" + win32::Utf16ToUtf8(c.link) + "\",";
  std::size_t at = kept;
  while (at < written.size() && written[at].rfind(line, 0) != 0) ++at;
  ASSERT_LT(at, written.size()) << "the healthy run logs no " << line;

  const RunResult r = RunSetupAfter(*this, fresh ? std::string() : script + "; export SETUPWIZ_SCRIPT", {},
                                    CallSeam({{"CALL", "write"},
                                              {"PATH", "Vornex2025/install.log"},
                                              {"WHEN", "before"},
                                              {"FAIL", "28"},
                                              {"SKIP", std::to_string(at - kept)},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | install.log (error 112) Failed to install,Please reinstall! | "))
      << r.output;
  const std::vector<std::string> now = LinesOf(log);
  for (std::size_t i = kept; i < now.size(); ++i)
    EXPECT_NE(now[i].rfind(line, 0), 0u) << "the line that failed was written: " << now[i];

  const std::map<std::string, std::string> after = Links(Root());
  const std::string failed = fs::relative(Host(c.link), Root()).string();
  if (fresh) {
    // Made new by this run and named by no log, it would stay for good.
    EXPECT_EQ(after.count(failed), 0u) << failed;
    EXPECT_EQ(after.size(), before.size() + 9) << "the other links the run made stay, named in its log";
  } else {
    // Each link of the installation there before the run is there, whole.
    for (const auto& [path, bytes] : before) {
      const auto found = after.find(path);
      EXPECT_TRUE(found != after.end() && found->second == bytes)
          << path << (found == after.end() ? " is gone" : " is not the link it was");
    }
    EXPECT_EQ(after.size(), before.size());
  }
}

const LinkLineCase kLinkLines[] = {
    {"a fresh installation's desktop link", kFresh, kDesktopLink},
    {"a fresh installation's Start menu link", kFresh, kMenu + u"Uninstall Vornex 2025.lnk"},
    {"a repair's desktop link", kRepair, kDesktopLink},
    {"a repair's Start menu link", kRepair, kMenu + u"Uninstall Vornex 2025.lnk"},
    {"a repair's settings link", kRepair, kMenu + u"Settings\\Reset Settings to Default.lnk"},
    {"a modification's desktop link", kModify, kDesktopLink},
    {"a modification's Start menu link", kModify, kMenu + u"Vornex 2025.lnk"},
    {"a modification's settings link", kModify, kMenu + u"Settings\\Export Settings.lnk"},
};
INSTANTIATE_TEST_SUITE_P(RepairLinks, ShortcutLineLost, ::testing::ValuesIn(kLinkLines), CaseName());

}  // namespace
