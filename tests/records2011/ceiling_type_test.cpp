// A ceiling type reads its base part as ceiling attributes: the model makes
// it one, so the base reader's cast of the object succeeds.
#include <gtest/gtest.h>

#include <string>

#include "impl/VxBmCeilingAttributes.h"
#include "impl/VxBmCeilingType.h"
#include "impl/VxBmCompoundCeilingType.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

class CeilingType : public LeavesNothingAlive {};

TEST_F(CeilingType, IsCeilingAttributesAndACompoundCeilingType) {
  EXPECT_TRUE(VxBmCeilingType::desc()->isDerivedFrom(VxBmCeilingAttributes::desc()));
  EXPECT_TRUE(VxBmCeilingType::desc()->isDerivedFrom(VxBmCompoundCeilingType::desc()));
}

// Every cast of the target along its chain of base parts (the record's own,
// the ceiling attributes', the host-object attributes') passes before any
// byte is read: the read then stops at the first field, where the stream
// holds no value, or earlier where the chain names a class not described yet.
TEST_F(CeilingType, ATargetPassesEveryCastOfItsBaseChain) {
  auto target = create(VxBmCeilingType::desc());
  Read r;
  StreamWriter w;
  w.put<std::uint8_t>(0);
  try {
    r.run(468, w, target);
    FAIL() << "a record of one zero byte was read";
  } catch (const VxError_NotThatKindOfClass& e) {
    FAIL() << "a cast failed: " << e.what();
  } catch (const VxStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("stream error at offset 0"), std::string::npos) << e.what();
  } catch (const VxError& e) {
    EXPECT_NE(std::string(e.what()).find("is not available yet"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(callsOf(static_cast<VxBmObject*>(target.get())).empty());
}

TEST_F(CeilingType, ATargetOfItsBaseClassIsRefusedBeforeAnyByte) {
  auto target = create(VxBmCeilingAttributes::desc());
  Read r;
  StreamWriter w;
  w.put<std::uint8_t>(0);
  EXPECT_THROW(r.run(468, w, target), VxError_NotThatKindOfClass);
  EXPECT_EQ(r.consumed, 0u);
}

}  // namespace
}  // namespace records2011
