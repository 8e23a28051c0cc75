// A record the look at the records cannot read whole is one whose use is
// not known: the look refuses it, says why, and removes it. The setup
// key's path and the shell extension's class key, each longer than the
// look reads of a value or of another type than text; a shortcut of the
// product's Start-menu folder larger than the look reads of one, and one
// whose read fails as a disk's read fails. A class key without its value
// yet is none. Another account's file on the common desktop is never read.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config.h"
#include "job/registration.h"
#include "job/shelllink.h"
#include "job_machine.h"
#include "open_seams.h"
#include "support/case_name.h"
#include "win32process/serverlibraries.h"

namespace {

// While set, each read of a file whose host path ends with it fails with
// EIO, as a disk that cannot read the file makes it fail, or with
// g_failReadErrno where that is set.
std::atomic<const char*> g_failRead{nullptr};
std::atomic<int> g_failReadErrno{0};
// While set, each read of a file whose host path holds it is counted.
std::atomic<const char*> g_countReads{nullptr};
std::atomic<int> g_reads{0};

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(::dlsym(RTLD_NEXT, "read"));
  const char* failing = g_failRead.load();
  const char* counted = g_countReads.load();
  if (failing || counted) {
    char at[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), at, sizeof at);
    const std::string_view path(at, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (counted && path.find(counted) != std::string_view::npos) ++g_reads;
    if (failing && path.ends_with(failing)) {
      errno = g_failReadErrno ? g_failReadErrno.load() : EIO;
      return -1;
    }
  }
  return real(fd, buf, count);
}

namespace {

constexpr char16_t kShortcut[] =
    u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Vornex 2024.lnk";
const char kReadAdvice[] =
    "; Setup runs as an administrator, so it keeps a record only where it can tell what that record starts";
const char kAdvice[] =
    "; an administrator must close what is named above to other accounts, then install the product again";
const std::u16string kPastTheRead = u"C:\\Apps\\M" + std::u16string(1100, u'\\');

enum class Laid {
  kSetupPath,         // the setup key's path: `value`, of the type `type`
  kClassKey,          // Quillby.dll's class key: `value`, of the type `type`
  kLargeShortcut,     // a shortcut larger than the look reads of one
  kShortcutReadFails, // a shortcut whose read fails
};
struct UnreadCase {
  const char* name;
  Laid laid;
  std::u16string value;
  DWORD type;
  std::string said;  // the look's refusal
};
class ARecordTheLookCannotReadWhole : public JobMachine, public ::testing::WithParamInterface<UnreadCase> {
 protected:
  void TearDown() override {
    g_failRead = nullptr;
    JobMachine::TearDown();
  }
  // Whether the record the case laid out is still there.
  bool StillThere(Laid laid) const {
    switch (laid) {
      case Laid::kSetupPath: {
        const std::u16string path = MachineFixture::RegString(HKEY_LOCAL_MACHINE, SetupKeyPath().str(), u"path");
        return path != u"<no key>" && path != u"<no value>";
      }
      case Laid::kClassKey:
        return MachineFixture::RegString(HKEY_LOCAL_MACHINE,
                                         win32::medium::ServerKeyOf(win32::medium::kServerLibraries[0]), nullptr) !=
               u"<no key>";
      case Laid::kLargeShortcut:
      case Laid::kShortcutReadFails:
        break;
    }
    return std::filesystem::exists(std::filesystem::symlink_status(Host(kShortcut)));
  }
};

TEST_P(ARecordTheLookCannotReadWhole, IsRefusedAndRemoved) {
  const UnreadCase& c = GetParam();
  const std::filesystem::path shortcut = Host(kShortcut);
  std::filesystem::create_directories(shortcut.parent_path());
  ShellLinkData link;
  link.target = u"C:\\Apps\\M\\vnx.exe";
  link.linkFlags = kLinkHasLinkInfo;
  switch (c.laid) {
    case Laid::kSetupPath:
      SetString(HKEY_LOCAL_MACHINE, SetupKeyPath().str(), u"path", c.value, c.type);
      break;
    case Laid::kClassKey:
      SetString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(win32::medium::kServerLibraries[0]), nullptr, c.value,
                c.type);
      break;
    case Laid::kLargeShortcut:
      link.name = std::u16string(33000, u'x');
      link.linkFlags |= kLinkHasName;
      [[fallthrough]];
    case Laid::kShortcutReadFails: {
      const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
      machinetest::WriteHostFile(shortcut, std::string(bytes.begin(), bytes.end()));
      if (c.laid == Laid::kShortcutReadFails) g_failRead = "/Vornex 2025/Vornex 2024.lnk";
      break;
    }
  }
  ASSERT_TRUE(StillThere(c.laid));
  const Refusal<> looked = LookAtTheRecords();
  g_failRead = nullptr;
  EXPECT_EQ(looked.Why().ToUtf8(), c.said);
  EXPECT_FALSE(StillThere(c.laid));
}

// The refusal of the record `record`, which `why`, and its removal said
// as `removed`.
std::string Unread(const std::string& record, const std::string& why, const std::string& removed) {
  return record + " refused: " + why + kReadAdvice + "; removed, as they named it: " + removed + kAdvice;
}
const std::string kRegistration = "the registration of Quillby.dll and Sorvane.dll";
const std::string kShortcutSaid =
    "the shortcut C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Vornex 2024.lnk";
const UnreadCase kUnreadCases[] = {
    {"the setup key's path past the look's read", Laid::kSetupPath, kPastTheRead, REG_SZ,
     Unread("the setup key's path",
            "its path cannot be read whole: it is longer than the 2,048 bytes Setup reads of a value",
            "the setup key's path")},
    {"the setup key's path of another type than text", Laid::kSetupPath, u"C:\\Apps\\M", REG_EXPAND_SZ,
     Unread("the setup key's path", "its path cannot be read whole: it is no text value (REG_SZ)",
            "the setup key's path")},
    {"a class key's library past the look's read", Laid::kClassKey, kPastTheRead + u"\\Quillby.dll", REG_SZ,
     Unread(kRegistration,
            "the class key of Quillby.dll cannot be read whole: it is longer than the 2,048 bytes Setup reads of a "
            "value",
            kRegistration)},
    {"a class key's library of another type than text", Laid::kClassKey, u"%ProgramFiles%\\Halbrook\\Quillby.dll",
     REG_EXPAND_SZ,
     Unread(kRegistration, "the class key of Quillby.dll cannot be read whole: it is no text value (REG_SZ)",
            kRegistration)},
    {"a shortcut larger than the look reads of one", Laid::kLargeShortcut, {}, REG_SZ,
     Unread(kShortcutSaid,
            "it cannot be read whole: it is larger than the 65,536 bytes Setup reads of a shortcut", "1 shortcut")},
    {"a shortcut whose read fails", Laid::kShortcutReadFails, {}, REG_SZ,
     Unread(kShortcutSaid, "it cannot be read whole: a read of it failed", "1 shortcut")},
};
INSTANTIATE_TEST_SUITE_P(RecordsRead, ARecordTheLookCannotReadWhole, ::testing::ValuesIn(kUnreadCases), CaseName());

// ------------------------------------------------- a registry it cannot read

// The registry's hive, changed since the run last read it, cannot be read
// again for a want of the run's own (no memory for the read): the look
// judges nothing by the records it could not read, says that want first,
// and removes none of them.
class RegistryUnread : public JobMachine {};

TEST_F(RegistryUnread, ForAWantOfTheRunIsNoEmptyRegistry) {
  SetString(HKEY_LOCAL_MACHINE, SetupKeyPath().str(), u"path", u"C:\\Apps\\M\\");
  SetString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(win32::medium::kServerLibraries[0]), nullptr,
            u"C:\\Users\\Public\\Quillby.dll");
  // Read from its file at the next look, as after another process wrote it.
  win32::ReloadMachineProfile();
  win32::GetMachineInfo();
  g_failReadErrno = ENOMEM;
  g_failRead = "/registry/HKLM.hive";
  const Refusal<> looked = LookAtTheRecords();
  g_failRead = nullptr;
  g_failReadErrno = 0;
  ASSERT_TRUE(looked.Refused());
  EXPECT_TRUE(looked.Wanting());
  EXPECT_EQ(looked.Why().ToUtf8().rfind("the product's Add/Remove entries could not be looked at: the registry could "
                                        "not be read: Setup ran out of memory (Cannot allocate memory); Setup refuses "
                                        "and removes nothing for a look it could not take",
                                        0),
            0u)
      << looked.Why().ToUtf8();
  EXPECT_EQ(MachineFixture::RegString(HKEY_LOCAL_MACHINE, SetupKeyPath().str(), u"path"), u"C:\\Apps\\M\\");
  EXPECT_EQ(MachineFixture::RegString(HKEY_LOCAL_MACHINE,
                                      win32::medium::ServerKeyOf(win32::medium::kServerLibraries[0]), nullptr),
            u"C:\\Users\\Public\\Quillby.dll");
}

// The same want met by an uninstall's removal of the class keys, and by a
// roll-back putting them back: a key it cannot read is not known to be
// this product's or another's, so it stays, said as the want, and the
// uninstall goes no further.
TEST_F(RegistryUnread, ForAWantLeavesTheClassKeysAsTheyAre) {
  const win32::medium::ServerLibrary& library = win32::medium::kServerLibraries[0];
  const std::u16string own = (ShellExtensionFolder() + library.file).str();
  const std::string said = "the class key of Quillby.dll could not be looked at: the registry could not be read: "
                           "Setup ran out of memory (Cannot allocate memory)";
  const auto unreadable = [] {
    win32::ReloadMachineProfile();
    win32::GetMachineInfo();
    g_failReadErrno = ENOMEM;
    g_failRead = "/registry/HKLM.hive";
  };
  const auto readable = [] {
    g_failRead = nullptr;
    g_failReadErrno = 0;
  };

  SetString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library), nullptr, own);
  unreadable();
  const RegistrationKeysRemoval removal = RemoveRegistrationKeys();
  readable();
  EXPECT_TRUE(removal.removed.empty());
  EXPECT_TRUE(removal.failed.empty());
  EXPECT_EQ(removal.want.ToUtf8(), said);
  EXPECT_EQ(MachineFixture::RegString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library), nullptr), own);

  // Another product's key before this installation's registration wrote it.
  SetString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library), nullptr, u"C:\\Other\\Quillby.dll");
  NoteRegistrationKeyBefore(CString(library.file));
  SetString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library), nullptr, own);
  unreadable();
  const std::vector<CString> putBack = PutBackRegistrationKeys();
  readable();
  ASSERT_EQ(putBack.size(), 1u);
  EXPECT_EQ(putBack[0].ToUtf8(), said + "; it stays as it is");
  EXPECT_EQ(MachineFixture::RegString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library), nullptr), own);
}

// ------------------------------------------------- a class key's value

// A class key made without its value (another run's registration, which
// makes the key before it sets the value, as a library's own registration
// does) names nothing a shell loads: the look leaves it as it is and says
// nothing of it. A value that names nothing, the empty text, is refused
// and both keys removed.
struct ClassKeyValueCase {
  const char* name;
  const char16_t* value;  // Quillby.dll's InprocServer32 default value; none where null
  std::string said;       // the look's refusal
};
class AClassKeysValue : public JobMachine, public ::testing::WithParamInterface<ClassKeyValueCase> {};

TEST_P(AClassKeysValue, IsJudgedOnceItIsThere) {
  const ClassKeyValueCase& c = GetParam();
  const std::u16string server = win32::medium::ServerKeyOf(win32::medium::kServerLibraries[0]);
  if (c.value) {
    SetString(HKEY_LOCAL_MACHINE, server, nullptr, c.value);
  } else {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const Refusal<> looked = LookAtTheRecords();
  EXPECT_EQ(looked.Refused() ? looked.Why().ToUtf8() : std::string(), c.said);
  EXPECT_EQ(MachineFixture::RegString(HKEY_LOCAL_MACHINE, server, nullptr),
            c.said.empty() ? u"<no value>" : u"<no key>");
}

const ClassKeyValueCase kClassKeyValues[] = {
    {"without its value", nullptr, ""},
    {"of the empty text", u"",
     Unread(kRegistration, "the class key of Quillby.dll names , which cannot be read as a file", kRegistration)},
};
INSTANTIATE_TEST_SUITE_P(RecordsRead, AClassKeysValue, ::testing::ValuesIn(kClassKeyValues), CaseName());

// ------------------------------------------- another account's on the desktop

// The product is installed in C:\\Apps\\M, and the common desktop holds
// files of another account's, each a link to the product's program there.
// The look reads none: one at the product's own desktop shortcut's name is
// a record refused by its owner, and removed; one at a name of its own is
// none of the product's, and stays. What the look does there grows with
// the product's shortcuts, not with another account's files: it opens no
// more for 100 of them, and for those at the names of a shortcut of
// Setup's there in other cases, than for none.
class AnotherAccountsFile : public JobMachine {
 protected:
  void SetUp() override {
    JobMachine::SetUp();
    std::filesystem::create_directories(Host(u"C:\\Apps\\M"));
    WriteFile(u"C:\\Apps\\M\\vnx.exe", "the product's");
    SetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us",
              u"InstallLocation", u"C:\\Apps\\M", REG_SZ);
  }
  void TearDown() override {
    g_countReads = nullptr;
    g_countOpens = false;
    JobMachine::TearDown();
  }
  std::filesystem::path Desktop() const { return Host(u"C:\\Users\\Public\\Desktop"); }
  // A link to the product's program at `name` on the desktop, of the
  // host account `owner`.
  void LinkAt(const std::string& name, uid_t owner) const {
    ShellLinkData link;
    link.target = u"C:\\Apps\\M\\vnx.exe";
    link.linkFlags = kLinkHasLinkInfo;
    const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
    machinetest::WriteHostFile(Desktop() / name, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(::chown((Desktop() / name).c_str(), owner, owner), 0);
  }
  // The opens of a look that refuses nothing.
  int OpensOfALook() const {
    g_opens = 0;
    g_countOpens = true;
    const Refusal<> looked = LookAtTheRecords();
    g_countOpens = false;
    EXPECT_FALSE(looked.Refused()) << looked.Why().ToUtf8();
    return g_opens.load();
  }
};
constexpr uid_t kAnotherAccount = 4242;

TEST_F(AnotherAccountsFile, OnTheDesktopIsNeverRead) {
  for (const char* name : {"Vornex 2025.lnk", "Other.lnk"}) {
    LinkAt(name, kAnotherAccount);
    if (HasFatalFailure()) return;
  }
  g_reads = 0;
  g_countReads = "/Public/Desktop/";
  const Refusal<> looked = LookAtTheRecords();
  g_countReads = nullptr;
  EXPECT_EQ(g_reads.load(), 0);
  EXPECT_EQ(looked.Why().ToUtf8(),
            "the shortcut folder C:\\Users\\Public\\Desktop refused: C:\\Users\\Public\\Desktop\\Vornex 2025.lnk is not "
            "Setup's own account's file; Setup runs as an administrator, so it records and links to a folder only where "
            "its name still leads there and no other account can change that; removed, as they named it: 1 file of "
            "another account's" +
                std::string(kAdvice));
  EXPECT_FALSE(std::filesystem::exists(Desktop() / "Vornex 2025.lnk"));
  EXPECT_TRUE(std::filesystem::exists(Desktop() / "Other.lnk"));
}

TEST_F(AnotherAccountsFile, OnTheDesktopCostsTheLookNothing) {
  for (const char* name : {"Vornex 2025.lnk", "Tools.lnk"}) {
    LinkAt(name, 0);
    if (HasFatalFailure()) return;
  }
  const int alone = OpensOfALook();
  std::vector<std::string> theirs{"TOOLS.LNK", "tools.lnk", "Tools.LNK"};
  for (int i = 0; i < 100; ++i) theirs.push_back("u" + std::to_string(i) + ".lnk");
  for (const std::string& name : theirs) {
    LinkAt(name, kAnotherAccount);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(OpensOfALook(), alone);
  for (const std::string& name : {std::string("Vornex 2025.lnk"), std::string("Tools.lnk"), theirs.front()})
    EXPECT_TRUE(std::filesystem::exists(Desktop() / name)) << name;
}

}  // namespace
