// The class records from StairsRunLengthGStep to SysMullionFamSym: a deferred
// list looked up on another class than the record's own, and the framing
// user data's deferred members of its storage, each resolved at once, between
// fixed pairs read without a count.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// "Info" of the attachment data is the member of VxBmAttachmentData, on this
// object; every item goes through the queue, none for an empty or negative
// count.
TEST_F(Records2011, StructAttDataLooksItsListUpOnTheAttachmentData) {
  for (const std::vector<int>& items : {std::vector<int>{4, 5, 6}, std::vector<int>{}}) {
    Read r;
    StreamWriter w;
    condList(w, items);
    r.run(2522, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    ASSERT_EQ(r.session.queue.entries().size(), items.size());
    for (const auto& e : r.session.queue.entries()) {
      EXPECT_EQ(recordtest::memberName(e.disposition), "Info");
      EXPECT_EQ(e.disposition.property->owner()->name().toUtf8(), "VxBmAttachmentData");
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object()));
    }
    EXPECT_TRUE(r.session.queue.resolves().empty());
  }
  Read r;
  StreamWriter w;
  w.writeCount(-1);
  r.run(2522, w);
  EXPECT_EQ(r.consumed, r.bytes.size());
  EXPECT_TRUE(r.session.queue.entries().empty());
}

// The framing user data: its releases and saved representation belong to its
// storage (key 2480) and are each resolved right after their values, before
// the setters; the connection types and the four bool pairs are two items
// each with no count.
TEST_F(Records2011, StructFramUserDataResolvesItsStorageMembersAndReadsFixedPairs) {
  Read r;
  StreamWriter w;
  cond(w, 1);            // "m_startRelease"
  cond(w, 2);            // "m_endRelease"
  condList(w, {3, 4});   // "m_pSavedGRep"
  num(w, 1.5);
  id(w, 11);
  id(w, 12);
  for (int k = 0; k < 10; ++k) i32(w, 20 + k);
  for (int k = 0; k < 8; ++k) flag(w, k % 2 == 0);  // extended, symbolic extended, miter locked, miter
  flag(w, true);
  r.run(2533, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r),
            (std::vector<std::string>{"m_startRelease", "m_endRelease", "m_pSavedGRep", "m_pSavedGRep"}));
  for (const auto& e : r.session.queue.entries())
    EXPECT_EQ(className(static_cast<VxBmObject*>(e.disposition.owner)), "VxBmUnusedStorage2011_2480");
  std::vector<std::string> resolved;
  for (const auto& res : r.session.queue.resolves()) resolved.push_back(recordtest::memberName(res.disposition));
  EXPECT_EQ(resolved, (std::vector<std::string>{"m_startRelease", "m_endRelease", "m_pSavedGRep"}));
  const Value* types = callValue(o, "setConnectionType");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->items, (std::vector<Value>{Value::id(11), Value::id(12)}));
  const Value* miter = callValue(o, "setEndMiter");
  ASSERT_NE(miter, nullptr);
  EXPECT_EQ(miter->items, (std::vector<Value>{Value::boolean(true), Value::boolean(false)}));
}

}  // namespace
}  // namespace records2011
