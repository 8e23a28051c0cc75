// The format-2011 map entries: what an entry consumes, what it yields, which
// objects its members create, and what the deferred entries hand to the
// dynamic queue instead of keeping it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "impl/VxBmGeomRef.h"
#include "impl/VxBmPick.h"
#include "impl/VxBmSideAlignment.h"
#include "impl/VxBmSymbolCategoryPair.h"
#include "rd/2011_91.h"
#include "recbase.h"
#include "support/records_support.h"
#include "vx/loader.h"
#include "vx/model.h"
#include "vxmodel/probe.h"
#include "vxmodel/samples.h"
#include "vx/stream.h"
#include "vx/value.h"

namespace {

using vx::StreamWriter;
using vx::Value;
using Event = vx::RecordingHook::Event;

using recordtest::className;
using recordtest::common;
using recordtest::i32;
using recordtest::id;
using recordtest::num;

class PairEntries : public recordtest::LeavesNothingAlive {
 protected:

  // Reads one entry of pair class `index` through its reader, with `target`
  // (if any) in the context; keeps what came out and how far it read.
  Value read(vx::ReadingSession& s, unsigned index, const StreamWriter& w,
             const VxSmartPtr<VxBmObject>& target = nullptr) {
    bytes = w.bytes();
    VxStreamBuf buf(bytes);
    VxBmExDynamicTypeReadingContext ctx = s.context(target);
    try {
      Value v = vx::probe::read2011(index, ctx, &buf);
      consumed = buf.offset();
      return v;
    } catch (...) {
      consumed = buf.offset();
      throw;
    }
  }
  const std::vector<vx::RecordingHook::Call>& hooks(const vx::ReadingSession& s) { return s.hooks[0]->calls(); }

  std::vector<std::uint8_t> bytes;
  std::size_t consumed = 0;
};

// Entries whose members are plain values: the stream they take, in order,
// and the pair they give (nested pairs as nested arrays).
struct Plain {
  const char* name;
  unsigned index;
  void (*write)(StreamWriter&);
  Value expected;
};
void PrintTo(const Plain& p, std::ostream* os) { *os << p.name; }

class PlainEntries : public PairEntries, public ::testing::WithParamInterface<Plain> {};

TEST_P(PlainEntries, ReadFirstThenSecondAndNothingMore) {
  const Plain& p = GetParam();
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  p.write(w);
  Value v = read(s, p.index, w);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(v, p.expected);
  EXPECT_TRUE(hooks(s).empty());
  EXPECT_TRUE(s.queue.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlainEntries,
    ::testing::Values(
        // Two element ids, the first the key.
        Plain{"ids23", 23, [](StreamWriter& w) { id(w, 11); id(w, 12); },
              Value::array({Value::id(11), Value::id(12)})},
        // The second member is itself an entry of class 21: an id, then a double.
        Plain{"nested889", 889, [](StreamWriter& w) { id(w, 5); id(w, 6); num(w, 2.5); },
              Value::array({Value::id(5), Value::array({Value::id(6), Value::number(2.5)})})},
        // The first member is an entry of class 18: an id, then an int32.
        Plain{"nested1608", 1608, [](StreamWriter& w) { id(w, 7); i32(w, -3); id(w, 9); },
              Value::array({Value::array({Value::id(7), Value::integer(-3)}), Value::id(9)})},
        Plain{"intId807", 807, [](StreamWriter& w) { i32(w, 4); id(w, 40); },
              Value::array({Value::integer(4), Value::id(40)})},
        Plain{"idUint1378", 1378, [](StreamWriter& w) { id(w, 8); VxUInt32Reader::write(w, 4000000000u); },
              Value::array({Value::id(8), Value::uinteger(4000000000u)})},
        Plain{"idBool2518", 2518, [](StreamWriter& w) { id(w, 8); boolReader::write(w, true); },
              Value::array({Value::id(8), Value::boolean(true)})}),
    [](const ::testing::TestParamInfo<Plain>& i) { return std::string(i.param.name); });

// A member of a model class is always a new object, announced to the hooks,
// even when the entry reader's own context names a target.
TEST_F(PairEntries, ObjectMemberIsNewEvenWithATargetInTheContext) {
  vx::ReadingSession s(nullptr, 1);
  auto target = VxSmartPtr<VxBmObject>::attach(
      static_cast<VxBmObject*>(VxBmSideAlignment::desc()->create()));
  StreamWriter w;
  id(w, 3);
  common(w, 5771);
  Value v = read(s, 91, w, target);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.items[0], Value::id(3));
  ASSERT_EQ(v.items[1].kind, Value::Kind::Object);
  VxRxObject* made = v.items[1].object.get();
  EXPECT_NE(made, static_cast<VxRxObject*>(target.get()));
  EXPECT_EQ(className(made), "VxBmSideAlignment");
  ASSERT_EQ(hooks(s).size(), 1u);
  EXPECT_EQ(hooks(s)[0].event, Event::Created);
  EXPECT_EQ(static_cast<VxRxObject*>(hooks(s)[0].object.get()), made);
  EXPECT_TRUE(target->calls().empty());
}

// The first member is a record read before the int32, which has no context.
TEST_F(PairEntries, ObjectFirstThenInteger) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  i32(w, 42);  // the stand-in record of class 2577 consumes nothing
  Value v = read(s, 2854, w);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(className(v.items[0].object.get()), "VxBmSymbolCategoryPair");
  EXPECT_EQ(v.items[1], Value::integer(42));
  ASSERT_EQ(hooks(s).size(), 1u);
}

// A map of entries whose second member is an object: every entry read makes
// a new object, also the one whose key repeats and is dropped.
TEST_F(PairEntries, MapOfObjectEntriesAnnouncesEveryEntryAndKeepsTheFirstOfAKey) {
  using Entry = std::pair<VxBmObjectId, VxSmartPtr<VxBmSideAlignment>>;
  using Map = rk::Map<rk::Rec<rk::Idx2011, 91, Entry, 6>>;
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  w.writeCount(3);
  for (std::int64_t key : {2, 1, 2}) {
    id(w, key);
    common(w, 5771);
  }
  bytes = w.bytes();
  VxStreamBuf buf(bytes);
  {
    Map::type m = Map::read(s.context(), &buf);
    EXPECT_EQ(buf.offset(), bytes.size());
    ASSERT_EQ(m.size(), 2u);
    ASSERT_EQ(hooks(s).size(), 3u);
    // The entry read first for key 2 is the one kept.
    EXPECT_EQ(static_cast<VxBmObject*>(m[VxBmObjectId::fromValue(2)].get()), hooks(s)[0].object.get());
    EXPECT_EQ(static_cast<VxBmObject*>(m[VxBmObjectId::fromValue(1)].get()), hooks(s)[1].object.get());
  }
}

// A stream that ends inside `second` leaves nothing behind: the object of
// `first` is released with the partly read pair.
TEST_F(PairEntries, StreamEndingInsideSecondReleasesFirst) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;  // the stand-in record of class 2577, then no int32
  EXPECT_THROW(read(s, 2854, w), VxError);
  EXPECT_EQ(hooks(s).size(), 1u);
}

// ---- deferred entries ----

// The disposition of a deferred pair member: no owner, no property, pair
// element given, index and last field -1.
void expectPairDisposition(const VxBm::Loader::ValueDisposition& d, int element) {
  EXPECT_EQ(d.owner, nullptr);
  EXPECT_EQ(d.property, nullptr);
  EXPECT_EQ(d.index, -1);
  EXPECT_EQ(d.pairElementPresent, 1);
  // Unaligned in the packed layout: the check takes a copy, as no reference
  // may bind to it.
  EXPECT_EQ(std::int32_t{d.pairElement}, element);
  EXPECT_EQ(d.flag, 0);
  EXPECT_EQ(d.last, -1);
}

TEST_F(PairEntries, TwoObjectsAreQueuedAsElementZeroThenOneAndThePairStaysEmpty) {
  for (unsigned index : {1365u, 1621u, 2336u, 2850u}) {
    SCOPED_TRACE("class " + std::to_string(index));
    vx::ReadingSession s(nullptr, 1);
    StreamWriter w;  // both members are stand-in records that consume nothing
    Value v = read(s, index, w);
    EXPECT_EQ(v, Value::array({Value::null(), Value::null()}));
    const auto& q = s.queue.entries();
    ASSERT_EQ(q.size(), 2u);
    ASSERT_EQ(hooks(s).size(), 2u);
    for (int k = 0; k < 2; ++k) {
      expectPairDisposition(q[k].disposition, k);
      ASSERT_EQ(q[k].value.type(), VxTfVariant::kObject);
      // Each queued object is the one created for that member.
      EXPECT_EQ(q[k].value.asObject(), static_cast<VxRxObject*>(hooks(s)[k].object.get()));
    }
    EXPECT_NE(q[0].value.asObject(), q[1].value.asObject());
    EXPECT_TRUE(s.queue.resolves().empty());
  }
}

TEST_F(PairEntries, DoubleSecondIsQueuedAsANumberAndReturnedAsZero) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  num(w, 4.5);
  Value v = read(s, 1070, w);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(v, Value::array({Value::null(), Value::number(0.0)}));
  const auto& q = s.queue.entries();
  ASSERT_EQ(q.size(), 2u);
  expectPairDisposition(q[0].disposition, 0);
  EXPECT_EQ(className(q[0].value.asObject()), "VxBmGeomRef");
  expectPairDisposition(q[1].disposition, 1);
  EXPECT_EQ(q[1].value, VxTfVariant(4.5));
}

TEST_F(PairEntries, ElementIdSecondIsQueuedAsAStubAndReturnedAsTheNullId) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  id(w, 77);
  Value v = read(s, 1618, w);
  EXPECT_EQ(v, Value::array({Value::null(), Value::id(0)}));
  const auto& q = s.queue.entries();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(className(q[0].value.asObject()), "VxBmPick");
  ASSERT_EQ(q[1].value.type(), VxTfVariant::kStub);
  ASSERT_NE(q[1].value.asStub(), nullptr);
  EXPECT_EQ(q[1].value.asStub()->id(), 77);
  expectPairDisposition(q[1].disposition, 1);
}

TEST_F(PairEntries, IdIntegerPairIsQueuedAsAnUntypedTwoElementArray) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  ElementIdIntPair201120230Reader::write(w, {VxBmObjectId::fromValue(6), 1LL << 40});
  read(s, 599, w);
  EXPECT_EQ(consumed, bytes.size());
  const auto& q = s.queue.entries();
  ASSERT_EQ(q.size(), 2u);
  const VxTfVariant& second = q[1].value;
  ASSERT_EQ(second.type(), VxTfVariant::kArray);
  ASSERT_EQ(second.asArray().length(), 2);
  EXPECT_EQ(second.asArray()[0].asStub()->id(), 6);
  EXPECT_EQ(second.asArray()[1], VxTfVariant(1LL << 40));
}

TEST_F(PairEntries, IdArrayIsQueuedAsTypedArray269) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;
  VxBmObjectIdArray ids;
  ids.append(VxBmObjectId::fromValue(3));
  ids.append(VxBmObjectId::fromValue(4));
  ElementIdArrWrapper201120240Reader::write(w, ids);
  read(s, 603, w);
  const auto& q = s.queue.entries();
  ASSERT_EQ(q.size(), 2u);
  const VxTfVariant& second = q[1].value;
  EXPECT_EQ(second.type(), 269);
  ASSERT_EQ(second.asArray().length(), 2);
  EXPECT_EQ(second.asArray()[0].asStub()->id(), 3);
  EXPECT_EQ(second.asArray()[1].asStub()->id(), 4);
}

// The value of `first` is in the queue before `second` is read, and stays
// there when reading `second` fails.
TEST_F(PairEntries, FirstStaysQueuedWhenSecondFails) {
  vx::ReadingSession s(nullptr, 1);
  StreamWriter w;  // no element id after the stand-in record
  EXPECT_THROW(read(s, 1618, w), VxError);
  ASSERT_EQ(s.queue.entries().size(), 1u);
  EXPECT_EQ(std::int32_t{s.queue.entries()[0].disposition.pairElement}, 0);
}

}  // namespace
