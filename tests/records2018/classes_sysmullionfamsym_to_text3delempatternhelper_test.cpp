// The class records from SysMullionFamSym to Text3dElemPatternHelper: the
// mullion widths read with no count, the table cell style's colour words and
// alignments, the system navigator's column map and its one stored flag, maps
// that meet a key twice, the formatting item's setter, and the records that
// are their base part alone.
#include <cstdint>
#include <string>
#include <vector>

#include "records/convert.h"
#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;
using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

using SysMullionFamSymToText3dElemPatternHelper = LeavesNothingAlive;

// The mullion symbol: after its base part one deferred value, the angle,
// exactly two widths with no count, an id and a flag; what follows is left
// alone.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, MullionSymbolReadsTwoWidthsWithoutCount) {
  Read r;
  StreamWriter w;
  basePart(w, 1679);
  cond(w, 4);
  num(w, 0.5);
  num(w, 1.25);
  num(w, -2.0);
  id(w, 7);
  flag(w, true);
  i32(w, 3);  // the next record's
  r.run(3652, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const VxBmObject* o = r.object();
  const Calls calls = callsOf(o);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
            (Calls{{"setAngle", Value::number(0.5)},
                   {"setOuterWidths", Value::array({Value::number(1.25), Value::number(-2.0)})},
                   {"setProfileId", Value::id(7)},
                   {"setPosition", Value::boolean(true)}}));
  EXPECT_EQ(queuedMembers(r).back(), "SysProfile");
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

// The table cell style: its three colour words become colours for their
// setters (bit 24 names the colour method, else the word is an RGB value),
// and the two alignment words pass on as they stand.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, TableCellStyleDecodesColourWordsAndKeepsAlignments) {
  Read r;
  StreamWriter w;
  str(w, "Arial");
  cond(w, 1);  // "Helper"
  num(w, 2.5);
  u32(w, 0xFE123456u);  // background: bit 24 clear
  for (int v = 1; v <= 4; ++v) id(w, v);
  i32(w, 9);
  u32(w, 0xFFFFFFFFu);  // horizontal alignment
  u32(w, 0x01000000u);  // sheet background: bit 24 set
  u32(w, 0x00ABCDEFu);  // text colour
  i32(w, -90);
  u32(w, 2u);  // vertical alignment
  r.run(3664, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const VxBmObject* o = r.object();
  const auto colour = [](std::uint32_t word) { return vx::toValue(rk::colour_word::apply(word)); };
  EXPECT_EQ(*callValue(o, "setBackgroundColor"), colour(0xFE123456u));
  EXPECT_EQ(*callValue(o, "setSheetBackgroundColor"), colour(0x01000000u));
  EXPECT_EQ(*callValue(o, "setTextColor"), colour(0x00ABCDEFu));
  EXPECT_NE(*callValue(o, "setBackgroundColor"), *callValue(o, "setSheetBackgroundColor"));
  EXPECT_EQ(*callValue(o, "setHorizontalAlignment"), Value::integer(-1));
  EXPECT_EQ(*callValue(o, "setVerticalAlignment"), Value::integer(2));
  EXPECT_EQ(*callValue(o, "setTextOrientation"), Value::integer(-90));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Helper"});
}

// The system navigator's state: each map item is a new wrapper read whole
// (told to the hooks), a repeated key keeps its first wrapper, empty counts
// give an empty map and arrays, and the last flag goes to unused storage.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, NavigatorStateKeepsTheFirstWrapperAndStoresTheZoneFlag) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> written, kept;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"repeated key", {{3, "a"}, {1, "b"}, {3, "c"}}, {{1, "b"}, {3, "a"}}, {10, 20}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    w.writeCount(static_cast<std::int32_t>(c.written.size()));
    for (const auto& [key, name] : c.written) {
      i32(w, key);
      str(w, name);     // the column settings of the wrapper
      w.writeCount(0);  // no columns
    }
    w.writeCount(static_cast<std::int32_t>(c.widths.size()));
    for (int v : c.widths) i32(w, v);
    w.writeCount(0);
    i32(w, 6);
    flag(w, true);
    r.run(105, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(r.hookCount(Event::Created), static_cast<int>(1 + 2 * c.written.size())) << c.what;
    const Value* map = callValue(o, "setMapColumnSettings");
    ASSERT_NE(map, nullptr) << c.what;
    ASSERT_EQ(map->items.size(), c.kept.size()) << c.what;
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
      EXPECT_EQ(map->items[k].items[0], Value::integer(c.kept[k].first)) << c.what;
      VxBmObject* wrapper = asObject(map->items[k].items[1]);
      ASSERT_NE(wrapper, nullptr) << c.what;
      VxBmObject* settings = asObject(*callValue(wrapper, "setSysNavColumnSettings"));
      ASSERT_NE(settings, nullptr) << c.what;
      EXPECT_EQ(*callValue(settings, "setFirstColName"), Value::string(c.kept[k].second)) << c.what;
    }
    std::vector<Value> widths;
    for (int v : c.widths) widths.push_back(Value::integer(v));
    EXPECT_EQ(*callValue(o, "setRgColWidths"), Value::array(widths)) << c.what;
    EXPECT_EQ(*callValue(o, "setRgZoneColWidths"), Value::array({})) << c.what;
    EXPECT_EQ(*callValue(o, "setDomainFilter"), Value::integer(6)) << c.what;
    EXPECT_EQ(stored(r, o), (Calls{{"m_bZoneTree", Value::boolean(true)}})) << c.what;
  }
}

// The table view's colour map keeps the category of a colour's first entry.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, TableViewKeepsTheFirstCategoryOfAColour) {
  Read r;
  StreamWriter w;
  basePart(w, 95);
  w.writeCount(3);
  for (auto [colour, category] : std::vector<std::pair<unsigned, std::int64_t>>{{0xFFu, 1}, {0x10u, 2}, {0xFFu, 3}}) {
    u32(w, colour);
    id(w, category);
  }
  ids(w, {8});
  cond(w, 5);
  id(w, 9);
  r.run(962, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const VxBmObject* o = r.object();
  const auto entry = [](unsigned colour, std::int64_t category) {
    return Value::array({vx::toValue(colour), Value::id(category)});
  };
  EXPECT_EQ(*callValue(o, "setColorToCategoryIdMap"), Value::array({entry(0x10u, 2), entry(0xFFu, 1)}));
  EXPECT_EQ(callsOf(o).back(), (std::pair<std::string, Value>{"setTargetId", Value::id(9)}));
  EXPECT_EQ(queuedMembers(r).back(), "BaseTableData");
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

// The recently used view properties keep the id array of a name's first
// entry; the later array is still read whole as a new object.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, RecentlyUsedMapKeepsTheFirstArrayOfAName) {
  Read r;
  StreamWriter w;
  basePart(w, 27);
  w.writeCount(3);
  str(w, "u");
  ids(w, {1, 2});
  str(w, "t");
  ids(w, {});
  str(w, "u");
  ids(w, {3});
  r.run(3688, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* map = callValue(r.object(), "setUserToRecentlyUsedTVPMap");
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->items.size(), 2u);
  EXPECT_EQ(map->items[0].items[0], Value::string("t"));
  EXPECT_EQ(map->items[1].items[0], Value::string("u"));
  EXPECT_EQ(*callValue(asObject(map->items[1].items[1]), "setArr"), Value::array({Value::id(1), Value::id(2)}));
  EXPECT_EQ(r.hookCount(Event::Created), 4);  // the menu and three arrays
}

// The formatting item's category goes to the host setter with three a's.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, FormattingItemSetsItsCategoryThroughTheHostSpelling) {
  Read r;
  StreamWriter w;
  basePart(w, 302);
  cond(w, 1);
  str(w, "p");
  str(w, "s");
  str(w, "x");
  id(w, 44);
  i32(w, 2);
  i32(w, 3);
  id(w, 45);
  flag(w, false);
  flag(w, true);
  flag(w, false);
  r.run(3671, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const VxBmObject* o = r.object();
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setFormatOptions", "setPrefix", "setSampleText", "setSuffix",
                                                      "setCaaategoryId", "setAssociatedCategoryUniqueIndex",
                                                      "setLeadingSpaces", "setParamId", "setIsParamFromSecondarySource",
                                                      "setIsLeadingLineBreak", "setIsLeadingParam"}));
  EXPECT_EQ(*callValue(o, "setCaaategoryId"), Value::id(44));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"CalculatedValue"});
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// Records that are their base part alone consume just that part; those that
// notify tell the hooks once that their object was read, the others never.
TEST_F(SysMullionFamSymToText3dElemPatternHelper, BaseOnlyRecordsNotifyAsTheirClassSays) {
  struct Case {
    unsigned index, base;
    bool notify;
  };
  const Case cases[] = {{3653, 458, false}, {3655, 458, false}, {3656, 93, true},  {3680, 472, true},
                        {3682, 27, false},  {3685, 27, false},  {3695, 458, false}};
  for (const Case& c : cases) expectBaseOnly(c.index, c.base, c.notify);
}

}  // namespace
}  // namespace recordtest
