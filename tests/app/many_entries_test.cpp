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
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "record_looks.h"
#include "runners/reliedon.h"
#include "support/memory_folder.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;


class ManyEntries : public UsersOwnActs {
 protected:
  fs::path Menu() const { return Host(win32::Utf8ToUtf16(kProductMenu)); }
  // A run in the wizard with `script` (the environment words `env` beside
  // it), under peak_resident: its peak resident memory in KiB (-1 where it
  // was not told). Under AddressSanitizer, freed blocks wait in a
  // quarantine of up to 256 MB before they are reused, and the peak would
  // be the quarantine's: it is kept small.
  long PeakOf(RunResult& r, const char* script, const std::string& env = "") {
    const fs::path peak = Root() / "peak";
    fs::remove(peak);
    r = RunSetupAfter(*this, "", {},
                      "SETUPWIZ_ANSWERS=ok ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4\" " +
                          env + " SETUPWIZ_SCRIPT=" + Quote(script) + " " +
                          Quote(PEAK_RESIDENT) + " " + Quote(peak.string()));
    const std::string told = fs::exists(peak) ? machinetest::ReadHostFile(peak) : std::string();
    return told.empty() ? -1 : std::stol(told);
  }
  // The lines of the installation's install.log.
  std::size_t LogLineCount() const {
    const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
  }
};

// ------------------------------------------------ many entries of the user's

// A repair's package leaves the product's Start-menu folder, or its
// Settings, open, and the user's account makes `count` shortcut files of
// its own there (and one to its own program); or it made them while the
// folder was open before, and an administrator has closed it since (its
// strays). The run has only `descriptors` descriptors: the look holds a
// bounded number of them, never one an entry or a record; the open folder
// goes whole with the product's shortcuts in it, right as the package
// ends, said once with the entries it held (the repair's registration
// then makes them again in a folder of its own); the strays go one rename
// each, the first few named, the rest counted; install.log takes a bounded
// number of lines; the Add/Remove entry stays. Nothing of the user's is
// listed after the run, and what the look took is removed within the
// run's share of the removal, or stays out of view for the next run. A
// run stopped before its look (the help program stops it as it starts)
// takes and removes no less: the stop came while no look ran, and the look
// right after the program is taken to judge what it left; the run then
// starts nothing more, so nothing is made again.
struct ManyCase {
  const char* name;
  const char* folder;  // below the product's Start-menu folder ("": that folder)
  bool open;           // left open as the run's look comes; else closed again, the user's entries strays in it
  int count;           // the user's empty shortcut files
  int descriptors;     // the run's limit
  bool whole;          // removed within the run's share
  int stop = 0;        // the signal vnx_help.exe stops the run with as it starts; 0: none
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
  if (c.stop) win32::medium::SetBehaviour(u"vnx_help.exe", "signal " + std::to_string(c.stop));
  RunResult r;
  if (c.open) {
    r = RunActingAt(*this, "vnx_help.exe", opened, kRepair, {}, limit);
  } else {
    ASSERT_EQ(RunCommand(opened + " && chmod 0755 " + Quote(folder.string())).exitCode, 0);
    r = RunSetupAfter(*this, limit, {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kRepair));
  }
  ExpectEnded(r);
  if (c.stop) {
    EXPECT_TRUE(Has(r.output, StoppedBy(c.stop))) << r.output;
    win32::medium::SetBehaviour(u"vnx_help.exe", "");
  }
  EXPECT_FALSE(Has(r.output, "Too many open files")) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
  EXPECT_LT(LogLineCount(), linesBefore + 200) << "install.log took a line for each of the user's entries";
  const long users = c.count + 1;
  if (c.open) {
    // The product's 10 (or Settings' 4) entries and the user's.
    const long held = (*c.folder ? 4 : 10) + users;
    EXPECT_TRUE(Has(r.output, MenuFolderTaken(shown, shown + kMayWriteIn, c.whole ? held : -1))) << r.output;
    // A run stopped there starts no program more, nor does it register.
    if (c.stop) EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << r.output;
    else ExpectMadeAgainClosed(folder, r.output);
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
  // Before the product's shortcuts are started: its uninstall shortcut's
  // Setup.exe cleans the ended run's folders up.
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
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
    {"16,384 in the open product folder of a run stopped before its look", "", true, 16384, 256, true, SIGTERM},
    {"16,000 strays in the closed product folder of a run stopped before its look", "", false, 16000, 256, true,
     SIGTERM},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, ManyOfTheUsers, ::testing::ValuesIn(kMany), CaseName());

// ------------------------------------------------------ a stop as it removes

// The user's account makes 16,384 shortcut files in the product's
// Start-menu folder as a repair's package leaves it open, or it made
// 16,000 there before (its strays in the folder closed again); right as
// a look starts removing what it took out of view (the call seam, at its
// first unlink there: the look right after that package, or for the
// strays the one as the run's first page comes up), the run is stopped
// (TERM). The removal ends at
// once, not once all is gone: what it took stays out of view, said as
// taken and not as removed (each stray named as where it went), nothing
// of the user's is listed, and the run ends as a stop ends it. The next
// run removes what stayed.
struct StopAsItRemovesCase {
  const char* name;
  bool open;  // else the user's entries are strays of the closed folder
  int count;
};
class AStopAsTheLookRemoves : public ManyEntries, public ::testing::WithParamInterface<StopAsItRemovesCase> {};

TEST_P(AStopAsTheLookRemoves, EndsTheRemovalAtOnce) {
  const StopAsItRemovesCase& c = GetParam();
  Install(kFreshInApps);
  const std::string make = "chmod 0777 " + Quote(Menu().string()) + " && " + User(UsersShortcutsIn(Menu(), c.count));
  if (!c.open) {
    ASSERT_EQ(RunCommand(make + " && chmod 0755 " + Quote(Menu().string())).exitCode, 0);
  }
  const std::string act = c.open ? ThenMark(make) : ThenMark("true");
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok " +
          CallSeam({{"CALL", "spawn,unlink"},
                    {"PATH", "files/vnx_help.exe|Setup refused "},
                    {"WHEN", "before"},
                    {"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) " + act +
                                ";; *) [ -e " + Quote((Root() / "stopped").string()) + " ] || { touch " +
                                Quote((Root() / "stopped").string()) + " && kill -TERM $PPID; };; esac"}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  if (c.open) {
    ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  }
  ASSERT_TRUE(fs::exists(Root() / "stopped")) << "the seam did not fire at the removal: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(), "the run was stopped")))
      << r.output;
  EXPECT_FALSE(UsersEntryBelow(Host(win32::Utf8ToUtf16(kMenuPrograms)))) << r.output;
  // Ended within a few entries of the stop, not after all were taken.
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(c.open ? holding.front() / "0" : holding.front())) (void)e, ++left;
  EXPECT_GT(left, static_cast<std::size_t>(c.count) - 100) << r.output;
  if (c.open) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << r.output;
    EXPECT_TRUE(Has(r.output, "taken out of every account's view, for a later run to remove: the Start-menu folder " +
                                  kProductMenu + ";"))
        << r.output;
    EXPECT_FALSE(Has(r.output, "removed, as they named it: the Start-menu folder")) << r.output;
  } else {
    // The strays were taken in the order listed (u00001.lnk first, the
    // user's zz.lnk last) and removed in that order until the stop: each
    // named one said where it went, the rest counted where they went.
    const std::size_t users = static_cast<std::size_t>(c.count) + 1;
    ASSERT_LE(left, users) << r.output;
    const std::size_t gone = users - left;
    const auto entry = [](std::size_t n) {
      char name[16];
      std::snprintf(name, sizeof name, "u%05zu.lnk", n);
      return "the entry " + kProductMenu + "\\" + name;
    };
    const auto list = [](const std::vector<std::string>& parts) {
      std::string text;
      for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
      return text;
    };
    const auto more = [](std::size_t n) {
      return std::to_string(n) + (n == 1 ? " more entry of " : " more entries of ") + kProductMenu;
    };
    std::vector<std::string> removed, taken;
    for (std::size_t n = 1; n <= 3; ++n) (n <= gone ? removed : taken).push_back(entry(n));
    if (gone > 3) removed.push_back(more(gone - 3));
    taken.push_back(more(users - 3 - (gone > 3 ? gone - 3 : 0)));
    if (!removed.empty())
      EXPECT_TRUE(Has(r.output, "; removed, as they named it: " + list(removed) + ";")) << r.output;
    else
      EXPECT_FALSE(Has(r.output, "; removed, as they named it: ")) << r.output;
    EXPECT_TRUE(Has(r.output, "; taken out of every account's view, for a later run to remove: " + list(taken) + ";"))
        << r.output;
  }
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

const StopAsItRemovesCase kStopsAsItRemoves[] = {
    {"16,384 in the open product folder", true, 16384},
    {"16,000 strays in the closed product folder", false, 16000},
};
INSTANTIATE_TEST_SUITE_P(ManyEntries, AStopAsTheLookRemoves, ::testing::ValuesIn(kStopsAsItRemoves), CaseName());

// --------------------------------- the product's desktop name in every case

// A package opened the common desktop to the user's account, which put its
// own copy of the product's desktop shortcut there at every other case of
// its name (511 of them: "vORNEX 2025.LNK", ...), and an administrator has
// closed the desktop again. Windows takes each for the product's desktop
// shortcut: each is a record of its own, refused by its owner, unread, and
// removed; the product's own shortcut, spelled as it made it, is judged by
// itself and stays. The run has 256 descriptors: no record holds the
// others' entries. Where the run is stopped (TERM) as the look removes the
// first of them, it looks at no more of the user's there: the rest stays
// for the next look, which removes them.
struct CaseVariantsCase {
  const char* name;
  bool stopped;
};
class EveryCaseOfTheDesktopName : public ManyEntries, public ::testing::WithParamInterface<CaseVariantsCase> {};

TEST_P(EveryCaseOfTheDesktopName, IsARecordOfItsOwn) {
  const CaseVariantsCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path desktop = Host(u"C:\\Users\\Public\\Desktop"), product = desktop / "Vornex 2025.lnk";
  const std::string exact = "Vornex 2025.lnk";
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < exact.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(exact[i]))) letters.push_back(i);
  std::string list;
  for (unsigned mask = 1; mask < (1u << letters.size()); ++mask) {
    std::string variant = exact;
    for (std::size_t k = 0; k < letters.size(); ++k)
      if (mask & (1u << k)) variant[letters[k]] ^= 0x20;
    list += variant + "\n";
  }
  const fs::path names = Marks() / "variants", mine = Marks() / "mine.lnk";
  machinetest::WriteHostFile(names, list);
  fs::copy_file(product, mine);
  fs::permissions(mine, fs::perms::all);
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(desktop.string()) + " && " +
                       User("cd " + Quote(desktop.string()) + " && while IFS= read -r n; do cp " + Quote(mine.string()) +
                            " \"$n\" || exit 1; done < " + Quote(names.string())) +
                       " && chmod 0755 " + Quote(desktop.string()))
                .exitCode,
            0);
  ASSERT_TRUE(fs::exists(Acted()));
  // The user's: every entry of the desktop but the product's own.
  const auto users = [&desktop] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(desktop)) n += e.path().filename() != "Vornex 2025.lnk";
    return n;
  };
  ASSERT_EQ(users(), 511u);
  const std::size_t linesBefore = LogLineCount();
  const fs::path stopped = Root() / "stopped";
  const RunResult r = RunSetupAfter(
      *this, "ulimit -n 256", {},
      "SETUPWIZ_ANSWERS=ok " +
          (c.stopped ? CallSeam({{"CALL", "unlink"},
                                 {"PATH", "Public/Desktop/"},
                                 {"WHEN", "before"},
                                 {"RUN", "kill -TERM $PPID"},
                                 {"ONCE", stopped.string()}}) +
                           " "
                     : std::string()) +
          "SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ExpectEnded(r);
  EXPECT_FALSE(Has(r.output, "Too many open files")) << r.output;
  EXPECT_LT(LogLineCount(), linesBefore + 200) << "install.log took a line for each of the user's entries";
  EXPECT_TRUE(fs::exists(product)) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
  if (!c.stopped) {
    EXPECT_EQ(users(), 0u) << r.output;
    EXPECT_TRUE(Has(r.output, " is not Setup's own account's file")) << r.output;
    return;
  }
  ASSERT_TRUE(fs::exists(stopped)) << "the seam did not fire at the removal: " << r.output;
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  // Ended within a few entries of the stop, not after the 511.
  EXPECT_GT(users(), 400u) << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_EQ(users(), 0u) << next.output;
  EXPECT_TRUE(fs::exists(product)) << next.output;
}

const CaseVariantsCase kCaseVariants[] = {
    {"each removed", false},
    {"a stop as the look removes the first", true},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, EveryCaseOfTheDesktopName, ::testing::ValuesIn(kCaseVariants), CaseName());

// ------------------------------------------------------ a stop as it takes

// The user's account made 16,000 shortcut files of its own in the
// product's Start-menu folder while a package had left it open (its strays
// once an administrator closed it again); right as the look takes the
// first of them out of view (the call seam, at that rename into Setup's
// folder of taken entries), the run is stopped (TERM). Nothing more
// another account put there is taken: the look ends within a few entries,
// says that what it had not taken stays as it is, and the run ends as a
// stop ends it; the next run takes and removes them all.
TEST_F(ManyEntries, AStopAsTheLookTakesStraysEndsTheTakingAtOnce) {
  Install(kFreshInApps);
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(Menu().string()) + " && " + User(UsersShortcutsIn(Menu(), 16000)) +
                       " && chmod 0755 " + Quote(Menu().string()))
                .exitCode,
            0);
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "rename"},
                                                  {"PATH", "Setup refused "},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark("kill -TERM $PPID")},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(ActRan()) << "the seam did not fire at the first take: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  // The user's entries still listed: none taken past the stop but the
  // few before it was seen.
  std::size_t listed = 0;
  for (const auto& e : fs::directory_iterator(Menu())) {
    struct stat st {};
    listed += ::lstat(e.path().c_str(), &st) == 0 && static_cast<long>(st.st_uid) == UserAccount();
  }
  EXPECT_GT(listed, 15900u) << "the look went on taking after the stop: " << r.output;
  EXPECT_TRUE(Has(r.output, "the run was stopped during the records' look: what the look had not read or taken out "
                            "of every account's view by then stays as it is, for the next run's look"))
      << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_FALSE(UsersEntryBelow(Menu())) << next.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

// ------------------------------------------------- many records refused

// An administrator's 100 files named as shortcuts in the product's
// Start-menu folder, each larger than the look reads of a shortcut: 100
// records of the product's that the look refuses (it cannot tell what
// they start), each in words of its own; and a repair's package leaves
// its Settings open, the user's own shortcut put there (both at that
// package's start, or before the run where every removal fails). The look's own
// line (Settings taken whole) is said first, in the box and install.log,
// then 64 refusals, the rest counted; install.log names 32 of the
// shortcuts removed and counts the rest; where each removal fails (the
// call seam, at each unlink of those files), it names 32 of the records
// left and counts the rest, and so does the box.
struct ManyRecordsCase {
  const char* name;
  bool removed;  // else every removal of those files fails
};
class ManyRecords : public ManyEntries, public ::testing::WithParamInterface<ManyRecordsCase> {};

TEST_P(ManyRecords, AreNamedAFewAndCountedAfterTheLooksOwnLines) {
  const ManyRecordsCase& c = GetParam();
  Install(kFreshInApps);
  const std::string bigs =
      "(cd " + Quote(Menu().string()) + " && for i in $(seq -w 1 100); do truncate -s 70K big$i.lnk; done)";
  const std::string log = (Host(u"C:\\Apps\\M") / "install.log").string();
  const auto lines = [&log](const std::string& head) {
    const std::string text = machinetest::ReadHostFile(log);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find("\r\n", at), text.size());
      if (text.compare(at, head.size(), head) == 0) out.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return out;
  };
  const std::size_t notRecordedBefore = lines("Not recorded: ").size();
  const fs::path settings = Menu() / "Settings";
  const std::string open = "chmod 0777 " + Quote(settings.string()) + " && " + User(UsersShortcutAt(settings / "zz.lnk"));
  std::vector<SeamSetting> seam{{"CALL", "spawn"}, {"PATH", "files/vnx_help.exe"}, {"WHEN", "before"},
                                {"RUN", ThenMark(bigs + " && " + open)}};
  RunResult r;
  if (c.removed) {
    r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + CallSeam(seam) + " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  } else {
    ASSERT_EQ(RunCommand(bigs + " && " + open).exitCode, 0);
    r = RunSetupAfter(*this, "", {},
                      "SETUPWIZ_ANSWERS=ok " +
                          CallSeam({{"CALL", "unlink"}, {"PATH", "Vornex 2025/big"}, {"WHEN", "before"},
                                    {"RUN", ThenMark("true")}, {"FAIL", std::to_string(EACCES)}}) +
                          " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  }
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  const std::string shown = kProductMenu + "\\Settings";
  const std::string taken = MenuFolderTaken(shown, shown + kMayWriteIn, 5);
  const std::string big = "the shortcut " + kProductMenu + "\\big";
  const std::string unread =
      ".lnk refused: it cannot be read whole: it is larger than the 65,536 bytes Setup reads of a shortcut";
  // The box: the look's own line first, then the refusals, 64 of them.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + taken + "; " + big + "001" + unread)) << r.output;
  EXPECT_TRUE(Has(r.output, big + "064" + unread)) << r.output;
  EXPECT_FALSE(Has(r.output, big + "065" + unread)) << r.output;
  EXPECT_TRUE(Has(r.output, "; and 36 more refusals of records as those above;")) << r.output;
  // install.log: the same lines, in the same order.
  const std::vector<std::string> notRecorded = lines("Not recorded: ");
  ASSERT_EQ(notRecorded.size(), notRecordedBefore + 66) << r.output;
  // A line of install.log is cut to its 257 characters.
  EXPECT_EQ(notRecorded[notRecordedBefore], ("Not recorded: " + taken).substr(0, 257));
  EXPECT_EQ(notRecorded.back(), "Not recorded: and 36 more refusals of records as those above");
  const std::vector<std::string> shortcuts = lines("Record removed: the shortcut " + kProductMenu + "\\big");
  const std::vector<std::string> left = lines("Record left: ");
  if (c.removed) {
    EXPECT_EQ(shortcuts.size(), 32u);
    EXPECT_EQ(lines("Record removed: 68 more shortcuts").size(), 1u);
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(Has(r.output, "; removed, as they named it: the Start-menu folder " + shown + " and 100 shortcuts;"))
        << r.output;
  } else {
    EXPECT_TRUE(shortcuts.empty()) << shortcuts.front();
    ASSERT_EQ(left.size(), 33u);
    EXPECT_EQ(left[0], "Record left: " + big + "001.lnk, which could not be removed");
    EXPECT_EQ(left[31], "Record left: " + big + "032.lnk, which could not be removed");
    EXPECT_EQ(left[32], "Record left: 68 more records, which could not be removed");
    EXPECT_TRUE(Has(r.output, big + "032.lnk, which could not be removed and 68 more records, which could not be "
                                    "removed; an administrator must"))
        << r.output;
    EXPECT_FALSE(Has(r.output, big + "033.lnk, which could not be removed")) << r.output;
  }
  ExpectMadeAgainClosed(settings, r.output);
}

const ManyRecordsCase kManyRecords[] = {
    {"removed", true},
    {"each removal failing", false},
};
INSTANTIATE_TEST_SUITE_P(ManyEntries, ManyRecords, ::testing::ValuesIn(kManyRecords), CaseName());

// 2,000 shortcuts of an administrator's in the product's closed Start-menu
// folder, which the listing finds (none is a name the product gave), and
// two of the product's own there replaced by an administrator's, each to a
// program in a folder every account may write in: each is a record the
// look refuses and removes. A silent repair ends at its first
// prerequisite (with no box, so that its one look is the run's last);
// right as that look removes the first of those (the call seam, at that
// unlink), the run is stopped (TERM). The look still reads the shortcuts
// the product names, and removes the other it refuses, but none the
// listing alone found; the run ends as a stop ends it.
TEST_F(ManyEntries, AStopAsTheLookReadsEndsTheShortcutsTheListingFound) {
  Install(kFreshInApps);
  const fs::path shared = Host(u"C:\\Shared");
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  const std::string bytes = shellstart::ShortcutTo(u"C:\\Shared\\tool.exe");
  for (int i = 0; i < 2000; ++i) machinetest::WriteHostFile(Menu() / ("a" + std::to_string(10000 + i) + ".lnk"), bytes);
  for (const char* name : {"Vornex 2025.lnk", "Uninstall Vornex 2025.lnk"})
    machinetest::WriteHostFile(Menu() / name, bytes);
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const fs::path stopped = Root() / "stopped";
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "unlink"},
                                              {"PATH", "Programs/Vornex 2025/"},
                                              {"WHEN", "before"},
                                              {"RUN", "kill -TERM $PPID"},
                                              {"ONCE", stopped.string()}}));
  ASSERT_TRUE(fs::exists(stopped)) << "the seam did not fire at the removal: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  EXPECT_FALSE(fs::exists(Menu() / "Vornex 2025.lnk")) << r.output;
  EXPECT_FALSE(fs::exists(Menu() / "Uninstall Vornex 2025.lnk")) << r.output;
  // Ended within a few entries of the stop, not after the 2,000.
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(Menu())) left += e.path().filename().string().rfind("a1", 0) == 0;
  EXPECT_GT(left, 1900u) << r.output;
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
// Each look reads the programs folder once, whatever number of the
// product's shortcut names it spells there, and one another account may
// add to no further than its bound of entries. The run is a maintenance
// run cancelled at its first page, whose three looks alone read the
// folder: as the page comes up, before the box that asks whether to end,
// and at the run's end. The listings of the folder the run opens counted
// (RunListings); the entries read by the call seam, at each one the run
// reads there.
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
  // Past the bound and the few entries of its own a reading reads, for
  // each of the three looks, the call seam marks the run.
  const fs::path past = Root() / "read past the bound";
  const RunListings listings(Root() / "trace.log");
  const std::string env = listings.Env({{"CALL", "readdir"},
                                        {"PATH", "/Start Menu/Programs"},
                                        {"SKIP", std::to_string(3 * ((1 << 14) + 16))},
                                        {"RUN", "touch " + Quote(past.string())},
                                        {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 116; click 2' " + env);
  ExpectEnded(r);
  EXPECT_EQ(listings.Of(programs), 3) << r.output;
  if (c.open) {
    EXPECT_FALSE(fs::exists(past)) << "the open folder was read past its bound: " << r.output;
  }
}

const ProgramsCase kPrograms[] = {
    {"an administrator's of 65,536 entries", false, 65536},
    {"one left open, 20,000 of the user's entries in it", true, 20000},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, ProgramsFolderOfMany, ::testing::ValuesIn(kPrograms), CaseName());

// The cases below make hundreds of thousands of entries, or more than a
// million: the user's account 100,000 or 250,000 files, an administrator
// a programs folder of more names than one listing reads. Where the
// order in which the host lists them is nothing to a case, its
// machine lies on a file system of its own in memory, which lists a folder
// in the order its entries were made (the disk lists them by their names'
// hashes).
class ManyNames : public ManyEntries {
 protected:
  virtual bool InMemory() const { return true; }
  void RootMade() override {
    if (InMemory()) memory_.Take(Root());
  }
  void RootDone() override { memory_.GiveBack(); }
  vxtest::FolderInMemory memory_;
};

// ------------------------------------ the programs folder past its bound

// An administrator's programs folder holds more entries than one listing
// reads (FolderNames::kMostEntries: names of a file of the
// administrator's, which cost a file system in memory a name each), and
// the product's folder there, at the caption's own spelling, was left open
// by a package, the user's own shortcut in it. The look finds no other
// spelling of the product's folder past that bound, but it still looks at
// that one: it is refused and taken out of view. The run is a maintenance
// run cancelled at its first page, whose look alone reads the folder.
TEST_F(ManyNames, TheProductsFolderAtItsOwnSpellingIsLookedAtPastTheProgramsFoldersBound) {
  Install(kFreshInApps);
  const fs::path programs = Host(win32::Utf8ToUtf16(kMenuPrograms));
  const int dir = ::open(programs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0) << std::strerror(errno);
  // Each name another name of the last file made; a new file where that
  // one takes no more names (a disk's, where no file system can be
  // mounted in memory).
  std::string file, failed;
  for (std::size_t i = 0; failed.empty() && i <= FolderNames::kMostEntries; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (!file.empty() && ::linkat(dir, file.c_str(), dir, name.c_str(), 0) == 0) continue;
    const bool fresh = file.empty() || errno == EMLINK;
    const int fd = fresh ? ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
    if (fd < 0) failed = name + ": " + std::strerror(errno);
    else ::close(fd);
    file = name;
  }
  ::close(dir);
  ASSERT_EQ(failed, "");
  const std::string open = "chmod 0777 " + Quote(Menu().string()) + " && " + User(UsersShortcutAt(Menu() / "zz.lnk"));
  ASSERT_EQ(RunCommand(open).exitCode, 0);
  const RunResult r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 116; click 2'");
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, MenuFolderTaken(kProductMenu, kProductMenu + kMayWriteIn, -1))) << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << r.output;
}

// ----------------------------------------- many names in a folder a record names

// A package left the company's folder, or the installation folder, or the
// level above it, open, and the user's account put 100,000 files of its
// own there, each named with 255 bytes, as many as it likes (and renamed
// the installation folder in another case, so that each name below it is
// found only by case there); or the registration helper, the run's last
// program, leaves the installation folder open as it starts, and the
// user's account fills it then. A repair's look refuses every record
// naming that folder by the folder's route, before anything in it is read
// (the final look after the last program as well): the folder is never
// read from then on, the run holds no more memory than a repair does where
// nothing of the user's lies (64 MiB at most above it), and the records
// naming the folder are removed. The listings of the folder the run opens
// counted (RunListings), from the user's act on; the memory as the system
// tells it at the run's end.
struct NamedFolderCase {
  const char* name;
  const char16_t* folder;
  const char* act;      // the user's account's, in the folder, once it is full
  const char* removed;  // the records the look says it removed
  // The program at whose start the folder is opened and filled (the call
  // seam); null: before the run.
  const char* atProgram = nullptr;
};
class ManyNamesInAFolderARecordNames : public ManyNames, public ::testing::WithParamInterface<NamedFolderCase> {};

TEST_P(ManyNamesInAFolderARecordNames, AreNeitherReadNorKept) {
  const NamedFolderCase& c = GetParam();
  Install(kFreshInApps);
  RunResult closed;
  const long before = PeakOf(closed, kRepair);
  ExpectEnded(closed);
  ASSERT_EQ(closed.exitCode, 0) << closed.output;
  ASSERT_GT(before, 0) << closed.output;
  const fs::path folder = Host(c.folder);
  const std::string open = "chmod 0777 " + Quote(folder.string()) + " && " +
                           User("cd " + Quote(folder.string()) + " && seq -f '%0255.0f' 100000 | xargs touch && " + c.act);
  const RunListings listings(Root() / "trace.log");
  RunResult r;
  long peak = -1;
  if (!c.atProgram) {
    ASSERT_EQ(RunCommand(open).exitCode, 0);
    peak = PeakOf(r, kRepair, listings.Env());
  } else {
    // The listings are counted from the act's end on.
    const std::string env = listings.Env({{"CALL", "spawn"},
                                          {"PATH", c.atProgram},
                                          {"WHEN", "before"},
                                          {"RUN", ThenMark(open + " && " + listings.CountFromHere())},
                                          {"ONCE", (Root() / "seam-once").string()}});
    peak = PeakOf(r, kRepair, env);
    EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
    EXPECT_TRUE(ActRan()) << "the act at " << c.atProgram << "'s start stopped short: " << r.output;
  }
  ExpectEnded(r);
  EXPECT_EQ(listings.Of(folder), 0) << "the open folder was read: " << r.output;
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
    // The final look after the last program comes first.
    {"the installation folder, opened at the last program's start", u"C:\\Apps\\M", "true",
     "the Add/Remove entry Vornex 2025_en_us, the setup key's path and 10 shortcuts", "Cobbleton"},
    // The product's shortcut there is looked at by its name alone: the
    // desktop is listed neither for Setup's own shortcuts nor for the
    // names Windows takes for it.
    {"the common desktop", u"C:\\Users\\Public\\Desktop", "true", "1 shortcut"},
};
INSTANTIATE_TEST_SUITE_P(OpenFolder, ManyNamesInAFolderARecordNames, ::testing::ValuesIn(kNamedFolders), CaseName());

// ------------------------------------- many names in a folder the roll-back reads

// A fresh installation into C:\Apps\M, a folder an administrator made
// before the run: a program of the job leaves a folder open (0777) as it
// starts, the user's account puts 250,000 files of its own there, each
// named with 255 bytes, and the job fails. The installation folder, left
// open at the first product package's start (the next package refused
// for it): the roll-back reads it no further than its bound of entries,
// hands over the job's own lines, as for a folder not read whole, and
// says so in its box and in the handed log. The company's folder below
// Common Files, left open at the host program's registration (which
// fails): the roll-back lists it no further than that bound as it removes
// the libraries the job wrote there, each either gone or said in a line
// of the handed log. Either way it holds no more memory than the
// roll-back of the same folder left open with nothing of the user's in it
// (kRollBackRoom at most above it), and every file of the user's stays.
// What the roll-back of a folder holding the user's files may keep above
// the roll-back of one holding none, in KiB: the bound's entries, read,
// take 25 MiB at most (250,000 more than 70 MiB), and about twice
// that in red zones where Setup.exe is built with the sanitizers.
constexpr long kRollBackRoom = (APP_SANITIZED ? 80 : 40) * 1024;
struct RollBackFolderCase {
  const char* name;
  const char16_t* folder;
  const char* program;  // at whose start the folder is left open
  const char* fails;    // of the medium, with the behaviour `behaviour`; null: none is made to
  const char* behaviour;
  const char* box;      // how the failure box's text begins, either way
  // What the roll-back says where the folder holds the user's files, and
  // not where it holds none: in the failure box (where `said` is not
  // empty), and as lines of the handed log, each with one of the library names `libraries` put in
  // for "$L" (where given) unless that library is gone.
  const char* said;
  std::vector<const char*> lines;
  std::vector<const char*> libraries = {};
  // Whether the machine lies in memory: not where the libraries the job
  // made before the user's files are to lie past the bound as the disk
  // lists the folder, as they mostly do.
  bool inMemory = true;
};
class ManyNamesInAFolderARollBackReads : public ManyNames, public ::testing::WithParamInterface<RollBackFolderCase> {
 protected:
  bool InMemory() const override { return GetParam().inMemory; }
};

TEST_P(ManyNamesInAFolderARollBackReads, AreReadNoFurtherThanItsBound) {
  const RollBackFolderCase& c = GetParam();
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const std::u16string installation = u"C:\\Apps\\M";
  fs::create_directories(Host(installation));
  const fs::path folder = Host(c.folder);
  if (c.fails) win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.fails), c.behaviour);
  // The roll-back of the folder left open and given `count` files of the
  // user's: its peak resident memory, and its handed log into `log`.
  std::size_t handOvers = 0;
  const auto rollBack = [&](int count, RunResult& r, std::string& log) {
    fs::remove(Root() / "seam-once");
    fs::remove(Root() / "act-ran");
    std::string act = "chmod 0777 " + Quote(folder.string());
    if (count)
      act += " && " + User("cd " + Quote(folder.string()) + " && seq -f '%0255.0f' " + std::to_string(count) +
                           " | xargs touch");
    const long peak = PeakOf(r, kFreshInApps,
                             CallSeam({{"CALL", "spawn"},
                                       {"PATH", c.program},
                                       {"WHEN", "before"},
                                       {"RUN", ThenMark(act)},
                                       {"ONCE", (Root() / "seam-once").string()}}));
    EXPECT_TRUE(ActRan()) << "the act at " << c.program << "'s start stopped short: " << r.output;
    ExpectEnded(r);
    EXPECT_TRUE(Has(r.output, std::string("setupwiz: box: Vornex 2025 | ") + c.box)) << r.output;
    const std::vector<std::u16string> handed = HandOvers(++handOvers, u"/quiet /norestart");
    EXPECT_EQ(handed.size(), handOvers) << r.output;
    log = handed.size() == handOvers ? ReadFile(handed.back() + u"install.log") : std::string();
    return peak;
  };
  // The lines said where the user's files are there, those of libraries
  // still there.
  const auto lines = [&c, &folder] {
    std::vector<std::string> out;
    for (const char* line : c.lines) {
      if (c.libraries.empty()) {
        out.push_back(std::string("\r\nLeft: ") + line);
        continue;
      }
      for (const char* library : c.libraries) {
        if (!fs::exists(fs::symlink_status(folder / library))) continue;
        std::string said = std::string("\r\nLeft: ") + line;
        said.replace(said.find("$L"), 2, library);
        out.push_back(said);
      }
    }
    return out;
  };
  RunResult empty;
  std::string log;
  const long before = rollBack(0, empty, log);
  ASSERT_GT(before, 0) << empty.output;
  if (*c.said) {
    EXPECT_FALSE(Has(empty.output, c.said)) << empty.output;
  }
  for (const char* line : c.lines) {
    const std::string head(line, std::strcspn(line, "$"));
    EXPECT_EQ(log.find(std::string("\r\nLeft: ") + head), std::string::npos) << log;
  }
  // Both folders as the administrator made them, for the second run.
  for (const fs::path& f : {Host(installation), folder})
    ASSERT_EQ(RunCommand("chmod 0755 " + Quote(f.string()) + " && find " + Quote(f.string()) + " -mindepth 1 -delete")
                  .exitCode,
              0);
  RunResult r;
  const int users = 250000;
  const long peak = rollBack(users, r, log);
  EXPECT_FALSE(Has(r.output, "bad_alloc")) << r.output;
  EXPECT_GT(peak, 0) << r.output;
  EXPECT_LE(peak, before + kRollBackRoom) << "KiB at most, against " << before << " KiB: " << r.output;
  if (*c.said) {
    EXPECT_TRUE(Has(r.output, c.said)) << r.output;
  }
  for (const std::string& line : lines()) EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
  std::size_t theirs = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    theirs += ::lstat(e.path().c_str(), &st) == 0 && static_cast<long>(st.st_uid) == UserAccount();
  }
  EXPECT_EQ(theirs, static_cast<std::size_t>(users)) << "a file of the user's was removed";
  if (c.fails) win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.fails), "");
}

const RollBackFolderCase kRollBackFolders[] = {
    {"the installation folder", u"C:\\Apps\\M", "files/vnx_kernel.exe", nullptr, "",
     "vnx_vnxfile.exe Failed to install,Please reinstall!\\x0Ainstallation folder C:\\Apps\\M refused: C:\\Apps\\M: "
     "the user's account may write in it; Setup runs as an administrator and its packages write into the folder by "
     "its name, so it starts one only where that name still leads there and no other account can change that",
     "the installation folder could not be read whole",
     {"what the installation made in \"C:\\Apps\\M\": the installation folder could not be read whole"}},
    {"the company's folder", u"C:\\Program Files (x86)\\Common Files\\Halbrook", "/vnx.exe", "vnx.exe", "exit 5",
     "vnx.exe,Failed to Register,Please reinstall!",
     "",
     {"\"C:\\Program Files (x86)\\Common Files\\Halbrook\\$L\", which the roll-back could not remove: it is no longer "
      "where the installation made it, or the folder holds more entries than the roll-back lists"},
     {"Quillby.dll", "Sorvane.dll"},
     false},
};
INSTANTIATE_TEST_SUITE_P(OpenFolder, ManyNamesInAFolderARollBackReads, ::testing::ValuesIn(kRollBackFolders),
                         CaseName());

}  // namespace
