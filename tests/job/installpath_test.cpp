// The folder rules of a typed or command-line installation folder.
#include <gtest/gtest.h>

#include <stdexcept>

#include "job/installpath.h"

TEST(InstallPath, RulesOfTheWelcomePage) {
  using Check = Refusal<InstallPathFault>;
  const Check ok, badShape = Check::Because(InstallPathFault::BadShape), root = Check::Because(InstallPathFault::Root),
                  invalidCharacter = Check::Because(InstallPathFault::InvalidCharacter);
  struct Case {
    const char16_t* in;
    Check result;
    const char16_t* normalised;
  } cases[] = {
      {u"D:\\\\Apps\\\\", ok, u"D:\\Apps\\"},
      {u"D:\\My Apps\\ Tool", ok, u"D:\\My Apps"},
      {u"D:\\Apps \\X", ok, u"D:\\Apps"},
      {u"C:\\", root, u"C:\\"},
      {u"C:", badShape, u"C:"},
      {u"CC:\\x", badShape, u"CC:\\x"},
      {u"setup", badShape, u"setup"},
      {u"C:\\A*B", invalidCharacter, u"C:\\A*B"},
      {u"C:\\A\"B", invalidCharacter, u"C:\\A\"B"},
      {u"\\\\server\\share\\dir", ok, u"\\\\server\\share\\dir"},
      {u"\\\\server\\share", root, u"\\\\server\\share"},
  };
  for (const auto& c : cases) {
    CString p = c.in;
    EXPECT_EQ(CheckInstallPath(p), c.result) << CString(c.in).ToUtf8();
    EXPECT_EQ(p, CString(c.normalised)) << CString(c.in).ToUtf8();
  }
}

// A folder that passes has no fault to switch on: asking for one is an
// error, not BadShape (the first kind), which would refuse a good folder.
TEST(InstallPath, APassedFolderHasNoFault) {
  CString good = u"D:\\Apps";
  const Refusal<InstallPathFault> passed = CheckInstallPath(good);
  ASSERT_FALSE(passed.Refused());
  EXPECT_THROW(static_cast<void>(passed.Why()), std::logic_error);
  EXPECT_THROW(static_cast<void>(Refusal<>().Why()), std::logic_error) << "nor a text";

  CString root = u"C:\\";
  const Refusal<InstallPathFault> refused = CheckInstallPath(root);
  ASSERT_TRUE(refused.Refused());
  EXPECT_EQ(refused.Why(), InstallPathFault::Root);
  EXPECT_EQ(Refuse(u"why").Why(), CString(u"why"));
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
    EXPECT_EQ(!TakeCommandLineFolder(c.value, folder).Refused(), c.ok) << CString(c.value).ToUtf8();
    EXPECT_EQ(folder, CString(c.folder)) << CString(c.value).ToUtf8();
  }
}
