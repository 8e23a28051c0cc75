// Two products on one machine: the sample medium's, and a copy with its own
// company, caption and single-instance lock (SampleMachine::ProductMedium).
// Both register the same two shell libraries, each from its own company's
// folder, so that each run's looks at the records read the class keys the
// other run writes. Installed at once, silently, neither fails the other:
// both complete, each with its own setup key and log, and each class key
// names the library of one of the two products, whichever registered it
// last. Removed, one takes only its own registration: the other's class
// keys still name its libraries, and a shell loads them from there.
#include <string>
#include <thread>
#include <vector>

#include "sample_machine.h"
#include "shell_run.h"
#include "support/wizard_scripts.h"

namespace fs = std::filesystem;

namespace {

struct Product {
  std::string setup;         // its Setup.exe
  std::u16string folder;     // the folder it is installed in
  std::u16string setupKey;   // its setup key, below HKEY_LOCAL_MACHINE
  std::u16string libraries;  // its company's folder, which it registers the libraries from
};

enum class When {
  kAtOnce,                   // both started at once
  kInTheOthersRegistration,  // the sample's whole run while the other's registration writes
};
struct TwoProductsCase {
  const char* name;
  When when;
};
std::vector<std::string> Silent(const std::u16string& folder) { return {"quiet=1", "TARGETDIR=" + win32::Utf16ToUtf8(folder)}; }

// A shell command that runs `setup` with `args` whole, from within another
// run (a step of its call seam), as a run of its own: its output in
// `output`, its exit code in `code`.
std::string WholeRunWithin(const std::string& setup, const std::vector<std::string>& args, const fs::path& output,
                           const fs::path& code) {
  std::string run = "cd / && env -u VORNEX_PROGRAM -u VORNEX_COMMAND_LINE -u VORNEX_SHOW_WINDOW -u SETUPWIZ_SCRIPT "
                    "SETUPWIZ_ANSWERS= timeout -k 5 120 " +
                    SampleMachine::Quote(setup);
  for (const std::string& a : args) run += " " + SampleMachine::Quote(a);
  return run + " > " + SampleMachine::Quote(output.string()) + " 2>&1; echo $? > " +
         SampleMachine::Quote(code.string());
}

using TwoProducts = SampleMachineCases<TwoProductsCase>;

TEST_P(TwoProducts, InstalledAtOnceNeitherFailsTheOther) {
  const TwoProductsCase& c = GetParam();
  const std::u16string common = u"C:\\Program Files (x86)\\Common Files\\";
  const Product products[] = {
      {std::string(SAMPLE_MEDIUM) + "/Setup.exe", u"C:\\Apps\\A", u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup",
       common + u"Halbrook"},
      {ProductMedium("B"), u"C:\\Apps\\B", u"SOFTWARE\\CompanyB\\Vornex\\Vornex_Setup", common + u"CompanyB"}};
  RunResult runs[2];
  if (c.when == When::kAtOnce) {
    std::thread first([&] { runs[0] = RunProgram(products[0].setup, Silent(products[0].folder), ""); });
    runs[1] = RunProgram(products[1].setup, Silent(products[1].folder), "");
    first.join();
  } else {
    // The other product's run, and in it each open of the HKLM hive's lock
    // by its registration helper (the call seam): at the second, the first
    // write of its registration is in the hive and the helper writes again
    // (the same key's value, or the second library's key), and the
    // sample's whole silent installation runs before it goes on, its looks
    // reading the keys as that first write left them.
    const fs::path first = Root() / "first-write", ran = Root() / "sample-ran", output = Root() / "sample.out",
                   code = Root() / "sample.code";
    const std::string run = "case \"$VORNEX_PROGRAM\" in *regsvr32.exe) if [ ! -e " + Quote(first.string()) +
                            " ]; then touch " + Quote(first.string()) + "; elif [ ! -e " + Quote(ran.string()) +
                            " ]; then touch " + Quote(ran.string()) + "; " +
                            WholeRunWithin(products[0].setup, Silent(products[0].folder), output, code) + "; fi;; esac";
    runs[1] = RunSetupAfter(*this, "", Silent(products[1].folder),
                            CallSeam({{"CALL", "open"},
                                      {"PATH", "registry/HKLM.lock$"},
                                      {"WHEN", "before"},
                                      {"RUN", run}}),
                            "", products[1].setup);
    ASSERT_TRUE(fs::exists(code)) << "the sample did not run in the other's registration: " << runs[1].output;
    runs[0] = {std::stoi(machinetest::ReadHostFile(code)), machinetest::ReadHostFile(output)};
  }
  for (int i = 0; i < 2; ++i) {
    const Product& p = products[i];
    EXPECT_EQ(runs[i].exitCode, 0) << p.setup << ": " << runs[i].output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, p.setupKey, u"path"), p.folder) << runs[i].output;
    EXPECT_TRUE(fs::exists(Host(p.folder + u"\\install.log"))) << runs[i].output;
  }
  const std::vector<std::u16string> registered = RegisteredServers();
  ASSERT_EQ(registered.size(), std::size(win32::medium::kServerLibraries));
  for (std::size_t k = 0; k < registered.size(); ++k) {
    const std::u16string file = std::u16string(u"\\") + win32::medium::kServerLibraries[k].file;
    EXPECT_TRUE(registered[k] == products[0].libraries + file || registered[k] == products[1].libraries + file)
        << win32::Utf16ToUtf8(registered[k]) << "\n" << runs[0].output << runs[1].output;
  }
}

const TwoProductsCase kTwoProducts[] = {
    {"started at once", When::kAtOnce},
    {"one whole in the others registration", When::kInTheOthersRegistration},
};
INSTANTIATE_TEST_SUITE_P(TwoProducts, TwoProducts, ::testing::ValuesIn(kTwoProducts), CaseName());

// ------------------------------------------------ one of the two removed

// Each product as the removal's cases use it: its medium, its caption (the
// title of its boxes), the folder the wizard installs it in, and its
// company's libraries, each made a file of its own on its medium, so that
// what a shell loads tells whose library it is.
struct Installed {
  std::string setup;
  std::string caption;
  std::u16string folder;
  std::u16string libraries;  // its company's folder
  std::vector<std::string> bytes;  // its Quillby.dll and Sorvane.dll, in the order of serverlibraries.h
};

enum class Removal {
  kWizardUninstall,  // the first's uninstall from its maintenance page
  kSilentUninstall,  // the first's silent uninstall
  kLastUninstalled,  // the second's silent uninstall: the keys are its own
  kRollBack,         // the second's fresh installation fails after its registrations, and is rolled back
  kFailedRegistration,  // the second's first registration fails: its roll-back has no key to put back
  kRegisteredMeanwhile,  // the second's fails after its registrations, the first installed whole while its box is up
};
struct RemovalCase {
  const char* name;
  bool sampleFirst;  // the sample's product is the first, the other company's the second
  Removal removal;
};

class OneOfTwo : public SampleMachine, public ::testing::WithParamInterface<RemovalCase> {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::u16string common = u"C:\\Program Files (x86)\\Common Files\\";
    const std::string payload = "/files/vnx_kernel.payload/";
    sample_ = {std::string(SAMPLE_MEDIUM) + "/Setup.exe", "Vornex 2025", u"C:\\Apps\\A", common + u"Halbrook", {}};
    other_ = {ProductMedium("B"), "Vornex B", u"C:\\Apps\\B", common + u"CompanyB", {}};
    // The folder both are installed in is there: each job makes only its
    // own folder in it.
    fs::create_directories(Host(u"C:\\Apps"));
    const fs::path otherMedium = fs::path(other_.setup).parent_path();
    for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries) {
      const std::string file = win32::Utf16ToUtf8(library.file);
      sample_.bytes.push_back(machinetest::ReadHostFile(std::string(SAMPLE_MEDIUM) + payload + file));
      other_.bytes.push_back("CompanyB's " + file + "\n");
      vxtest::WriteWholeFile(otherMedium.string() + payload + file, other_.bytes.back());
    }
  }
  static std::string Script(const Installed& p) {
    return "page 102; type 1023 " + win32::Utf16ToUtf8(p.folder) +
           "; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
  }
  void Install(const Installed& p) {
    const RunResult r = RunProgram(p.setup, {}, "", Script(p));
    ASSERT_EQ(r.exitCode, 0) << p.setup << ": " << r.output;
  }
  static std::vector<std::u16string> Paths(const Installed& p) {
    std::vector<std::u16string> out;
    for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries)
      out.push_back(p.libraries + u"\\" + library.file);
    return out;
  }
  // What the run of `run` says of the keys that name `other`'s libraries,
  // which it leaves.
  static std::string Left(const Installed& run, const Installed& other) {
    std::string said;
    for (std::size_t k = 0; k < std::size(win32::medium::kServerLibraries); ++k)
      said += (k == 0 ? "" : "; ") + std::string("the class key of ") +
              win32::Utf16ToUtf8(win32::medium::kServerLibraries[k].file) +
              " stays, as another product's registration: it names " + win32::Utf16ToUtf8(Paths(other)[k]) +
              ", not this product's library " + win32::Utf16ToUtf8(Paths(run)[k]);
    return said;
  }
  Installed sample_, other_;
};

TEST_P(OneOfTwo, TakesOnlyItsOwnClassKeys) {
  const RemovalCase& c = GetParam();
  const Installed& first = c.sampleFirst ? sample_ : other_;
  const Installed& second = c.sampleFirst ? other_ : sample_;
  if (c.removal != Removal::kRegisteredMeanwhile) Install(first);
  if (HasFatalFailure()) return;
  RunResult r;
  const Installed* kept = &second;  // whose libraries the keys name at the end; none where null
  std::string said;                 // what the removal says of the keys it left
  switch (c.removal) {
    case Removal::kWizardUninstall:
    case Removal::kSilentUninstall:
    case Removal::kLastUninstalled: {
      Install(second);
      if (HasFatalFailure()) return;
      ASSERT_EQ(RegisteredServers(), Paths(second));
      const Installed& removed = c.removal == Removal::kLastUninstalled ? second : first;
      r = c.removal == Removal::kWizardUninstall
              ? RunProgram(removed.setup, {}, "ok", vxtest::kUninstall)
              : RunProgram(removed.setup, {"quiet=1", "Uninstall=1", "TARGETDIR=" + win32::Utf16ToUtf8(removed.folder)}, "");
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_EQ(HandOvers(1).size(), 1u) << "no uninstaller started: " << r.output;
      if (c.removal == Removal::kLastUninstalled) kept = nullptr;
      else if (c.removal == Removal::kWizardUninstall) said = "setupwiz: box: " + removed.caption + " | " + Left(removed, second) + " | OK\n";
      else said = "setupwiz: " + Left(removed, second) + "\n";
      break;
    }
    case Removal::kRollBack:
    case Removal::kFailedRegistration:
      win32::medium::SetBehaviour(c.removal == Removal::kRollBack ? u"vnx.exe" : u"regsvr32.exe", "exit 1");
      r = RunProgram(second.setup, {}, "", Script(second));
      kept = &first;
      break;
    case Removal::kRegisteredMeanwhile: {
      // The second's job fails after its registrations (a system library
      // its Setup.ini lists is missing); as its box comes up, the first
      // product is installed whole, its registration the keys' last.
      const fs::path ini = fs::path(second.setup).parent_path() / "Setup.ini";
      ASSERT_NE(second.setup, sample_.setup) << "the build's own medium is every case's: it is never changed";
      std::string text = machinetest::ReadHostFile(ini);
      Replace(text, "IncludeList=", "IncludeList=missing.dll");
      vxtest::WriteWholeFile(ini, text);
      const fs::path output = Root() / "first.out", code = Root() / "first.code";
      r = RunSetupAfter(*this, "", {},
                        "SETUPWIZ_SCRIPT=" + Quote(Script(second)) + " " +
                            CallSeam({{"CALL", "write"},
                                      {"PATH", "pipe:"},
                                      {"DATA", "box: " + second.caption + " | The System Lost Files missing.dll"},
                                      {"WHEN", "before"},
                                      {"RUN", WholeRunWithin(first.setup, Silent(first.folder), output, code)},
                                      {"ONCE", (Root() / "seam-once").string()}}),
                        "", second.setup);
      ASSERT_TRUE(fs::exists(code)) << "the first was not installed in the second's box: " << r.output;
      EXPECT_EQ(machinetest::ReadHostFile(code), "0\n") << machinetest::ReadHostFile(output);
      kept = &first;
      said = Left(second, first);
      break;
    }
  }
  if (kept == &first) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::vector<std::u16string> handed = HandOvers(1, u"/quiet /norestart");
    ASSERT_EQ(handed.size(), 1u) << "no roll-back started: " << r.output;
    const std::string log = ReadFile(handed[0] + u"install.log");
    if (said.empty()) {
      EXPECT_EQ(log.find("class key"), std::string::npos) << log;
      EXPECT_FALSE(Has(r.output, "class key")) << r.output;
    } else {
      EXPECT_TRUE(Has(log, "\r\nLeft: " + said.substr(0, said.find("; ")) + "\r\n")) << log;
      EXPECT_TRUE(Has(r.output, "| The installation was rolled back, but " + said + " | OK\n")) << r.output;
    }
  } else if (said.empty()) {
    EXPECT_FALSE(Has(r.output, "class key")) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, said)) << r.output;
  }
  const std::vector<std::u16string> none(std::size(win32::medium::kServerLibraries));
  EXPECT_EQ(RegisteredServers(), kept ? Paths(*kept) : none) << r.output;
  EXPECT_EQ(LoadedFromClassKeys(), kept ? kept->bytes : std::vector<std::string>(none.size())) << r.output;
}

const RemovalCase kRemovals[] = {
    {"the first uninstalled by the wizard", true, Removal::kWizardUninstall},
    {"the first uninstalled by the wizard, the other companys first", false, Removal::kWizardUninstall},
    {"the first uninstalled silently", true, Removal::kSilentUninstall},
    {"the first uninstalled silently, the other companys first", false, Removal::kSilentUninstall},
    {"the last uninstalled takes its own keys", true, Removal::kLastUninstalled},
    {"the second rolled back", true, Removal::kRollBack},
    {"the second rolled back, the other companys first", false, Removal::kRollBack},
    {"the second rolled back after its registration failed", true, Removal::kFailedRegistration},
    {"the second rolled back after the first registered meanwhile", true, Removal::kRegisteredMeanwhile},
};
INSTANTIATE_TEST_SUITE_P(TwoProducts, OneOfTwo, ::testing::ValuesIn(kRemovals), CaseName());

}  // namespace
