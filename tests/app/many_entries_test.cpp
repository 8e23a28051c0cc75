// What the records' look costs is what the product made, whatever another
// account put where it looks: many entries of the user's account in a
// folder of the product's Start menu that a package left open are taken
// with the folder, whole and unread, in one rename; as strays in a closed
// folder, each is taken by its one rename and counted past a few names.
// The run holds a bounded number of descriptors and writes a bounded
// number of lines, whatever the count; what it took it removes within a
// bounded share of each run; a stop ends that removal at once. Each case
// is a real Setup.exe run, the user's entries made by the user's account.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "record_looks.h"
#include "support/folder_reads.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;


class ManyEntries : public UsersOwnActs {
 protected:
  fs::path Menu() const { return Host(win32::Utf8ToUtf16(kProductMenu)); }
  // A step of the user's account that makes `count` empty shortcut files
  // of its own in `folder` (u00001.lnk, ...), and its own shortcut to its
  // program (zz.lnk) beside them.
  std::string UsersShortcutsIn(const fs::path& folder, int count) const {
    return "cd " + Quote(folder.string()) + " && seq -f 'u%05g.lnk' " + std::to_string(count) + " | xargs touch && " +
           UsersShortcutAt(folder / "zz.lnk");
  }
  // The lines of the installation's install.log.
  std::size_t LogLineCount() const {
    const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
  }
  // Whether an entry below the host folder `folder` is the user's account's.
  bool UsersEntryBelow(const fs::path& folder) const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && static_cast<long>(st.st_uid) == UserAccount()) return true;
    }
    return false;
  }
};

// ------------------------------------------------ many entries of the user's

// A repair's package leaves the product's Start-menu folder, or its
// Settings, open, and the user's account makes `count` shortcut files of
// its own there (and one to its own program); or it made them while the
// folder was open before, and an administrator has closed it since (its
// strays). The run has only `descriptors` descriptors: the look holds a
// bounded number of them, never one an entry or a record; the open folder
// goes whole with the product's shortcuts in it (a later repair makes them
// again), said once with the entries it held; the strays go one rename
// each, the first few named, the rest counted; install.log takes a bounded
// number of lines; the Add/Remove entry stays. Nothing of the user's is
// listed after the run, and what the look took is removed within the
// run's share of the removal, or stays out of view for the next run.
struct ManyCase {
  const char* name;
  const char* folder;  // below the product's Start-menu folder ("": that folder)
  bool open;           // left open as the run's look comes; else closed again, the user's entries strays in it
  int count;           // the user's empty shortcut files
  int descriptors;     // the run's limit
  bool whole;          // removed within the run's share
};
class ManyOfTheUsers : public ManyEntries, public ::testing::WithParamInterface<ManyCase> {};

TEST_P(ManyOfTheUsers, CostTheLookNothingOfTheirs) {
  const ManyCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path folder = Menu() / c.folder;
  const std::string shown = kProductMenu + (*c.folder ? std::string("\\") + c.folder : std::string());
  const std::string opened = "chmod 0777 " + Quote(folder.string()) + " && " + User(UsersShortcutsIn(folder, c.count));
  const std::size_t linesBefore = LogLineCount();
  const std::string limit = "ulimit -n " + std::to_string(c.descriptors);
  RunResult r;
  if (c.open) {
    r = RunActingAt(*this, "vnx_help.exe", opened, kRepair, {}, limit);
  } else {
    ASSERT_EQ(RunCommand(opened + " && chmod 0755 " + Quote(folder.string())).exitCode, 0);
    r = RunSetupAfter(*this, limit, {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kRepair));
  }
  ExpectEnded(r);
  EXPECT_FALSE(Has(r.output, "Too many open files")) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
  EXPECT_LT(LogLineCount(), linesBefore + 200) << "install.log took a line for each of the user's entries";
  const long users = c.count + 1;
  if (c.open) {
    // The product's 10 (or Settings' 4) entries and the user's.
    const long held = (*c.folder ? 4 : 10) + users;
    EXPECT_TRUE(Has(r.output, MenuFolderTaken(shown, shown + kMayWriteIn, c.whole ? held : -1))) << r.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << r.output;
  } else {
    // Named a few, in the order listed, then counted.
    const auto said = [&shown](const std::string& name) {
      return "the entry " + shown + "\\" + name + " of the Start-menu folder refused: it is a file of another account's";
    };
    for (const char* name : {"u00001.lnk", "u00002.lnk", "u00003.lnk"}) EXPECT_TRUE(Has(r.output, said(name))) << r.output;
    EXPECT_FALSE(Has(r.output, said("u00004.lnk"))) << r.output;
    EXPECT_TRUE(Has(r.output, "the Start-menu folder " + shown + " held " + std::to_string(users - 3) +
                                  " more entries that are no folder or shortcut of Setup's, refused as those named"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "removed, as they named it: the entry " + shown + "\\u00001.lnk, the entry " + shown +
                                  "\\u00002.lnk, the entry " + shown + "\\u00003.lnk and " + std::to_string(users - 3) +
                                  " more entries of " + shown + ";"))
        << r.output;
    EXPECT_EQ(Shortcuts().size(), 10u) << "the product's closed shortcuts go: " << r.output;
  }
  EXPECT_FALSE(UsersEntryBelow(Menu())) << r.output;
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
  const std::vector<fs::path> holding = HoldingFolders(*this);
  if (c.whole) {
    EXPECT_TRUE(holding.empty()) << r.output;
    return;
  }
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(),
                                           "it holds more than Setup removes in one run")))
      << r.output;
  // The next run removes the rest, within its own share.
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

const ManyCase kMany[] = {
    {"1,000 in the open product folder under 1,024 descriptors", "", true, 1000, 1024, true},
    {"1,000 in its open Settings under 1,024 descriptors", "Settings", true, 1000, 1024, true},
    {"16,384 in the open product folder under 256 descriptors", "", true, 16384, 256, true},
    // As many as the listing of a closed folder reads, the product's own
    // entries beside them.
    {"16,000 strays in the closed product folder under 256 descriptors", "", false, 16000, 256, true},
    {"16,000 strays in its closed Settings under 256 descriptors", "Settings", false, 16000, 256, true},
    {"40,000 in the open product folder, more than a run removes", "", true, 40000, 256, false},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, ManyOfTheUsers, ::testing::ValuesIn(kMany), CaseName());

// ------------------------------------------------------ a stop as it removes

// A repair's package leaves the product's Start-menu folder open and the
// user's account makes 16,384 shortcut files there; right as the look
// starts removing what it took out of view (the call seam, at its first
// unlink there), the run is stopped (TERM). The removal ends at once, not
// once the folder is empty: what it took stays out of view, said, nothing
// of the user's is listed, and the run ends as a stop ends it. The next
// run removes what stayed.
TEST_F(ManyEntries, AStopAsTheLookRemovesEndsTheRemovalAtOnce) {
  Install(kFreshInApps);
  const std::string open = "chmod 0777 " + Quote(Menu().string()) + " && " + User(UsersShortcutsIn(Menu(), 16384));
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok " +
          CallSeam({{"CALL", "spawn,unlink"},
                    {"PATH", "files/vnx_help.exe|Setup refused "},
                    {"WHEN", "before"},
                    {"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) " + ThenMark(open) +
                                ";; *) [ -e " + Quote((Root() / "stopped").string()) + " ] || { touch " +
                                Quote((Root() / "stopped").string()) + " && kill -TERM $PPID; };; esac"}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Root() / "stopped")) << "the seam did not fire at the removal: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  // Ended within a few entries of the stop, not after the 16,395 taken.
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(holding.front() / "0")) (void)e, ++left;
  EXPECT_GT(left, 16000u) << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(), "the run was stopped")))
      << r.output;
  EXPECT_FALSE(UsersEntryBelow(Host(win32::Utf8ToUtf16(kMenuPrograms)))) << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

// --------------------------------------------- a programs folder of many entries

// The programs folder holds 65,536 files of an administrator's, and the
// product's folder there is spelled in another case, left open with the
// user's shortcut in it: every account's Start menu lists it as the
// product's whatever the programs folder holds, and so does the look,
// which reads that closed folder whole for it: it is taken out of view.
// Its spelling is one that lies past the first 16,384 entries read.
TEST_F(ManyEntries, TheProductsFolderIsFoundPastAnyNumberOfOtherEntries) {
  Install(kFreshInApps);
  const fs::path programs = Host(win32::Utf8ToUtf16(kMenuPrograms));
  for (int i = 0; i < 65536; ++i) {
    const int fd = ::open((programs / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << i;
    ::close(fd);
  }
  // The place a name has as the host lists the folder.
  const auto placeOf = [&programs](const std::string& name) {
    std::size_t at = 0;
    DIR* d = ::opendir(programs.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
      const std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      if (entry == name) break;
      ++at;
    }
    if (d) ::closedir(d);
    return at;
  };
  std::string spelled;
  fs::path was = Menu();
  for (const char* variant : {"VORNEX 2025", "vornex 2025", "VoRnEx 2025", "vORNEX 2025", "VORNEx 2025", "vornEX 2025",
                              "VORnex 2025", "voRNEX 2025", "VornEX 2025", "vORNex 2025"}) {
    const fs::path to = programs / variant;
    fs::rename(was, to);
    was = to;
    if (placeOf(variant) >= (std::size_t{1} << 14)) {
      spelled = variant;
      break;
    }
  }
  ASSERT_FALSE(spelled.empty()) << "no spelling lies past the first 16,384 entries listed";
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(was.string()) + " && " + User(UsersShortcutAt(was / "zz.lnk"))).exitCode, 0);
  const RunResult r = Run({}, "ok", kRepair);
  ExpectEnded(r);
  const std::string shown = kMenuPrograms + "\\" + spelled;
  EXPECT_TRUE(Has(r.output, "the Start-menu folder " + shown + " refused: " + shown + kMayWriteIn +
                                "; every account's Start menu lists it, so Setup took it out of every account's view"))
      << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(was))) << r.output;
}

// ------------------------------------------- the programs folder, read once

// The programs folder holds many entries, and the product's folder there
// is spelled in another case than the caption's, so that each name of the
// product's shortcuts is found there only by case: an administrator's
// folder of 65,536 files, or one a package left open, where the user's
// account put 20,000 files of its own and renamed the product's folder.
// The look reads the programs folder once, whatever number of the
// product's shortcut names it spells there, and one another account may
// add to no further than its bound of entries. The run is a maintenance
// run cancelled at its first page, whose look alone reads the folder. The
// readings counted as the system tells them; the entries read by the call
// seam, at each one the run reads there.
struct ProgramsCase {
  const char* name;
  bool open;
  int count;
};
class ProgramsFolderOfMany : public ManyEntries, public ::testing::WithParamInterface<ProgramsCase> {};

TEST_P(ProgramsFolderOfMany, IsReadOnceWithinItsBound) {
  const ProgramsCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path programs = Host(win32::Utf8ToUtf16(kMenuPrograms));
  const std::string fill = "cd " + Quote(programs.string()) + " && mv 'Vornex 2025' 'VORNEX 2025' && seq -f 'f%05g' " +
                           std::to_string(c.count) + " | xargs touch";
  ASSERT_EQ(RunCommand(c.open ? "chmod 0777 " + Quote(programs.string()) + " && " + User(fill) : fill).exitCode, 0);
  // Past the bound and the few entries of its own a reading reads, the
  // call seam marks the run.
  const fs::path past = Root() / "read past the bound";
  const std::string env = CallSeam({{"CALL", "readdir"},
                                    {"PATH", "/Start Menu/Programs"},
                                    {"SKIP", std::to_string((1 << 14) + 16)},
                                    {"RUN", "touch " + Quote(past.string())},
                                    {"ONCE", (Root() / "seam-once").string()}});
  FolderReads reads(programs);
  const RunResult r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 116; click 2' " + env);
  ExpectEnded(r);
  EXPECT_EQ(reads.Count(), 1) << r.output;
  if (c.open) {
    EXPECT_FALSE(fs::exists(past)) << "the open folder was read past its bound: " << r.output;
  }
}

const ProgramsCase kPrograms[] = {
    {"an administrator's of 65,536 entries", false, 65536},
    {"one left open, 20,000 of the user's entries in it", true, 20000},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, ProgramsFolderOfMany, ::testing::ValuesIn(kPrograms), CaseName());

// ----------------------------------------- many names in a folder a record names

// A package left the company's folder, or the installation folder, or the
// level above it, open, and the user's account put 100,000 files of its
// own there, each named with 255 bytes, as many as it likes (and renamed
// the installation folder in another case, so that each name below it is
// found only by case there). A repair's look refuses every record
// naming that folder by the folder's route, before anything in it is read:
// the folder is never read, the run holds no more memory than a repair
// does where nothing of the user's lies (64 MiB at most above it), and the
// records naming the folder are removed. The readings counted as the
// system tells them; the memory as the system tells it at the run's end.
struct NamedFolderCase {
  const char* name;
  const char16_t* folder;
  const char* act;      // the user's account's, in the folder, once it is full
  const char* removed;  // the records the look says it removed
};
class ManyNamesInAFolderARecordNames : public ManyEntries, public ::testing::WithParamInterface<NamedFolderCase> {
 protected:
  // A repair in the wizard, under peak_resident: its peak resident memory
  // in KiB (-1 where it was not told).
  long Repair(RunResult& r) {
    const fs::path peak = Root() / "peak";
    fs::remove(peak);
    r = RunSetupAfter(*this, "", {},
                      "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kRepair) + " " + Quote(PEAK_RESIDENT) + " " +
                          Quote(peak.string()));
    const std::string told = fs::exists(peak) ? machinetest::ReadHostFile(peak) : std::string();
    return told.empty() ? -1 : std::stol(told);
  }
};

TEST_P(ManyNamesInAFolderARecordNames, AreNeitherReadNorKept) {
  const NamedFolderCase& c = GetParam();
  Install(kFreshInApps);
  RunResult closed;
  const long before = Repair(closed);
  ExpectEnded(closed);
  ASSERT_EQ(closed.exitCode, 0) << closed.output;
  ASSERT_GT(before, 0) << closed.output;
  const fs::path folder = Host(c.folder);
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(folder.string()) + " && " +
                       User("cd " + Quote(folder.string()) + " && seq -f '%0255.0f' 100000 | xargs touch && " + c.act))
                .exitCode,
            0);
  FolderReads reads(folder);
  RunResult r;
  const long peak = Repair(r);
  ExpectEnded(r);
  EXPECT_EQ(reads.Count(), 0) << "the open folder was read: " << r.output;
  EXPECT_GT(peak, 0) << r.output;
  EXPECT_LE(peak, before + 64 * 1024) << "KiB at most, against " << before << " KiB: " << r.output;
  EXPECT_FALSE(Has(r.output, "bad_alloc")) << r.output;
  EXPECT_TRUE(Has(r.output, win32::Utf16ToUtf8(c.folder) + kMayWriteIn)) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("; removed, as they named it: ") + c.removed)) << r.output;
}

const NamedFolderCase kNamedFolders[] = {
    {"the company's folder", u"C:\\Program Files (x86)\\Common Files\\Halbrook", "true",
     "the registration of Quillby.dll and Sorvane.dll"},
    {"the installation folder", u"C:\\Apps\\M", "true",
     "the Add/Remove entry Vornex 2025_en_us, the setup key's path and 10 shortcuts"},
    // Each name the records give below it is found there only by case.
    {"the level above the installation folder, which the user renamed in another case", u"C:\\Apps", "mv M m",
     "the Add/Remove entry Vornex 2025_en_us, the setup key's path and 10 shortcuts"},
};
INSTANTIATE_TEST_SUITE_P(OpenFolder, ManyNamesInAFolderARecordNames, ::testing::ValuesIn(kNamedFolders), CaseName());

}  // namespace
