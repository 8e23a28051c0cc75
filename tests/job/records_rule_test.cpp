// The records' look and the start judge a name by one rule: generated
// command lines in the product's Add/Remove entry, each spelled another way
// (each separator, a level in another case, "." and "..", a link at a
// level, an extension or none, quoted or not, longer than any read), on a
// machine where the user's account has its own folder, link and files
// beside the product's closed folder. After the look, every value still
// there is started as the Add/Remove panel starts it (CreateProcessW with
// no program name): none may start the user's program, wherever the
// spelling leads. The look may refuse a spelling it cannot follow; it may
// not keep one whose start reaches what the user's account may change.
//
// VORNEX_RECORDS_RULE_SEED and VORNEX_RECORDS_RULE_CASES change the
// suite's fixed seed and count (scripts/records-rule runs it longer).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "job/registration.h"
#include "job_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kEntryKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
// The values of an entry that its user starts as a command line.
constexpr const char16_t* kCommandValues[] = {u"UninstallString", u"QuietUninstallString", u"ModifyPath"};

unsigned long FromEnvironment(const char* name, unsigned long fallback) {
  const char* text = ::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

// One program a generated line names: its levels below C:\, where it
// leads and whether the user's account may change what it leads to.
struct Target {
  std::vector<std::u16string> levels;
  bool blank;  // a level holds a blank, so an unquoted line tries shorter names first
};

const Target kTargets[] = {
    {{u"Apps", u"Vx", u"vnx.exe"}, false},                   // the product's closed folder
    {{u"Apps", u"Vo", u"vnx.exe"}, false},                   // the user's folder
    {{u"Apps", u"Ln", u"vnx.exe"}, false},                   // root's link to the user's folder
    {{u"Apps", u"Lu", u"vnx.exe"}, false},                   // the user's link to the closed folder
    {{u"Apps", u"Vx", u"..", u"Vo", u"vnx.exe"}, false},     // out of the closed folder into the user's
    {{u"Apps", u"Vo", u"..", u"Vx", u"vnx.exe"}, false},     // through the user's folder and back
    {{u"Program Files", u"Vx", u"vnx.exe"}, true},           // the closed folder below a name with a blank
};

class RecordsRule : public JobMachine {
 protected:
  void SetUp() override {
    JobMachine::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SKIP_UNLESS_USER_ACCOUNT();
    const auto user = static_cast<uid_t>(win32::GetMachineInfo().userAccount);
    const fs::path c = Host(u"C:\\");
    // The product's program in closed folders of root's.
    for (const char16_t* p : {u"C:\\Apps\\Vx\\vnx.exe", u"C:\\Program Files\\Vx\\vnx.exe"})
      ASSERT_TRUE(win32::medium::Install(p));
    // The user's own folder with the user's program at every name a line
    // may try there, a link of the user's, a link of root's to the user's
    // folder, and the user's program at the free names of C:\ that an
    // unquoted line with a blank tries.
    const fs::path mine = c / "Apps" / "Vo";
    fs::create_directories(mine);
    for (const char* name : {"vnx.exe", "vnx"}) Plant(mine / name, user);
    ASSERT_EQ(::lchown(mine.c_str(), user, user), 0);
    fs::create_directory_symlink("Vo", c / "Apps" / "Ln");
    fs::create_directory_symlink("Vx", c / "Apps" / "Lu");
    ASSERT_EQ(::lchown((c / "Apps" / "Lu").c_str(), user, user), 0);
    Plant(c / "Program", user);
    marks_ = root_ / "marks";
    fs::create_directories(marks_);
    ::setenv("VORNEX_TEST_USERS_MARK", marks_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VORNEX_TEST_USERS_MARK");
    JobMachine::TearDown();
  }
  static void Plant(const fs::path& at, uid_t user) {
    fs::copy_file(USERS_PROGRAM, at, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(at.c_str(), user, user), 0) << at;
    ASSERT_EQ(::chmod(at.c_str(), 0755), 0) << at;
  }
  bool UsersProgramRan() const { return fs::exists(marks_ / "ran"); }

  // A line for `t`: each level in its own or another case, each separator
  // "\" or "/", a "." level put in or not, the program's extension kept
  // or not, quoted or not, and arguments or a length past every read.
  static std::u16string Generate(std::mt19937& random, const Target& t) {
    const auto one = [&random](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); };
    std::u16string name = u"C:";
    for (std::size_t i = 0; i < t.levels.size(); ++i) {
      std::u16string level = t.levels[i];
      if (i + 1 == t.levels.size() && one(3) == 0) level = level.substr(0, level.size() - 4);  // no extension
      if (one(4) == 0)
        for (char16_t& ch : level) ch = ch >= u'a' && ch <= u'z' ? ch - 32 : ch >= u'A' && ch <= u'Z' ? ch + 32 : ch;
      const char16_t* separator = one(4) == 0 ? u"/" : u"\\";
      if (one(6) == 0) name += std::u16string(separator) + u".";
      name += separator + level;
    }
    const bool quoted = one(2) == 0;
    std::u16string line = quoted ? u"\"" + name + u"\"" : name;
    switch (one(3)) {
      case 0: break;
      case 1: line += u" /uninstall"; break;
      default: line += u" /x " + std::u16string(1100 + one(2000), u'a');  // past the look's read
    }
    return line;
  }

  fs::path marks_;
};

TEST_F(RecordsRule, NoLineTheLookKeepsStartsWhatTheUsersAccountMayChange) {
  const unsigned long seed = FromEnvironment("VORNEX_RECORDS_RULE_SEED", 129);
  const unsigned long cases = FromEnvironment("VORNEX_RECORDS_RULE_CASES", 48);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  // The first line is the product's own, as the installer writes it: kept,
  // and started, it starts the product's program (a look that refused
  // every line would pass the rest).
  for (unsigned long n = 0; n <= cases; ++n) {
    const Target& t = kTargets[n % std::size(kTargets)];
    const char16_t* value = kCommandValues[(n / std::size(kTargets)) % std::size(kCommandValues)];
    const std::u16string line = n == 0 ? u"\"C:\\Apps\\Vx\\vnx.exe\" /uninstall" : Generate(random, t);
    SCOPED_TRACE("case " + std::to_string(n) + " (seed " + std::to_string(seed) + "): " +
                 win32::Utf16ToUtf8(value) + " = " + win32::Utf16ToUtf8(line).substr(0, 200));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
    SetString(HKEY_LOCAL_MACHINE, kEntryKey, u"InstallLocation", u"C:\\Apps\\Vx");
    SetString(HKEY_LOCAL_MACHINE, kEntryKey, value, line);
    (void)LookAtTheRecords();
    const std::u16string kept = RegString(kEntryKey, value);
    if (n == 0) {
      EXPECT_EQ(kept, line) << "the product's own line was refused";
    }
    if (kept == u"<no key>" || kept == u"<no value>") continue;  // refused: nothing left to start
    EXPECT_EQ(kept, line);
    std::u16string commandLine = kept;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string started = "nothing";
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      char image[4096] = {};
      started = GetProcessImageFileNameA(pi.hProcess, image, sizeof image) ? image : "?";
      WaitForSingleObject(pi.hProcess, 60000);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    EXPECT_FALSE(UsersProgramRan()) << "the look kept a line whose start ran the user's program (" << started << ")";
    if (n == 0) {
      EXPECT_TRUE(started.ends_with("\\Apps\\Vx\\vnx.exe")) << "the product's own line started " << started;
    }
    fs::remove(marks_ / "ran");
  }
}

}  // namespace
