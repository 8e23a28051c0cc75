// The class records from GARRpc to GPolyMesh: what a record consumes and what
// the model and the dynamic queue receive, for the records whose reading is
// more than a list of setters.
#include <cstdint>
#include <string>
#include <vector>

#include "records_support.h"

namespace recordtest {
namespace {

using Calls = std::vector<std::pair<std::string, Value>>;

void u32(StreamWriter& w, std::uint32_t v) { VxUInt32Reader::write(w, v); }

// The graphics-node part: the node's info (tag, control command, style id, flags).
void gnode(StreamWriter& w) {
  i32(w, 1);
  i32(w, 2);
  id(w, 3);
  u32(w, 4);
}

using GARRpcToGPolyMesh = LeavesNothingAlive;

// An edge's faces and neighbours are three pairs of static integers with no
// count before them, each pair through one disposition of its member; the edge
// points are plain values (no hook told) in a counted list and a fixed pair.
TEST_F(GARRpcToGPolyMesh, EdgeReadsThreeStaticIntegerPairsWithoutCounts) {
  Read r;
  StreamWriter w;
  gnode(w);
  for (int v = 11; v <= 16; ++v) StaticIntegerReader::write(w, v);
  w.writeCount(1);
  common(w, 5252);
  common(w, 5252);
  common(w, 5252);
  VxUInt8Reader::write(w, 0x81);
  i32(w, 99);  // the next record's
  r.run(1169, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Faces", "Faces", "Next", "Next", "Prev", "Prev"}));
  std::vector<Value> queued;
  for (const auto& e : r.session.queue.entries()) {
    queued.push_back(vx::toValue(e.value));
    EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object()));
    EXPECT_EQ(e.disposition.index, -1);
  }
  std::vector<Value> want;
  for (int v = 11; v <= 16; ++v) want.push_back(vx::toValue(VxTfVariant(v)));
  EXPECT_EQ(queued, want);
  EXPECT_TRUE(r.session.queue.resolves().empty());
  const Calls calls = callsOf(r.object());
  ASSERT_EQ(setterNames(r.object()),
            (std::vector<std::string>{"setGInfo", "setInteriorEdgePnts", "setFirstAndLastEdgePnts", "setFlags"}));
  EXPECT_EQ(calls[1].second.items.size(), 1u);
  EXPECT_EQ(calls[2].second.items.size(), 2u);
  EXPECT_EQ(calls[3].second, vx::toValue(static_cast<unsigned char>(0x81)));
  EXPECT_EQ(r.hooks().size(), 1u);
}

// A fixed pair that the stream cuts short fails on the stream, past the
// first integer of the pair: no count is ever read in its place.
TEST_F(GARRpcToGPolyMesh, EdgeWithAShortPairFailsOnTheStream) {
  Read r;
  StreamWriter w;
  gnode(w);
  for (int v = 11; v <= 15; ++v) StaticIntegerReader::write(w, v);
  EXPECT_THROW(r.run(1169, w), VxStreamError);
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Faces", "Faces", "Next", "Next", "Prev"}));
}

// A fill colour override is a colour word; the flip control's colour override
// is the word itself, bit 24 and all.
TEST_F(GARRpcToGPolyMesh, OnlyColourWordsBecomeColours) {
  const std::uint32_t byMethod = 0x01ABCDEFu, rgb = 0x00ABCDEFu;
  const auto colour = [](Value item) {
    Value c;
    c.kind = Value::Kind::Struct;
    c.s = "VxBmCmColor";
    c.items = {std::move(item)};
    return c;
  };
  const struct {
    unsigned index;
    std::uint32_t word;
    const char* setter;
    Value got;
  } cases[] = {
      {1858, byMethod, "setColor", colour(Value::array({Value::string("setColorMethod"), Value::integer(200)}))},
      {1858, rgb, "setColor", colour(Value::array({Value::string("setRGB"), Value::uinteger(0x00EFCDABu)}))},
      {1862, byMethod, "setColorOverride", Value::uinteger(byMethod)},
      {1862, rgb, "setColorOverride", Value::uinteger(rgb)},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    if (c.index == 1862) {
      gnode(w);
      for (int k = 0; k < 3; ++k) VxGePoint3dReader<double>::write(w, VxGePoint3d{});
      doubleReader::write(w, 1);
      doubleReader::write(w, 2);
      i32(w, 3);
    }
    u32(w, c.word);
    if (c.index == 1862) boolReader::write(w, true);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
    const Value* got = callValue(r.object(), c.setter);
    ASSERT_NE(got, nullptr) << c.index;
    if (c.got.kind == Value::Kind::Struct) {
      EXPECT_EQ(got->s, c.got.s) << std::hex << c.word;
      EXPECT_EQ(got->items, c.got.items) << std::hex << c.word;
    } else {
      EXPECT_EQ(*got, c.got) << std::hex << c.word;
    }
  }
}

}  // namespace
}  // namespace recordtest
