// A call the process lacks the descriptors for is that want, whatever it
// looked at: the stand-in's names, walks, holds and registry reads say it
// as such (EMFILE, ERROR_TOO_MANY_OPEN_FILES, FolderFault::kOwnWant),
// never as a folder not there, one renamed since it was held, one that
// cannot be looked at, or an empty hive.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/descriptor_limit.h"
#include "support/temp_machine.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/heldfolder.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32core/walk.h"
#include "win32core/want.h"

namespace fs = std::filesystem;

namespace {

// The drive's names under no descriptor left: a name maps to no host path
// for that want, the drive held is not taken for one that has moved, and a
// walk from it fails for it.
TEST(OwnWant, ADrivesNamesSayTheWantOfADescriptor) {
  TempMachine m;
  fs::create_directories(m.host("C/Apps/Vornex"));
  const int held = win32::OpenDriveFolder(u'C');
  ASSERT_GE(held, 0);
  ::close(held);
  fs::path host;
  bool mapped = true;
  DWORD mapError = 0;
  int mapErrno = 0, driveFd = 0, driveErrno = 0;
  win32::Walked walked;
  {
    vxtest::DescriptorLimit none;
    ASSERT_TRUE(none.Set());
    mapped = win32::MapPath(u"C:\\Apps\\Vornex", host);
    mapError = GetLastError();
    mapErrno = errno;
    driveFd = win32::OpenDriveFolder(u'C');
    driveErrno = errno;
    walked = win32::WalkWindowsName(u"C:\\Apps\\Vornex", {});
  }
  EXPECT_FALSE(mapped);
  EXPECT_EQ(mapError, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_EQ(mapErrno, EMFILE);
  EXPECT_EQ(driveFd, -1);
  EXPECT_EQ(driveErrno, EMFILE);
  EXPECT_EQ(walked.fd, -1);
  EXPECT_EQ(walked.error, EMFILE);
  // With its descriptors back, each is what it was.
  EXPECT_TRUE(win32::MapPath(u"C:\\Apps\\Vornex", host));
  const int again = win32::OpenDriveFolder(u'C');
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
  // Under each bound up to what the name's levels need, the name maps to
  // the levels as the disk spells them, or fails for the want alone: no
  // level is taken for one not there, nor spelled as the name spells it.
  bool mappedAtLast = false;
  for (int spare = 0; spare < 32 && !mappedAtLast; ++spare) {
    SCOPED_TRACE(std::to_string(spare) + " spare");
    DWORD error = 0;
    {
      vxtest::DescriptorLimit bound(spare);
      ASSERT_TRUE(bound.Set());
      mappedAtLast = win32::MapPath(u"C:\\APPS\\vornex\\vnx.exe", host);
      error = GetLastError();
    }
    if (!mappedAtLast) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
    }
  }
  EXPECT_TRUE(mappedAtLast);
  EXPECT_EQ(host, m.host("C/Apps/Vornex/vnx.exe"));
}

// A closed folder looked at, or made, under each bound from none to what
// the look needs: each look either holds the folder or fails for the want
// alone, said as such with its Windows error; none fails as a folder that
// is not there, changed, or cannot be looked at. The folder holds levels
// below it and an administrator's link among them, whose text leads from
// where it lies: the look follows it along a route of its own from there.
TEST(OwnWant, AClosedFolderIsHeldOrNotLookedAtForTheWant) {
  TempMachine m;
  fs::create_directories(m.host("C/Apps/Vornex/Sub/Deeper"));
  fs::create_directories(m.host("C/Apps/Other"));
  fs::create_directory_symlink("../../Other", m.host("C/Apps/Vornex/Sub/Link"));
  for (const bool make : {false, true}) {
    const std::u16string folder = make ? u"C:\\Apps\\Vornex\\Made\\Below" : u"C:\\Apps\\Vornex";
    bool wanted = false, held = false;
    for (int spare = 0; spare < 64 && !held; ++spare) {
      SCOPED_TRACE(std::to_string(spare) + (make ? " spare, made" : " spare"));
      win32::ClosedFolder looked;
      {
        vxtest::DescriptorLimit bound(spare);
        ASSERT_TRUE(bound.Set());
        looked = win32::OpenClosedFolder(folder, make);
      }
      if (looked.fd >= 0) {
        held = true;
        ::close(looked.fd);
        continue;
      }
      wanted = true;
      EXPECT_EQ(looked.fault, win32::FolderFault::kOwnWant) << CString(looked.problem).ToUtf8();
      EXPECT_EQ(looked.error, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES)) << CString(looked.problem).ToUtf8();
      EXPECT_NE(looked.problem.find(u"Setup ran out of descriptors (Too many open files)"), std::u16string::npos)
          << CString(looked.problem).ToUtf8();
    }
    EXPECT_TRUE(wanted) << "no bound was short of what the look needs";
    EXPECT_TRUE(held) << "no bound let the look hold the folder";
    fs::remove_all(m.host("C/Apps/Vornex/Made"));
  }
}

// A folder of the process's own that it lacks the descriptors to make in
// the system's temporary folder, under each bound from none to what the
// making needs, is not made for that want: the host's reason, never a
// refusal of the folder it was to be made in.
TEST(OwnWant, AFolderOfItsOwnNotMadeForTheWantRefusesNothing) {
  TempMachine m;
  bool made = false, wanted = false;
  for (int spare = 0; spare < 48 && !made; ++spare) {
    SCOPED_TRACE(std::to_string(spare) + " spare");
    win32::HeldFolder folder;
    {
      vxtest::DescriptorLimit bound(spare);
      ASSERT_TRUE(bound.Set());
      made = folder.Make(u"C:\\Windows\\Temp", u"held") != FALSE;
    }
    if (made) continue;
    wanted = true;
    EXPECT_EQ(folder.WhyRefused(), u"");
    EXPECT_EQ(folder.HostError(), EMFILE) << win32::Utf16ToUtf8(folder.WhyNotMade());
  }
  EXPECT_TRUE(wanted) << "no bound was short of what the making needs";
  EXPECT_TRUE(made) << "no bound let the folder be made";
}

// A hive the process lacks the descriptor to read again is that want to
// its reader, and is not taken for an empty one: once the descriptors are
// back, its keys are read.
TEST(OwnWant, AHiveThatCannotBeReadIsNoEmptyHive) {
  TempMachine m;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Read from its file at the next look, as by another process.
  win32::ReloadMachineProfile();
  win32::GetMachineInfo();
  LSTATUS opened = ERROR_SUCCESS;
  {
    vxtest::DescriptorLimit none;
    ASSERT_TRUE(none.Set());
    opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", 0, KEY_READ, &key);
  }
  EXPECT_EQ(opened, ERROR_TOO_MANY_OPEN_FILES);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
