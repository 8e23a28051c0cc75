// Links where the machine's calls write: an attribute change, a copy or a
// move onto a link acts on the link itself, as on Windows, never on the
// file it points at; a file opened for writing at a link's name is
// refused, and one made new fails at any entry of its name; a hard link is
// neither written in place nor has its attributes changed; a temporary
// file is made new whatever entry of its name is there; and a link in the
// middle of a path is followed, as a junction is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/known_draws.h"
#include "support/outside_file.h"
#include "support/temp_machine.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/wholefile.h"

namespace fs = std::filesystem;

namespace {

using machinetest::KnownDraws;
using machinetest::kKnownDigits;
using machinetest::NoDraws;
using machinetest::OutsideFile;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

fs::file_type EntryType(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

TEST(Links, HaveAttributesOfTheirOwn) {
  TempMachine m;
  const OutsideFile outside;
  fs::create_directories(m.host("C/Work"));
  fs::create_symlink(outside.path(), m.host("C/Work/to-file"));
  fs::create_directory_symlink(outside.folder(), m.host("C/Work/to-folder"));
  fs::create_symlink(m.host("C/Work/nothing"), m.host("C/Work/to-nothing"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\to-file"), FILE_ATTRIBUTE_ARCHIVE) << "not the file's read-only";
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\to-folder"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\to-nothing"), FILE_ATTRIBUTE_ARCHIVE) << "a link to nothing is there";
}

struct LinkCase {
  const char* name;
  std::function<BOOL()> call;  // on C:\Work\link, a link to the outside file
  fs::file_type after;         // what the link's entry is then
};

// Each call on a link to a read-only file outside the root: it succeeds on
// the link, and the outside file keeps its bytes and its mode.
TEST(Links, AreChangedAndReplacedThemselves) {
  const LinkCase cases[] = {
      {"SetFileAttributesW taking read-only off",
       [] { return SetFileAttributesW(u"C:\\Work\\link", FILE_ATTRIBUTE_NORMAL); }, fs::file_type::symlink},
      {"CopyFileW over it", [] { return CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\link", FALSE); },
       fs::file_type::regular},
      {"MoveFileExW over it",
       [] { return MoveFileExW(u"C:\\Work\\new.dll", u"C:\\Work\\link", MOVEFILE_REPLACE_EXISTING); },
       fs::file_type::regular},
  };
  for (const LinkCase& c : cases) {
    TempMachine m;
    const OutsideFile outside;
    m.WriteFile("C/Work/new.dll", "new");
    fs::create_symlink(outside.path(), m.host("C/Work/link"));
    EXPECT_TRUE(c.call()) << c.name << ": error " << GetLastError();
    EXPECT_EQ(outside.Changes(), "") << c.name;
    EXPECT_EQ(EntryType(m.host("C/Work/link")), c.after) << c.name;
    if (c.after == fs::file_type::regular) {
      EXPECT_EQ(m.ReadFile("C/Work/link"), "new") << c.name;
    }
  }
  // Without MOVEFILE_REPLACE_EXISTING a link is an entry that is there.
  TempMachine m;
  m.WriteFile("C/Work/new.dll", "new");
  fs::create_symlink(m.host("C/Work/nothing"), m.host("C/Work/link"));
  EXPECT_FALSE(MoveFileExW(u"C:\\Work\\new.dll", u"C:\\Work\\link", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

struct RefusedCase {
  const char* name;
  std::function<BOOL()> call;  // on C:\Work\link
  DWORD error;
};

// The opens of C:\Work\link for writing, each writing at the file's end
// when it opens; every one is refused with access denied.
std::vector<RefusedCase> OpensForWriting() {
  const auto open = [](UINT flags) {
    return [flags] {
      CFile file;
      if (!file.Open(u"C:\\Work\\link", flags)) return FALSE;
      file.SeekToEnd();
      file.Write("written", 7);
      return TRUE;
    };
  };
  return {
      {"CFile::Open for writing", open(CFile::modeWrite), ERROR_ACCESS_DENIED},
      {"CFile::Open made or emptied", open(CFile::modeCreate | CFile::modeWrite), ERROR_ACCESS_DENIED},
      {"CFile::Open to append, as a log is",
       open(CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite), ERROR_ACCESS_DENIED},
  };
}

// A link to the outside file, or to a name outside the root where nothing
// is: a call that would write through it fails, and writes and makes
// nothing there; the link stays.
TEST(Links, AreNeverOpenedForWritingNorCopiedIntoAsAFolder) {
  std::vector<RefusedCase> cases = OpensForWriting();
  cases.push_back({"CFile::OpenNew",
                   [] {
                     CFile file;
                     return file.OpenNew(u"C:\\Work\\link");
                   },
                   ERROR_FILE_EXISTS});
  cases.push_back({"CopyFileW that fails if the file exists",
                   [] { return CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\link", TRUE); }, ERROR_FILE_EXISTS});
  for (const bool toNothing : {false, true}) {
    for (const RefusedCase& c : cases) {
      TempMachine m;
      const OutsideFile outside;
      m.WriteFile("C/Work/new.dll", "new");
      const fs::path nothing = outside.folder() / "nothing";
      fs::create_symlink(toNothing ? nothing : outside.path(), m.host("C/Work/link"));
      SetLastError(0);
      EXPECT_FALSE(c.call()) << c.name;
      EXPECT_EQ(GetLastError(), c.error) << c.name;
      EXPECT_EQ(outside.Changes(), "") << c.name;
      EXPECT_EQ(EntryType(nothing), fs::file_type::not_found) << c.name;
      EXPECT_EQ(EntryType(m.host("C/Work/link")), fs::file_type::symlink) << c.name;
    }
  }
  // A link to a folder is refused as the folder would be.
  TempMachine m;
  const OutsideFile outside;
  m.WriteFile("C/Work/new.dll", "new");
  fs::create_directory_symlink(outside.folder(), m.host("C/Work/link"));
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\link", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(EntryType(outside.folder() / "new.dll"), fs::file_type::not_found);
}

// A hard link to the outside file (a name of the user's given to a file
// the user did not make): a call that would write it in place or change
// its attributes is refused, as at a symbolic link, and the outside file
// keeps its bytes and its mode.
TEST(HardLinks, AreNeverWrittenInPlaceNorHaveTheirAttributesChanged) {
  std::vector<RefusedCase> cases = OpensForWriting();
  cases.push_back({"SetFileAttributesW taking read-only off",
                   [] { return SetFileAttributesW(u"C:\\Work\\link", FILE_ATTRIBUTE_NORMAL); }, ERROR_ACCESS_DENIED});
  for (const RefusedCase& c : cases) {
    TempMachine m;
    const OutsideFile outside;
    fs::create_directories(m.host("C/Work"));
    fs::create_hard_link(outside.path(), m.host("C/Work/link"));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_EQ(outside.Changes(), "") << c.name;
    EXPECT_TRUE(fs::equivalent(m.host("C/Work/link"), outside.path())) << c.name << ": the link is gone";
  }
}

// The C run time's fopen, to write (made or emptied, to append, to update,
// made new only): refused at a symbolic link and at a hard link as
// CFile::Open is, with EACCES, and "x" at any entry there with EEXIST, as
// the C library has it; a file of the machine's is written, and "x" at it
// fails without emptying it.
TEST(Links, AndHardLinksAreNeverWrittenThroughTheCRunTime) {
  const struct {
    const char* mode;
    int error;  // at a link
  } modes[] = {{"wb", EACCES}, {"ab", EACCES}, {"r+b", EACCES}, {"wxb", EEXIST}};
  for (const auto& [mode, error] : modes) {
    for (const bool hard : {false, true}) {
      TempMachine m;
      const OutsideFile outside;
      fs::create_directories(m.host("C/Work"));
      if (hard) fs::create_hard_link(outside.path(), m.host("C/Work/link"));
      else fs::create_symlink(outside.path(), m.host("C/Work/link"));
      const std::string what = std::string(mode) + (hard ? " at a hard link" : " at a link");
      errno = 0;
      FILE* f = CrtFOpen("C:\\Work\\link", mode);
      EXPECT_EQ(f, nullptr) << what;
      if (f) {
        std::fputs("written", f);
        std::fclose(f);
      }
      EXPECT_EQ(errno, error) << what;
      EXPECT_EQ(outside.Changes(), "") << what;
    }
  }
  TempMachine m;
  m.WriteFile("C/Work/own.txt", "old");
  FILE* f = CrtFOpen("C:\\Work\\own.txt", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs(" and new", f);
  std::fclose(f);
  EXPECT_EQ(m.ReadFile("C/Work/own.txt"), "old and new");
  errno = 0;
  EXPECT_EQ(CrtFOpen("C:\\Work\\own.txt", "wx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(m.ReadFile("C/Work/own.txt"), "old and new");
  f = CrtFOpen("C:\\Work\\new.txt", "wx");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(m.ReadFile("C/Work/new.txt"), "new");
}

// A file made new by CFile::OpenNew where nothing is: written, and the
// file's own.
TEST(Links, OpenNewMakesAFileWhereNothingIs) {
  TempMachine m;
  fs::create_directories(m.host("C/Work"));
  CFile file;
  ASSERT_TRUE(file.OpenNew(u"C:\\Work\\new.lnk"));
  file.Write("made", 4);
  file.Close();
  EXPECT_EQ(m.ReadFile("C/Work/new.lnk"), "made");
  EXPECT_FALSE(file.OpenNew(u"C:\\Work\\new.lnk")) << "now there";
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(m.ReadFile("C/Work/new.lnk"), "made");
}

struct PlantedCase {
  const char* name;
  std::function<bool()> write;  // a write replacing C:\Work\target whole
  const char* written;          // what the target holds then
};

// A link put at the name a temporary file for a target is first given
// (someone who foresaw the draw) is neither written through nor removed:
// another name is drawn, and the temporary is a new file of its own.
TEST(Links, PlantedAtATemporarysNameAreNotWrittenThrough) {
  const PlantedCase cases[] = {
      {"a copy over a file", [] { return CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\target", FALSE) != FALSE; },
       "new"},
      {"an INI file's write",
       [] { return WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\Work\\target") != FALSE; }, "[S]\r\nk=v\r\n"},
      {"a file written whole by the machine",
       [] { return win32::WriteMachineFile(win32::GetMachineRoot() / "C/Work/target", "whole"); }, "whole"},
      {"a CFile temporary, renamed over the file",
       [] {
         CFile file;
         if (!file.OpenTemporaryFor(u"C:\\Work\\target")) return false;
         file.Write("made", 4);
         file.Close();
         return MoveFileExW(file.GetFilePath(), u"C:\\Work\\target", MOVEFILE_REPLACE_EXISTING) != FALSE;
       },
       "made"},
      {"a file written whole through its folder's descriptor",
       [] {
         const int dir = ::open((win32::GetMachineRoot() / "C/Work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         const bool written = dir >= 0 && win32::WriteFileWholeIn(dir, "target", "held", win32::FileKind::kData);
         if (dir >= 0) ::close(dir);
         return written;
       },
       "held"},
  };
  for (const PlantedCase& c : cases) {
    TempMachine m;
    const OutsideFile outside;
    m.WriteFile("C/Work/new.dll", "new");
    m.WriteFile("C/Work/target", "");
    const std::string planted = std::string("target.tmp~") + kKnownDigits;
    fs::create_symlink(outside.path(), m.host("C/Work/" + planted));
    {
      const KnownDraws known(1);
      EXPECT_TRUE(c.write()) << c.name;
    }
    EXPECT_EQ(outside.Changes(), "") << c.name;
    EXPECT_EQ(m.ReadFile("C/Work/target"), c.written) << c.name;
    EXPECT_EQ(EntryType(m.host("C/Work/" + planted)), fs::file_type::symlink) << c.name;
    EXPECT_EQ(Names(m.host("C/Work")), (std::vector<std::string>{"new.dll", "target", planted})) << c.name;
  }
}

// The same for a folder made whole by its Windows name: an entry at the
// name first drawn for its temporary neither stops the making nor is
// removed.
TEST(Links, PlantedAtAFoldersTemporaryNameStopNothing) {
  TempMachine m;
  const OutsideFile outside;
  fs::create_directories(m.host("C/Work"));
  const std::string planted = std::string("Made.tmp~") + kKnownDigits;
  fs::create_directory_symlink(outside.folder(), m.host("C/Work/" + planted));
  {
    const KnownDraws known(1);
    EXPECT_TRUE(CreateDirectoryW(u"C:\\Work\\Made", nullptr)) << GetLastError();
  }
  EXPECT_EQ(EntryType(m.host("C/Work/Made")), fs::file_type::directory);
  EXPECT_EQ(EntryType(m.host("C/Work/" + planted)), fs::file_type::symlink);
  EXPECT_EQ(Names(m.host("C/Work")), (std::vector<std::string>{"Made", planted}));
  EXPECT_EQ(outside.Changes(), "");
}

// The temporary a CFile opens for a target is named beside it, with a
// name drawn for it, in the target's spelling, and noted in the process's
// record of temporaries before it is made and then with its identity, so
// that the next run removes it should this one be killed.
TEST(Links, ACFileTemporaryIsNamedAndNoted) {
  TempMachine m;
  m.WriteFile("C/Work/Target.lnk", "old");
  CFile file;
  {
    const KnownDraws known(1);
    ASSERT_TRUE(file.OpenTemporaryFor(u"C:\\WORK\\Target.lnk"));
  }
  const std::string name = std::string("Target.lnk.tmp~") + kKnownDigits;
  EXPECT_EQ(file.GetFilePath(), CString(u"C:\\WORK\\") + CString(std::string_view(name)));
  const fs::path tmp = m.host("C/Work/" + name);
  struct stat st {};
  ASSERT_EQ(::lstat(tmp.c_str(), &st), 0) << tmp;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const std::string record = m.ReadFile("kernel/temporaries/" + std::to_string(::getpid()));
  const std::string identity = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ";
  // Named before it was made, then with its identity.
  const std::size_t before = record.find("file " + tmp.string() + "\n");
  const std::size_t line = record.find("\n" + identity);
  ASSERT_NE(line, std::string::npos) << record;
  EXPECT_LT(before, line) << record;
  const std::size_t end = record.find('\n', line + 1);
  ASSERT_NE(end, std::string::npos) << record;
  EXPECT_EQ(record.substr(end - tmp.string().size() - 1, tmp.string().size() + 2), " " + tmp.string() + "\n")
      << record;
  file.Close();
  EXPECT_TRUE(DeleteFileW(file.GetFilePath()));
}

// A folder that is a link (an installation folder, the temporary folder)
// is followed, as a junction is: the files go into the folder it points at.
TEST(Links, InTheMiddleOfAPathAreFollowed) {
  TempMachine m;
  fs::create_directories(m.host("C/Real"));
  fs::create_directory_symlink(m.host("C/Real"), m.host("C/Linked"));
  m.WriteFile("C/new.dll", "new");
  EXPECT_EQ(GetFileAttributesW(u"C:\\Linked"), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(CopyFileW(u"C:\\new.dll", u"C:\\Linked\\a.dll", FALSE));
  ASSERT_TRUE(CopyFileW(u"C:\\new.dll", u"C:\\Linked\\a.dll", FALSE)) << "over the file there";
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Linked\\a.dll", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Linked\\a.dll"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(m.ReadFile("C/Real/a.dll"), "new");
  EXPECT_EQ(EntryType(m.host("C/Linked")), fs::file_type::symlink);
}

// Without a name drawn at random there is no temporary that no other
// account could foresee: the write or the making fails, as a call of the
// host fails, and the process goes on.
TEST(TemporaryNames, WithoutTheRandomSourceNothingIsWrittenOrMadeThroughATemporary) {
  TempMachine m;
  m.WriteFile("C/Work/kept.ini", "old");
  {
    const NoDraws failing;
    errno = 0;
    EXPECT_FALSE(win32::WriteMachineFile(m.host("C/Work/kept.ini"), "new"));
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_FALSE(win32::WriteMachineFile(m.host("C/Work/new.ini"), "new"));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Work\\Folder", nullptr));
  }
  EXPECT_EQ(m.ReadFile("C/Work/kept.ini"), "old");
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(m.host("C/Work"))) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"kept.ini"});
}

}  // namespace
