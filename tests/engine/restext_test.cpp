#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using ResTextTest = EngineTest;

TEST_F(ResTextTest, TextsOfTheLibraryAndTheirDefaults) {
  BuildPack({{2203, "Abbrechen"}, {2201, ""}});
  EXPECT_EQ(CString(CResText(2203, u"Cancel").GetText()), u"Abbrechen");
  EXPECT_EQ(CString(CResText(2209, u"Force closed").GetText()), u"Force closed");  // missing id
  EXPECT_EQ(CString(CResText(2201, u"OK").GetText()), u"OK");                      // empty text counts as missing
  EXPECT_EQ(CString(CResText(2209, nullptr).GetText()), u"");
}

TEST_F(ResTextTest, TextsAreBoundedByTheBuffer) {
  BuildPack({{1, std::string(1200, 'L')}});
  EXPECT_EQ(CString(CResText(1, u"").GetText()).GetLength(), 999);
  const std::u16string longDefault(1500, u'd');
  EXPECT_EQ(CString(CResText(2, longDefault.c_str()).GetText()).GetLength(), 999);
}

TEST_F(ResTextTest, WithoutTheLibraryEveryTextIsItsDefault) {
  EXPECT_EQ(LoadResourceLibrary(), nullptr);
  EXPECT_EQ(CString(CResText(2013, u"Failed to uninstall!").GetText()), u"Failed to uninstall!");
}

TEST_F(ResTextTest, OnlyTheLibraryBesideTheProgramIsLoaded) {
  // A library of the same name in the current folder or the system folder is never used.
  BuildPack({{2013, "planted"}}, "C/Windows/SysWOW64/Wrenfold.dll");
  BuildPack({{2013, "planted"}}, "C/Work/Wrenfold.dll");
  SetCurrentDirectoryW(u"C:\\Work");
  EXPECT_EQ(CString(CResText(2013, u"Failed to uninstall!").GetText()), u"Failed to uninstall!");
  engine_test::ForgetResourceLibrary();
  BuildPack({{2013, "beside"}});
  EXPECT_EQ(CString(CResText(2013, u"Failed to uninstall!").GetText()), u"beside");
  EXPECT_EQ(GetModuleHandleW(u"Wrenfold.dll"), LoadResourceLibrary());
}

}  // namespace

namespace {

TEST_F(ResTextTest, TheReportingLoaderSaysWhenTheLibraryIsMissing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadResourceLibraryOrReport(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Cannot load Wrenfold.dll!\n");
  BuildPack({{1, "x"}});
  testing::internal::CaptureStdout();
  EXPECT_NE(LoadResourceLibraryOrReport(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
