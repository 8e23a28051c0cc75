// A ceiling type reads its base part as ceiling attributes: the model makes
// it one, so the base reader's cast of the object succeeds.
#include <gtest/gtest.h>

#include <string>

#include "records2011_support.h"

namespace records2011 {
namespace {

template <class C>
VxSmartPtr<VxBmObject> make() {
  return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(C::desc()->create()));
}

class CeilingType : public LeavesNothingAlive {};

TEST_F(CeilingType, IsCeilingAttributesAndACompoundCeilingType) {
  EXPECT_TRUE(VxBmCeilingType::desc()->isDerivedFrom(VxBmCeilingAttributes::desc()));
  EXPECT_TRUE(VxBmCeilingType::desc()->isDerivedFrom(VxBmCompoundCeilingType::desc()));
}

// Both casts of the target (the record's own, then its base part's) pass:
// the read stops only where the ceiling attributes' own base part names a
// class not described yet.
TEST_F(CeilingType, ATargetPassesBothCastsOfItsBaseChain) {
  auto target = make<VxBmCeilingType>();
  Read r;
  StreamWriter w;
  w.put<std::uint8_t>(0);
  try {
    r.run(468, w, target);
    FAIL() << "class 103 is not described yet";
  } catch (const VxError_NotThatKindOfClass& e) {
    FAIL() << "a cast failed: " << e.what();
  } catch (const VxError& e) {
    EXPECT_NE(std::string(e.what()).find("class 103 (VxBmHostObjAttr)"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(callsOf(static_cast<VxBmObject*>(target.get())).empty());
}

TEST_F(CeilingType, ATargetOfItsBaseClassIsRefusedBeforeAnyByte) {
  auto target = make<VxBmCeilingAttributes>();
  Read r;
  StreamWriter w;
  w.put<std::uint8_t>(0);
  EXPECT_THROW(r.run(468, w, target), VxError_NotThatKindOfClass);
  EXPECT_EQ(r.consumed, 0u);
}

}  // namespace
}  // namespace records2011
