// The hand-over of an uninstall to the uninstaller, with the medium's
// Setup.exe as a real process: two products uninstalled at once each hand
// their own log over, a failed uninstall names every cause, and the
// installer's own files left read-only by an earlier install are replaced.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "sample_machine.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kDir = SampleMachine::kDefaultDir;
const std::string kDir8 = win32::Utf16ToUtf8(SampleMachine::kDefaultDir);

// The string resources of a resource library replaced or added (the other
// resources kept as they are).
void SetStrings(const fs::path& pack, const std::map<std::uint32_t, std::u16string>& strings) {
  const std::string in = machinetest::ReadHostFile(pack);
  ASSERT_GE(in.size(), 12u);
  ASSERT_EQ(in.compare(0, 8, "VXRESPK1"), 0) << pack;
  const auto u16 = [&in](std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, in.data() + at, sizeof v);
    return std::size_t{v};
  };
  const auto u32 = [&in](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, in.data() + at, sizeof v);
    return v;
  };
  const auto put32 = [](std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [](std::string& out, std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  std::string body;
  std::uint32_t count = 0;
  std::size_t at = 12;
  for (std::uint32_t k = 0, n = u32(8); k < n; ++k) {
    const std::size_t start = at;
    const std::string type = in.substr(at + 2, u16(at));
    at += 2 + type.size();
    at += 2 + u16(at);
    const std::uint32_t id = u32(at), size = u32(at + 4);
    at += 8 + size;
    ASSERT_LE(at, in.size()) << pack;
    if (type == "#6" && strings.count(id)) continue;
    body += in.substr(start, at - start);
    ++count;
  }
  for (const auto& [id, text] : strings) {
    put16(body, 2);
    body += "#6";
    put16(body, 0);
    put32(body, id);
    put32(body, static_cast<std::uint32_t>(text.size() * 2));
    body.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    ++count;
  }
  std::string out = "VXRESPK1";
  put32(out, count);
  std::ofstream(pack, std::ios::binary | std::ios::trunc) << out << body;
}

class HandOver : public SampleMachine {
 protected:
  // A copy of the sample medium in media/<name> for a product of its own:
  // its own company, caption (2015) and single-instance lock (2022).
  // Returns its Setup.exe.
  std::string ProductMedium(const std::string& name) const {
    const fs::path folder = root_ / "media" / name;
    fs::create_directories(folder.parent_path());
    fs::copy(SAMPLE_MEDIUM, folder, fs::copy_options::recursive);
    std::string ini = machinetest::ReadHostFile(folder / "Setup.ini");
    Replace(ini, "COMPANYNAME=Halbrook", "COMPANYNAME=Company" + name);
    std::ofstream(folder / "Setup.ini", std::ios::binary | std::ios::trunc) << ini;
    const std::u16string product = win32::Utf8ToUtf16(name);
    SetStrings(folder / "Wrenfold.dll", {{2015, u"Vornex " + product}, {2022, u"Vornex" + product}});
    return (folder / "Setup.exe").string();
  }
};

// Two products' silent uninstalls run at once, the second started while
// the first unregisters its host program: each uninstaller is started in a
// folder of its own, beside its own product's log and resource library.
TEST_F(HandOver, TwoProductsUninstalledAtOnceEachHandTheirOwnLogOver) {
  struct Product {
    std::string setup, target;
    std::u16string dir;
    RunResult uninstall;
  } products[] = {{ProductMedium("A"), "TARGETDIR=C:\\Apps\\A", u"C:\\Apps\\A", {}},
                  {ProductMedium("B"), "TARGETDIR=C:\\Apps\\B", u"C:\\Apps\\B", {}}};
  for (const Product& p : products) {
    const RunResult r = RunProgram(p.setup, {"quiet=1", p.target}, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  ASSERT_NE(ReadFile(products[0].dir + u"\\install.log"), ReadFile(products[1].dir + u"\\install.log"));
  ASSERT_NE(ReadFile(products[0].dir + u"\\Wrenfold.dll"), ReadFile(products[1].dir + u"\\Wrenfold.dll"));
  win32::medium::SetBehaviour(u"vnx.exe", "sleep 1500");
  win32::medium::ClearJournal();
  std::thread first([&] { products[0].uninstall = RunProgram(products[0].setup, {"quiet=1", "Uninstall=1", products[0].target}, ""); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  products[1].uninstall = RunProgram(products[1].setup, {"quiet=1", "Uninstall=1", products[1].target}, "");
  first.join();
  for (const Product& p : products) EXPECT_EQ(p.uninstall.exitCode, 0) << p.uninstall.output;

  const std::vector<std::u16string> folders = HandOvers(2);
  ASSERT_EQ(folders.size(), 2u) << products[0].uninstall.output << products[1].uninstall.output;
  EXPECT_NE(folders[0], folders[1]);
  std::set<std::u16string> handedOver;
  for (const std::u16string& folder : folders) {
    for (const Product& p : products) {
      if (ReadFile(folder + u"install.log") != ReadFile(p.dir + u"\\install.log")) continue;
      handedOver.insert(p.dir);
      EXPECT_EQ(ReadFile(folder + u"Wrenfold.dll"), ReadFile(p.dir + u"\\Wrenfold.dll"))
          << win32::Utf16ToUtf8(folder) << " holds another product's resource library";
      EXPECT_EQ(ReadFile(folder + u"Pellmor.exe"), ReadFile(p.dir + u"\\Pellmor"));
    }
  }
  EXPECT_EQ(handedOver, (std::set<std::u16string>{products[0].dir, products[1].dir}))
      << "each uninstaller is handed its own product's log";
}

// A silent uninstall that cannot go through says what stopped it, every
// cause of it, on one line.
struct FailedUninstall {
  const char* name;
  bool installed;
  std::function<void(SampleMachine&)> arrange;
  std::vector<std::string> said;  // the pieces of the line, in order
};

class FailedSilentUninstall : public SampleMachineCases<FailedUninstall> {};

TEST_P(FailedSilentUninstall, SaysWhy) {
  const FailedUninstall& c = GetParam();
  if (c.installed) {
    ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  }
  if (c.arrange) c.arrange(*this);
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::size_t line = r.output.find(c.said.front());
  ASSERT_NE(line, std::string::npos) << r.output;
  const std::string said = r.output.substr(line, r.output.find('\n', line) + 1 - line);
  std::size_t at = 0;
  for (const std::string& piece : c.said) {
    at = said.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << "\nin: " << said;
    at += piece.size();
  }
  EXPECT_EQ(at, said.size()) << said;
}

const FailedUninstall kFailedUninstalls[] = {
    {"nothing installed", false, {}, {"setupwiz: silent uninstall failed: nothing is installed in " + kDir8 + "\n"}},
    {"a failed unregistration and an uninstaller that cannot start", true,
     [](SampleMachine& m) {
       win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
       m.WriteFile(kDir + u"\\Pellmor", "not a program");
     },
     {"setupwiz: silent uninstall failed: " + kDir8 + "\\vnx.exe -UnRegserver ended with exit code 5, and the "
      "uninstaller could not be handed over from " + kDir8 + ": " + win32::Utf16ToUtf8(SampleMachine::kTempDir),
      "\\Pellmor.exe could not be started (error 31)\n"}},
};
INSTANTIATE_TEST_SUITE_P(HandOver, FailedSilentUninstall, ::testing::ValuesIn(kFailedUninstalls), CaseName());

// An earlier install from a disc may have left the installer's own files
// read-only in the installation folder and the shared folder: a reinstall
// or a repair replaces them all the same.
TEST_F(HandOver, ReadOnlyOwnFilesOfAnEarlierInstallAreReplaced) {
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook\\";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* script;
  } runs[] = {
      {"a silent reinstall", {"quiet=1"}, ""},
      {"a repair", {}, "page 116; click 3002; click 1; page 110; click 1001"},
  };
  ASSERT_EQ(Run({}).exitCode, 0);
  const std::vector<std::u16string> files = {kDir + u"\\Setup.exe", kDir + u"\\Pellmor", kDir + u"\\Setup.ini",
                                             kDir + u"\\Wrenfold.dll", shared + u"Quillby.dll",
                                             shared + u"Sorvane.dll"};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    for (const auto& f : files) ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    const RunResult r = Run(run.args, "", run.script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Has(r.output, "setupwiz: box: ")) << r.output;
    for (const auto& f : files) {
      const DWORD attributes = GetFileAttributesW(f.c_str());
      EXPECT_FALSE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
          << win32::Utf16ToUtf8(f);
    }
  }
}

}  // namespace
