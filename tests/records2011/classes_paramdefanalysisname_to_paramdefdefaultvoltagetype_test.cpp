// The static combo's choice list and text maps, read as its own record and as
// the base part of the function combo, and the records that are their
// parameter-definition part alone.
#include "impl/VxBmParamDefComboFunction.h"
#include "impl/VxBmParamDefComboStatic.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records27c = LeavesNothingAlive;

// The static combo's fields: an empty choice list, `intTexts` int-keyed
// pairs and the id-keyed pairs given.
void comboFields(StreamWriter& w, int intTexts, const std::vector<std::pair<std::int64_t, const char*>>& idTexts) {
  w.writeCount(0);  // the choice list's items
  VxInt32Reader::write(w, 3);
  w.writeCount(intTexts);
  for (int k = 0; k < intTexts; ++k) recordtest::common(w, 4610);
  w.writeCount(static_cast<std::int32_t>(idTexts.size()));
  for (const auto& [key, value] : idTexts) {
    id(w, key);
    str(w, value);
  }
}

// Without a target each hook sees the definition made, then its new choice
// list; with one, only the choice list. The function combo is read whole by
// the static combo's reader on its own object.
TEST_F(Records27c, ComboMakesItsChoiceListAfterItself) {
  const struct {
    unsigned index;
    const char* cls;
    VxTfClass* (*desc)();
  } cases[] = {{1763, "VxBmParamDefComboStatic", &VxBmParamDefComboStatic::desc},
               {1762, "VxBmParamDefComboFunction", &VxBmParamDefComboFunction::desc}};
  for (const auto& c : cases) {
    {
      Read r({true, true});
      StreamWriter w;
      paramDefPart(w);
      comboFields(w, 0, {});
      r.run(c.index, w);
      ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
      const std::vector<std::pair<Event, std::string>> want{{Event::Created, c.cls},
                                                            {Event::Created, "VxBmComboChoiceList"}};
      EXPECT_EQ(r.trail(0), want);
      EXPECT_EQ(r.trail(1), want);
      // Both maps are handed on, empty.
      EXPECT_EQ(*callValue(r.object(), "setTextMapInt"), Value::array({}));
      EXPECT_EQ(*callValue(r.object(), "setTextMapElementId"), Value::array({}));
      EXPECT_EQ(className(callValue(r.object(), "setChoiceList")->object.get()), "VxBmComboChoiceList");
    }
    VxSmartPtr<VxBmObject> target = create(c.desc());
    {
      Read r;
      StreamWriter w;
      paramDefPart(w);
      comboFields(w, 0, {});
      r.run(c.index, w, target);
      ASSERT_EQ(r.consumed, r.bytes.size());
      EXPECT_EQ(r.object(), target.get());
      EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmComboChoiceList"}}));
    }
    target = nullptr;
  }
}

// A repeated id keeps the text read first; the later pair is consumed.
TEST_F(Records27c, ComboIdTextsKeepTheFirstTextOfAnId) {
  Read r;
  StreamWriter w;
  paramDefPart(w);
  comboFields(w, 2, {{9, "nine"}, {4, "four"}, {9, "again"}});
  r.run(1763, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(*callValue(r.object(), "setTextMapElementId"),
            Value::array({Value::array({Value::id(4), Value::string("four")}),
                          Value::array({Value::id(9), Value::string("nine")})}));
  // The host's pair reader gives one default pair each time: one key.
  EXPECT_EQ(callValue(r.object(), "setTextMapInt")->items.size(), 1u);
}

// The staff family's three values go on as read, an empty text included.
TEST_F(Records27c, CurtainStaffFamilyHandsOnAnEmptyText) {
  Read r;
  StreamWriter w;
  paramDefPart(w);
  VxInt32Reader::write(w, -7);
  boolReader::write(w, true);
  str(w, "");
  r.run(1778, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Calls calls = callsOf(r.object());
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), (Calls{{"setStaffType", Value::integer(-7)},
                                                          {"setHasNoneChoice", Value::boolean(true)},
                                                          {"setNoneChoiceText", Value::string("")}}));
}

// The angle's bounds go on unchanged, a low bound above the upper one too;
// the category combo's flag follows its definition part.
TEST_F(Records27c, OwnFieldsFollowTheDefinitionPart) {
  Read r;
  StreamWriter w;
  paramDefPart(w);
  VxInt32Reader::write(w, 90);
  VxInt32Reader::write(w, -90);
  boolReader::write(w, true);
  r.run(1737, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(*callValue(r.object(), "setLowBound"), Value::integer(90));
  EXPECT_EQ(*callValue(r.object(), "setUpBound"), Value::integer(-90));
  EXPECT_EQ(*callValue(r.object(), "setForceMinutes"), Value::boolean(true));

  Read c;
  StreamWriter cw;
  paramDefPart(cw);
  boolReader::write(cw, true);
  c.run(1752, cw);
  ASSERT_EQ(c.consumed, c.bytes.size());
  EXPECT_EQ(*callValue(c.object(), "setMaterial"), Value::boolean(true));
}

}  // namespace
}  // namespace records2011
