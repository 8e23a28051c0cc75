// The class records from VarSketchSlopeConstrObj to WallSweepInfo: the sheet
// set's save time kept as its packed bits and its ordered sheet list made
// inline, and the rectangular opening's fixed integer arrays.
#include "fields.h"
#include "vx/order.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

const Value* storedMember(const Read& r, const std::string& member, std::string* storage = nullptr) {
  static Value found;
  for (const auto& [cls, name, value] : r.stored(r.object())) {
    if (name != member) continue;
    if (storage) *storage = cls;
    found = value;
    return &found;
  }
  return nullptr;
}

// The save time goes to the storage member as an unsigned 64-bit variant of
// the date's packing, bit for bit also for a negative stamp; the drawing ids
// go to a new ordered sheet list that no hook hears of, through the list's
// own setter (not its implementation object's), and the sheet set receives
// the list.
TEST_F(Records2011, SheetSetKeepsItsSaveTimeAsPackedBits) {
  const std::pair<long long, std::uint64_t> cases[] = {
      {1700000000LL, 1700000000ULL}, {-1LL, ~0ULL}, {0LL, 0ULL}, {INT64_MIN, 1ULL << 63}};
  for (const auto& [stamp, bits] : cases) {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.pairs = 0;
    element.write(w);
    str(w, "sheets");
    ids(w, {31, 32, 33});
    ATime201120240Reader::write(w, VxDbImpDate(stamp));
    vx::order::Recording rec;
    r.run(2743, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(rec.calls({"VxBmOrderedViewSheetList::", "getInternalImpl VxBmOrderedViewSheetList"}),
              std::vector<std::string>{"VxBmOrderedViewSheetList::setDbDrawingIds"});
    std::string storage;
    const Value* saved = storedMember(r, "m_atimeLastSaved", &storage);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(storage, "VxBmUnusedStorage2011_2689");
    EXPECT_EQ(*saved, Value::uinteger(bits)) << stamp;

    VxBmObject* o = r.object();
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmViewSheetSet"}, {Event::ElementRead, "VxBmViewSheetSet"}}));
    const Value* list = callValue(o, "setOrderedViewSheetList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->kind, Value::Kind::Object);
    auto* listObject = static_cast<VxBmObject*>(list->object->queryX(VxBmObject::desc()));
    EXPECT_EQ(className(listObject), "VxBmOrderedViewSheetList");
    EXPECT_EQ(callsOf(listObject),
              (Calls{{"setDbDrawingIds", Value::array({Value::id(31), Value::id(32), Value::id(33)})}}));
    EXPECT_EQ(*callValue(o, "setName"), Value::string("sheets"));
  }
}

// The opening's id arrays hold two and four integers with no count before
// them: the step id follows the sixth integer directly.
TEST_F(Records2011, RectOpeningReadsItsFixedArraysWithoutCounts) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  i32(w, 1);
  id(w, 2);
  id(w, 3);
  id(w, 4);
  flag(w, true);
  w.writeCount(1);
  flag(w, false);
  for (int v : {10, 11, 20, 21, 22, 23}) i32(w, v);
  i32(w, 30);
  r.run(2773, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Calls calls = callsOf(r.object());
  ASSERT_GE(calls.size(), 3u);
  const Calls own(calls.end() - 3, calls.end());
  EXPECT_EQ(own, (Calls{{"setMidEndsIds", Value::array({Value::integer(10), Value::integer(11)})},
                        {"setOpeningFacesIds", Value::array({Value::integer(20), Value::integer(21),
                                                             Value::integer(22), Value::integer(23)})},
                        {"setOpeningStepId", Value::integer(30)}}));
  EXPECT_EQ(*callValue(r.object(), "setIsTrueBooleanArr"), Value::array({Value::boolean(false)}));
}

}  // namespace
}  // namespace records2011
