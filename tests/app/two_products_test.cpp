// Two products installed at once on one machine, each silently: the sample
// medium's, and a copy with its own company, caption and single-instance
// lock (SampleMachine::ProductMedium). Both register the same two shell
// libraries, each from its own company's folder, so that each run's looks
// at the records read the class keys the other run writes. Neither fails
// the other: both complete, each with its own setup key and log, and each
// class key names the library of one of the two products, whichever
// registered it last.
#include <string>
#include <thread>
#include <vector>

#include "sample_machine.h"
#include "shell_run.h"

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
class TwoProducts : public SampleMachineCases<TwoProductsCase> {
 protected:
  static std::vector<std::string> Silent(const Product& p) {
    return {"quiet=1", "TARGETDIR=" + win32::Utf16ToUtf8(p.folder)};
  }
};

TEST_P(TwoProducts, InstalledAtOnceNeitherFailsTheOther) {
  const TwoProductsCase& c = GetParam();
  const std::u16string common = u"C:\\Program Files (x86)\\Common Files\\";
  const Product products[] = {
      {std::string(SAMPLE_MEDIUM) + "/Setup.exe", u"C:\\Apps\\A", u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup",
       common + u"Halbrook"},
      {ProductMedium("B"), u"C:\\Apps\\B", u"SOFTWARE\\CompanyB\\Vornex\\Vornex_Setup", common + u"CompanyB"}};
  RunResult runs[2];
  if (c.when == When::kAtOnce) {
    std::thread first([&] { runs[0] = RunProgram(products[0].setup, Silent(products[0]), ""); });
    runs[1] = RunProgram(products[1].setup, Silent(products[1]), "");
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
    std::string sample = "cd / && env -u VORNEX_PROGRAM -u VORNEX_COMMAND_LINE -u VORNEX_SHOW_WINDOW SETUPWIZ_ANSWERS= "
                         "timeout -k 5 120 " +
                         Quote(products[0].setup);
    for (const std::string& a : Silent(products[0])) sample += " " + Quote(a);
    const std::string run = "case \"$VORNEX_PROGRAM\" in *regsvr32.exe) if [ ! -e " + Quote(first.string()) +
                            " ]; then touch " + Quote(first.string()) + "; elif [ ! -e " + Quote(ran.string()) +
                            " ]; then touch " + Quote(ran.string()) + "; " + sample + " > " + Quote(output.string()) +
                            " 2>&1; echo $? > " + Quote(code.string()) + "; fi;; esac";
    runs[1] = RunSetupAfter(*this, "", Silent(products[1]),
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

}  // namespace
