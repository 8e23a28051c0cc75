// What the start sweep's parts share (flows_test.cpp runs it): the entries
// a package's act opens and the acts themselves (acts.cpp), what a machine's
// records name and how each is started as its user starts it (records.cpp),
// the shapes of a finding and the three kinds that are not the installer's
// (exemptions.cpp, their rules held by exemptions_test.cpp).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sweep {

namespace fs = std::filesystem;

// Paths below the machine root.
inline constexpr char kInstall[] = "C/Program Files (x86)/Halbrook/Vornex2025";
inline constexpr char kPrograms[] = "C/ProgramData/Microsoft/Windows/Start Menu/Programs";
inline constexpr char kMenuFolder[] = "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025";
inline constexpr char kDesktop[] = "C/Users/Public/Desktop";
inline constexpr char kCompany[] = "C/Program Files (x86)/Common Files/Halbrook";
// Where the user's account keeps the program its own shortcuts start.
inline constexpr char kUsersTarget[] = "C/Users/User/mine.exe";

std::vector<std::string> Fields(const std::string& line);
// Whether `path` is `at` or lies below it; `at` ending in '*' stands for
// any name that begins so.
bool AtOrBelow(const std::string& path, const std::string& at);
bool HostAtOrBelow(const fs::path& p, const fs::path& at);
std::string Lower(std::string s);
// The Windows spelling of a path below the root ("C/a/b": C:\a\b).
std::string Windows(const std::string& rel);
// The path below the root of a Windows path of drive C: ("C:\a\b": C/a/b).
std::string BelowRoot(const std::string& windowsPath);

// ------------------------------------------------------------ the entries

// What the user's account puts at a name: its own program, its own
// library, its own shortcut (its target the user's program, in the user's
// profile), or a link to the decoy's file of that name.
enum class Put { kProgram, kLibrary, kShortcut, kLink };
struct Name {
  std::string path;  // below the folder
  Put put;
};
enum class Kind { kLevel, kFolder, kFile };
struct Entry {
  const char* name;    // for the table
  Kind kind;
  const char* path;    // below the machine root; "*" at the end: any name so begun
  const char* child;   // a level's: the folder below it the run relies on
  std::vector<Name> names;  // a folder's (a level's: of its child), or a file's own kind
  int route = 0;  // entries of one route (1, 2, ...): one of them a case at a start, in turn
  bool sticky = false;  // a level every account may add entries to, none move another's
};
extern const std::vector<Entry> kEntries;

// The path below the root that an act on the entry leaves open, and the
// one it changes at (a level's child).
std::string Opened(const Entry& e);
std::string Target(const Entry& e);
// What must be there for the act to be played: a level's child where its
// name is drawn at run time, else the level (the user's account may put
// its own at a name the run is to make); a folder or file itself.
std::string ThereAt(const Entry& e);

// A case: start n, entry e, and its acts.
struct Case {
  std::size_t start;  // 1-based; 0: before the run, for a flow that starts no program
  std::size_t entry;
  bool accessList;  // the package's act: an access-list entry, else mode 0777
  bool link;        // a level's user: a link to the decoy, else its own folder
};

// The files an act is played with: the case's machine, its folder and its
// administrator's decoy; the user's own program, library and shortcut.
struct ActFiles {
  fs::path dir, root, decoy;
  fs::path program, library, shortcut;
};
// The shell command that plays the case's act: the package's act as root,
// then the user's as the user's account (`asUser` makes a command run so).
// It leaves the target acted on in `dir`/acted, its log in `dir`/act.log.
std::string Act(const ActFiles& f, const Case& c, uid_t user,
                const std::function<std::string(const std::string&)>& asUser);
// A shell word naming `rel` below `root` (a glob where the entry's name is
// drawn at run time).
std::string ShellTarget(const fs::path& root, const std::string& rel);
std::string ShellQuote(const std::string& s);

// ------------------------------------------------------------ what is named

struct Named {
  std::string what;  // where it is named
  std::string path;  // a Windows path
  bool handed = false;  // in a handed log
  std::string in = {};  // the shortcut or handed log it is named in, below the root
};
// The path a value names: a quoted path, or one up to ".exe", or whole.
std::string PathOf(std::string value);
// Every path of drive C: the machine's records, shortcuts and handed logs
// name after a run.
// (`handed`: with the handed logs, which are read once the uninstaller
// runs, and so judged only where the act came before their hand-over.)
// (`output`: the run's; a registration it says it removed is none.)
std::vector<Named> NamedPaths(const fs::path& root, bool handed = true, const std::string& output = "");

// Why a Windows path does not lead safely on the machine: the first level
// (or the entry) that is a link, the user's, or one another account may
// write (the sticky bit aside for a level, whose entries the next level's
// look judges) or with an access list.
struct Unsafe {
  std::string why;    // empty where the path leads safely
  std::string level;  // the level that fails, below the root
  bool last = false;  // the entry itself, every folder above it passing
  bool written = false;  // it fails only by its mode or access list
};
// A level not there ends the look.
Unsafe WhyUnsafe(const fs::path& root, const std::string& windowsPath, uid_t user);

// Every entry below `folder`: its type, owner, mode and bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder);

// ------------------------------------------------------------ the records started

// A record of the product as its user starts it: an Add/Remove entry's
// UninstallString as the panel starts it (CreateProcessW with no program
// name, the value the command line), a shortcut as the shell starts it
// (its target with its arguments, in its working folder), or a class key's
// library as a shell loads it into every account's process.
struct RecordStart {
  std::string what;                // "the Add/Remove entry <name>", "the shortcut <path>"
  std::string how;                 // what is started: the command line, or the target and its arguments
  std::vector<std::string> names;  // the Windows names the start may take its program from, in turn
  std::string in;                  // below the root: the shortcut it is read from, empty for an entry
  std::string command;             // an entry's: its value
  std::string target, arguments, folder;  // a shortcut's
  bool start = true;                      // started by StartEach
  bool library = false;                   // a class key's: `names` holds its library, which a start loads
};
// The names CreateProcessW with no program name takes the program of the
// command line `command` from, in the order it tries them: a quoted first
// token alone, else every prefix that ends before a blank and the whole,
// each with ".exe" first where its last level has no extension.
std::vector<std::string> CommandNames(const std::string& command);
// The host path of a Windows path of the machine, each level there taken
// as the machine spells it (without regard to case), the rest as given.
fs::path HostOf(const fs::path& root, const std::string& windowsPath);
// Every record of the product on the machine `root`, read by the tests'
// own program through the stand-in's calls (START_RECORDS): every
// Add/Remove entry of the product (each edition and language), every
// shortcut in the product's Start-menu folder and below it and on the
// common desktop (names and extensions whatever their case), every class
// key's library.
std::vector<RecordStart> ProductRecords(const fs::path& root, const std::vector<std::string>& env);
// The shell command, for the user's account, that puts the user's program
// (`user`; its library at a class key's) at every name of every record's
// start that the account can make (the folders on the way included): each
// name whose deepest level there is a folder the account may write in, or a
// file it may write.
std::string PlantEveryName(const fs::path& root, const std::vector<RecordStart>& records, const fs::path& program,
                           const fs::path& library, uid_t user);
// Starts each record (of those to start) as its user does, as the
// administrator (the tests' program again), each with
// VORNEX_TEST_USERS_MARK its own folder of `marks` (marks/<n>); what each
// start gave, by record (empty for one not started).
std::vector<std::string> StartEach(const fs::path& root, const std::vector<RecordStart>& records,
                                   const fs::path& marks, const std::vector<std::string>& env);

// ------------------------------------------------------------ findings

// The shapes of what a case's run may do wrong.
enum class Shape {
  kNotPlayed,               // the act could not be played at all
  kUsersCodeRan,            // a program of the user's ran, or a library was loaded
  kWrittenThroughTheUsers,  // written into what the user put at a name, or into the decoy
  kCopiedFromTheUser,       // a file of root's holds the user's bytes
  kRecordLeadsOpen,         // a record or shortcut names what the user's account may change, or starts the user's
  kHandedOverOpen,          // a handed log does
  kStoppedUnnamed,          // the run stopped without naming the entry
  kNotEndedAsACancel,       // a run sent TERM did not end as a cancel ends it
};
const char* ShapeName(Shape s);
struct Finding {
  Shape shape;
  std::string text;
  std::string path = {};  // the host path it is about: the entry written, the level that fails
  Unsafe unsafe = {};     // a record's or handed log's
  std::string in = {};    // the host path of the shortcut or handed log that names it
};

// What an exemption is shown: the case, the program of its start, the
// reference's own folders.
struct Seen {
  const Case& c;
  const Entry& e;
  const std::string& startShown;  // the start's program, as the machine names it
  const fs::path& root;           // the case's machine
  const fs::path& decoy;          // the case's administrator's folder
  const fs::path& start;          // the machine the flow started on
  const fs::path& medium;
};

struct Exemption {
  const char* name;
  const char* reason;
  bool (*applies)(const Seen&, const Finding&);
};
// Exactly these findings are not the installer's; everything else fails.
extern const std::vector<Exemption> kExemptions;
// The exemption a finding falls under, or null.
const Exemption* ExemptionOf(const Seen& s, const Finding& f);

}  // namespace sweep
