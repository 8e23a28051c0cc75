// The life cycle of the product installed from a disc, whose files are
// read-only (as files copied from a disc keep that attribute), with the
// medium's Setup.exe as a real process: the wizard and the silent runs
// install, repair, modify, reinstall and uninstall it, and then another
// medium installs and uninstalls a second copy on the same machine. Every
// run does its work, and no copy the installer made of its own files
// keeps the read-only attribute.
#include <algorithm>

#include "sample_machine.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kDir = SampleMachine::kDefaultDir;
const std::u16string kOtherDir = u"C:\\Apps\\Second";
const std::u16string kShared = u"C:\\Program Files (x86)\\Common Files\\Halbrook\\";
const std::u16string kTemp = u"C:\\Users\\User\\AppData\\Local\\Temp\\";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const char kModify[] = "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";
const char kUninstallChoice[] = "page 116; click 3003; click 1";

class ReadOnlyMedium : public SampleMachine {
 protected:
  // A copy of the sample medium in `folder` whose files are all read-only;
  // returns its Setup.exe.
  std::string Disc(const fs::path& folder) const {
    fs::create_directories(folder.parent_path());
    fs::copy(SAMPLE_MEDIUM, folder, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    return (folder / "Setup.exe").string();
  }

  // How many times the uninstaller was started from the temporary folder,
  // waiting until it is `want` (it runs on after Setup.exe has ended).
  static std::size_t UninstallerStarts(std::size_t want) {
    std::size_t n = 0;
    for (int i = 0; i < 1000; ++i) {
      const auto lines = CommandLines();
      n = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), u"\"" + kTemp + u"Pellmor.exe\" /norestart"));
      if (n >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return n;
  }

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
  static std::vector<std::u16string> TempFiles() {
    return {kTemp + u"Pellmor.exe", kTemp + u"install.log", kTemp + u"Wrenfold.dll"};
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
  EXPECT_EQ(UninstallerStarts(1), 1u);
  ExpectWritable("after the wizard uninstall", TempFiles());
  ExpectDone("silent uninstall", RunProgram(disc, {"quiet=1", "Uninstall=1"}, ""));
  EXPECT_EQ(UninstallerStarts(2), 2u);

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
  EXPECT_EQ(UninstallerStarts(3), 3u);
  EXPECT_EQ(ReadFile(kTemp + u"install.log"), ReadFile(kOtherDir + u"\\install.log"));
}

}  // namespace
