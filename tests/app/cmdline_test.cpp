// The command line: pieces, pairs and whether the run is silent.
#include <gtest/gtest.h>

#include "app/installerapp.h"
#include "sample_machine.h"

namespace {
// One command line with what parsing must give: the exact map, then the silence verdict drawn from
// that map.
struct Case {
  const char* name;
  const char16_t* commandLine;
  // Values keep their quotes, so a quoted TARGETDIR is expected with them still around it.
  std::map<CString, CString> pairs;
  bool silent;
};

// Silence hangs on the pairs left after parsing: none, or quiet=0 alone, is not silent. So "=1
// NUM= quiet=0" loses its first two pieces and stays not silent, while Quiet=0 counts as some
// other pair and is silent. Where the program is not properly quoted the whole line is split, and
// the program's own piece drops out for want of an equals sign.
const Case kCases[] = {
    {"empty", u"", {}, false},
    {"only the program", u"\"D:\\Setup.exe\"", {}, false},
    {"program with blanks only", u"\"D:\\Setup.exe\"   ", {}, false},
    {"quiet 0 alone is not silent", u"\"D:\\Setup.exe\" quiet=0", {{u"quiet", u"0"}}, false},
    {"quiet 1", u"\"D:\\Setup.exe\" quiet=1", {{u"quiet", u"1"}}, true},
    {"any pair is silent", u"\"D:\\Setup.exe\" NUM=2", {{u"NUM", u"2"}}, true},
    {"capital Q is another key", u"\"D:\\Setup.exe\" Quiet=0", {{u"Quiet", u"0"}}, true},
    {"quoted folder with a blank stays one piece",
     u"\"D:\\Setup.exe\" quiet=1 Uninstall=1 TARGETDIR=\"C:\\Program Files\\Vornex\\\"",
     {{u"quiet", u"1"}, {u"Uninstall", u"1"}, {u"TARGETDIR", u"\"C:\\Program Files\\Vornex\\\""}},
     true},
    {"a later duplicate wins", u"\"D:\\Setup.exe\" NUM=1 NUM=44", {{u"NUM", u"44"}}, true},
    {"two equals split at the last", u"\"D:\\Setup.exe\" a=b=c", {{u"a=b", u"c"}}, true},
    {"empty key or value is skipped", u"\"D:\\Setup.exe\" =1 NUM= quiet=0", {{u"quiet", u"0"}}, false},
    {"piece without equals is skipped", u"\"D:\\Setup.exe\" /S quiet=0", {{u"quiet", u"0"}}, false},
    {"several blanks separate once", u"\"D:\\Setup.exe\"  NUM=3    quiet=1 ", {{u"NUM", u"3"}, {u"quiet", u"1"}}, true},
    {"unquoted program: the whole line", u"D:\\Setup.exe NUM=5", {{u"NUM", u"5"}}, true},
    {"one quote only: the whole line", u"\"D:\\Setup.exe NUM=5", {{u"NUM", u"5"}}, true},
    {"quoted value with equals inside quotes", u"\"D:\\Setup.exe\" TARGETDIR=\"C:\\a b\"", {{u"TARGETDIR", u"\"C:\\a b\""}}, true},
};
}  // namespace

TEST(CommandLine, TableOfCases) {
  for (const Case& c : kCases) {
    // The stale entry shows that parsing replaces the map's contents; if it only added to them,
    // even the empty line would fail.
    std::map<CString, CString> args{{u"stale", u"x"}};
    CVnxInstallerApp::ParseCommandLine(c.commandLine, args);
    EXPECT_EQ(args, c.pairs) << c.name;
    EXPECT_EQ(CVnxInstallerApp::IsSilent(args), c.silent) << c.name;
  }
}

// A blank inside a matched pair of quotes does not split: x="1 2"3 y gives two pieces, cut after
// the 3.
TEST(CommandLine, SplitKeepsQuotesAndDropsEmptyPieces) {
  struct Split {
    const char16_t* text;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u" a  b ", {u"a", u"b"}},
      {u"a \"b c\" d", {u"a", u"\"b c\"", u"d"}},
      {u"x=\"1 2\"3 y", {u"x=\"1 2\"3", u"y"}},
      {u"a \"b c", {u"a", u"\"b", u"c"}},  // an unmatched quote skips nothing
      {u"", {}},
  };
  for (const auto& c : cases) {
    CStringArray out;
    CVnxInstallerApp::SplitString(c.text, L' ', out);
    // Copied into a vector so that one comparison checks number, order and text of the pieces.
    std::vector<std::u16string> got;
    for (int i = 0; i < out.GetSize(); ++i) got.push_back(out.GetAt(i).str());
    EXPECT_EQ(got, c.pieces) << CString(c.text).ToUtf8();
  }
}

using CommandLineRuns = SampleMachine;

// The refused values of Uninstall leave 0 as the one that installs.
TEST_F(CommandLineRuns, UninstallZeroInstallsSilently) {
  const RunResult r = Run({"quiet=1", "Uninstall=0"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // The registry value proves an installation took place, which exit code 0 and empty output alone
  // would not; with no TARGETDIR given, the default folder is expected.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), kDefaultDir);
}
