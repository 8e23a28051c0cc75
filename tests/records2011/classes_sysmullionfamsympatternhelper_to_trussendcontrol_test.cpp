// The class records from SysMullionFamSymPatternHelper to TrussEndControl:
// the table cell style's two colour words and its alignments, and the tree
// item's identifier widened with its sign.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// Each colour word becomes a colour with exactly one call made on it: colour
// method 200 when bit 24 is set, whatever the low bits, else the RGB of the
// swapped word; the alignments receive the word read, unchanged.
TEST_F(Records2011, TableCellStyleTurnsItsColourWordsIntoColours) {
  const struct {
    std::uint32_t word;
    Value colour;
  } cases[] = {
      {0x01ABCDEFu, Value::array({Value::string("setColorMethod"), Value::integer(200)})},
      {0x01000000u, Value::array({Value::string("setColorMethod"), Value::integer(200)})},
      {0x00ABCDEFu, Value::array({Value::string("setRGB"), Value::uinteger(0x00EFCDABu)})},
  };
  for (const auto& background : cases) {
    const auto& text = cases[2];
    Read r;
    StreamWriter w;
    str(w, "Mono");
    num(w, 0.25);
    u32(w, background.word);
    for (int k = 1; k <= 4; ++k) id(w, k);
    i32(w, -3);
    u32(w, 2);
    u32(w, text.word);
    i32(w, 90);
    u32(w, 7);
    r.run(2595, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_EQ(recordtest::setterNames(o),
              (std::vector<std::string>{"setFontName", "setTextSize", "setBackgroundColor",
                                        "setBorderBottomLineStyle", "setBorderLeftLineStyle",
                                        "setBorderRightLineStyle", "setBorderTopLineStyle", "setFlag",
                                        "setHorizontalAlignment", "setTextColor", "setTextOrientation",
                                        "setVerticalAlignment"}));
    const Calls calls = callsOf(o);
    EXPECT_EQ(calls[2].second.s, "VxBmCmColor");
    EXPECT_EQ(calls[2].second.items, std::vector<Value>{background.colour}) << std::hex << background.word;
    EXPECT_EQ(calls[9].second.items, std::vector<Value>{text.colour});
    EXPECT_EQ(calls[7].second, Value::integer(-3));
    EXPECT_EQ(calls[8].second, Value::integer(2));
    EXPECT_EQ(calls[11].second, Value::integer(7));
  }
}

// The tree item is a value: its identifier is widened with its sign, so -1
// stays -1; no hook hears of it.
TEST_F(Records2011, TreeItemDataWidensItsIdentifierWithTheSign) {
  for (int v : {-1, 5, INT32_MIN}) {
    Read r;
    StreamWriter w;
    i32(w, v);
    i32(w, 3);
    Value got = r.run(383, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(got.kind, Value::Kind::Struct);
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_EQ(got.items[0].items[1], Value::integer(v));
    EXPECT_EQ(got.items[1].items[1], Value::integer(3));
    EXPECT_TRUE(r.seen().empty());
  }
}

}  // namespace
}  // namespace records2011
