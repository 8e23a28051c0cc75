// The folder rules of a typed or command-line installation folder.
#include <gtest/gtest.h>

#include "job/installpath.h"

TEST(InstallPath, RulesOfTheWelcomePage) {
  struct Case {
    const char16_t* in;
    InstallPathCheck result;
    const char16_t* normalised;
  } cases[] = {
      {u"D:\\\\Apps\\\\", InstallPathCheck::Ok, u"D:\\Apps\\"},
      {u"D:\\My Apps\\ Tool", InstallPathCheck::Ok, u"D:\\My Apps"},
      {u"D:\\Apps \\X", InstallPathCheck::Ok, u"D:\\Apps"},
      {u"C:\\", InstallPathCheck::Root, u"C:\\"},
      {u"C:", InstallPathCheck::BadShape, u"C:"},
      {u"CC:\\x", InstallPathCheck::BadShape, u"CC:\\x"},
      {u"setup", InstallPathCheck::BadShape, u"setup"},
      {u"C:\\A*B", InstallPathCheck::InvalidCharacter, u"C:\\A*B"},
      {u"C:\\A\"B", InstallPathCheck::InvalidCharacter, u"C:\\A\"B"},
      {u"\\\\server\\share\\dir", InstallPathCheck::Ok, u"\\\\server\\share\\dir"},
      {u"\\\\server\\share", InstallPathCheck::Root, u"\\\\server\\share"},
  };
  for (const auto& c : cases) {
    CString p = c.in;
    EXPECT_EQ(CheckInstallPath(p), c.result) << CString(c.in).ToUtf8();
    EXPECT_EQ(p, CString(c.normalised)) << CString(c.in).ToUtf8();
  }
}

TEST(InstallPath, CommandLineFolder) {
  struct Case {
    const char16_t* value;
    bool ok;
    const char16_t* folder;
  } cases[] = {
      {u"\"C:\\Program Files\\Vornex\\\"", true, u"C:\\Program Files\\Vornex"},
      {u"C:\\Vornex\\\\", true, u"C:\\Vornex"},
      {u"\"C:\\A\" -q \"x", false, u"unchanged"},
      {u"C:\\", false, u"unchanged"},
      {u"\"\"", false, u"unchanged"},
  };
  for (const auto& c : cases) {
    CString folder = u"unchanged";
    EXPECT_EQ(TakeCommandLineFolder(c.value, folder) != FALSE, c.ok) << CString(c.value).ToUtf8();
    EXPECT_EQ(folder, CString(c.folder)) << CString(c.value).ToUtf8();
  }
}
