// HostAppServices as a run-time class, and the property-name constants.
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "modframe/host_app_services.h"
#include FRAME_PROPERTY_NAMES_HEADER
#include "tables.h"

namespace frametest {
namespace {

using MODFRAME_NS::HostAppServices;

// Each test starts with no class "HostAppServices" known and none cached.
class RunTimeClass : public ::testing::Test {
 protected:
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  static void forget() {
    vxrxForgetVxRxClass("HostAppServices");
    HostAppServices::gpDesc = nullptr;
  }
  static VxRxClass* registered() { return vxrxFindVxRxClass("HostAppServices"); }
};

TEST_F(RunTimeClass, ClassNameIsHostAppServices) {
  EXPECT_EQ(std::wcscmp(HostAppServices::className(), L"HostAppServices"), 0);
}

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
  newVxRxClass("HostAppServices", "VxRxObject", 0, nullptr, nullptr, nullptr);
  try {
    HostAppServices::rxInit();
    FAIL() << "no abort";
  } catch (const VxAbort& e) {
    EXPECT_STREQ(e.what(), "Class mismatch");
  }
}

TEST_F(RunTimeClass, CastChecksTheRunTimeClass) {
  newVxRxClass("HostAppServices", "VxRxObject", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(HostAppServices::cast(nullptr), nullptr);
  EXPECT_EQ(HostAppServices::gpDesc, nullptr);  // a null object looks nothing up
  HostAppServices services;
  VxRxObject plain;
  EXPECT_EQ(HostAppServices::cast(&services), &services);
  EXPECT_EQ(HostAppServices::cast(&plain), nullptr);
}

struct Name {
  const VxString& constant;
  const char16_t* text;
};

TEST(PropertyNames, HoldTheirTextsCharacterForCharacter) {
#define FRAME_PROPERTY_NAME(name) {PropertyNames::name, u"" #name},
  const Name names[] = {FRAME_PROPERTY_NAME_SAMPLES(FRAME_PROPERTY_NAME)};
#undef FRAME_PROPERTY_NAME
  for (const Name& n : names) EXPECT_EQ(n.constant.str(), std::u16string(n.text));
}

TEST(PropertyNames, TheTableHoldsTheModulesNamesInBuildOrder) {
  const auto& names = tables().propertyNames;
  EXPECT_EQ(names.size(), kVersion.propertyNames);
  EXPECT_EQ(names.front(), "ElementTable");
  EXPECT_EQ(names.back(), "ACurves");
}

}  // namespace
}  // namespace frametest
