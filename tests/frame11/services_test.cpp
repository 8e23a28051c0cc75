// HostAppServices as a run-time class, and the property-name constants.
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "bimload2011/host_app_services.h"
#include "bimload2011/property_names.h"
#include "tables.h"

namespace frame11 {
namespace {

using VxBm::Format::version2011::Readers::Internals::HostAppServices;

// Each test starts with no class "HostAppServices" known and none cached.
class RunTimeClass : public ::testing::Test {
 protected:
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  // Both halves are needed: with gpDesc left set, desc() would go on returning the class of an
  // earlier test even after the registry had dropped it.
  static void forget() {
    vxrxForgetVxRxClass("HostAppServices");
    HostAppServices::gpDesc = nullptr;
  }
  static VxRxClass* registered() { return vxrxFindVxRxClass("HostAppServices"); }
};

TEST_F(RunTimeClass, ClassNameIsHostAppServices) {
  EXPECT_EQ(std::wcscmp(HostAppServices::className(), L"HostAppServices"), 0);
}

// A failed lookup is not cached, so the class is found once the host has registered it. A
// successful one is, and desc() then no longer notices that the registry has forgotten the class.
TEST_F(RunTimeClass, DescLooksUpLazilyAndCachesWhatItFinds) {
  EXPECT_EQ(HostAppServices::desc(), nullptr);
  EXPECT_EQ(HostAppServices::gpDesc, nullptr);
  VxRxClass* const host = newVxRxClass("HostAppServices", "VxRxObject", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(HostAppServices::desc(), host);
  EXPECT_EQ(HostAppServices::gpDesc, host);
  vxrxForgetVxRxClass("HostAppServices");
  EXPECT_EQ(HostAppServices::desc(), host);  // cached
  EXPECT_EQ(HostAppServices().isA(), host);
}

TEST_F(RunTimeClass, RxInitRegistersUnderTheRootClassOnce) {
  HostAppServices::rxInit();
  VxRxClass* const mine = registered();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(HostAppServices::gpDesc, mine);
  EXPECT_EQ(mine->name(), VxString("HostAppServices"));
  EXPECT_EQ(mine->parent(), VxRxObject::desc());
  HostAppServices::rxInit();
  EXPECT_EQ(registered(), mine);
  EXPECT_EQ(HostAppServices::gpDesc, mine);
}

// A set gpDesc does not stop rxInit: it goes by the registry, so a forgotten class is registered
// anew and gpDesc moves to the new one.
TEST_F(RunTimeClass, RxInitRegistersAgainWhenTheHostForgotTheClass) {
  HostAppServices::rxInit();
  VxRxClass* const first = HostAppServices::gpDesc;
  vxrxForgetVxRxClass("HostAppServices");
  HostAppServices::rxInit();
  EXPECT_NE(HostAppServices::gpDesc, first);
  EXPECT_EQ(registered(), HostAppServices::gpDesc);
}

TEST_F(RunTimeClass, RxInitAbortsWhenAnotherClassHasTheName) {
  HostAppServices::rxInit();
  // Puts a different class under the same name, so the registry and gpDesc now disagree, which
  // rxInit answers with an abort.
  newVxRxClass("HostAppServices", "VxRxObject", 0, nullptr, nullptr, nullptr);
  try {
    HostAppServices::rxInit();
    // Reached only if rxInit returns normally. The abort arrives here as a C++ exception, so the
    // test process survives it.
    FAIL() << "no abort";
  } catch (const VxAbort& e) {
    EXPECT_STREQ(e.what(), "Class mismatch");
  }
}

// rxInit is not called here: cast finds the class through the lazy lookup, which the first object
// that is not null sets off.
TEST_F(RunTimeClass, CastChecksTheRunTimeClass) {
  newVxRxClass("HostAppServices", "VxRxObject", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(HostAppServices::cast(nullptr), nullptr);
  EXPECT_EQ(HostAppServices::gpDesc, nullptr);  // a null object looks nothing up
  HostAppServices services;
  VxRxObject plain;
  EXPECT_EQ(HostAppServices::cast(&services), &services);
  // plain has the root class, the parent of the one asked for, so the cast must give null.
  EXPECT_EQ(HostAppServices::cast(&plain), nullptr);
}

// Refers to the constant itself instead of a copy; the constants have to outlive the array.
struct Name {
  const VxString& constant;
  const char16_t* text;
};

TEST(PropertyNames, HoldTheirTextsCharacterForCharacter) {
  const Name names[] = {
      {PropertyNames::ElementTable, u"ElementTable"},
      {PropertyNames::GRep, u"GRep"},
      {PropertyNames::Database, u"Database"},
      {PropertyNames::Database1, u"Database1"},
      {PropertyNames::Database2, u"Database2"},
      {PropertyNames::FreeEndLeader, u"FreeEndLeader"},
      {PropertyNames::CB, u"CB"},
      {PropertyNames::ACurves, u"ACurves"},
  };
  // Compares whole UTF-16 strings, so a difference in length or letter case fails as well.
  for (const Name& n : names) EXPECT_EQ(n.constant.str(), std::u16string(n.text));
}

TEST(PropertyNames, TheTableHoldsFourHundredFortyEightNames) {
  const auto& names = tables().propertyNames;
  EXPECT_EQ(names.size(), 448u);
  EXPECT_EQ(names.front(), "ElementTable");
  EXPECT_EQ(names.back(), "ACurves");
}

}  // namespace
}  // namespace frame11
