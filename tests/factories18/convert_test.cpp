// The conversions of read values into the variants a readers factory returns.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "readerkit/convert.h"
#include "support/live_guard.h"
#include "vx/value.h"

// Stand-ins of host structs whose byte counts the host fixes.
class VxBmContinuousRailOverride {
 public:
  // Two bools take two bytes, which is the blob size expected below; {true, false} is expected as
  // the bytes 1, 0.
  bool first = false, second = false;
  vx::Value vxValue() const { return vx::Value::array({vx::Value::boolean(first), vx::Value::boolean(second)}); }
};
class VxBmRepeaterCoordinates {
 public:
  int u = 0, v = 0, w = 0;
  vx::Value vxValue() const { return vx::Value::array({vx::Value::integer(u), vx::Value::integer(v), vx::Value::integer(w)}); }
};
class VxBmDirectShapeOptions {
 public:
  // Five ints give the 20 bytes the size check expects. The value shows the first flag alone, so
  // the size is what this struct is for.
  int flags[5] = {};
  vx::Value vxValue() const { return vx::Value::integer(flags[0]); }
};
// A filter holds a variant: a copy of its bytes alone would not hold it.
class VxBmBrowserFilter {
 public:
  VxTfVariant value;
  vx::Value vxValue() const { return vx::toValue(value); }
};
class VxBmTagPair {
 public:
  int a = 0, b = 0;
  // Orders by a, then by b, because std::map needs a strict ordering of its keys. {1, 0} sorts
  // before {2, 0}, and two pairs count as the same key only when both numbers match.
  friend bool operator<(const VxBmTagPair& x, const VxBmTagPair& y) { return x.a < y.a || (x.a == y.a && x.b < y.b); }
  vx::Value vxValue() const { return vx::Value::array({vx::Value::integer(a), vx::Value::integer(b)}); }
};

namespace factories18 {
namespace {

using vx::Value;

class Thing : public VxRxObject {};

// Builds the expected value of a typed array: a plain array first, then its kind and code are set,
// so that it can be told from the untyped array a pair gives.
Value variant(int code, std::vector<Value> items) {
  Value v = Value::array(std::move(items));
  v.kind = Value::Kind::Variant;
  v.code = code;
  return v;
}

VxBmObjectId id(std::int64_t v) { return VxBmObjectId::fromValue(v); }

// Checks that the variant holds a blob object and hands out its contents. The reference is
// borrowed from the object the variant holds, so keep the variant alive while using it.
const VxBmBlobObjectImpl& blobOf(const VxTfVariant& v) {
  EXPECT_EQ(v.type(), VxTfVariant::kObject);
  EXPECT_TRUE(v.asObject() && v.asObject()->isKindOf(VxBmBlobObject::desc()));
  return *static_cast<VxBmBlobObject*>(v.asObject())->getImpl();
}

class Convert : public vxtest::LiveGuard {};

enum class Kind : int { A = 4 };
// Derives from VxGUID and adds nothing but its constructors, to check that a derived id type still
// converts as a GUID and not as a struct blob.
class TypeId : public VxGUID {
 public:
  using VxGUID::VxGUID;
};

TEST_F(Convert, SingleValuesKeepTheirKind) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = 0xab;
  struct Case {
    const char* what;
    VxTfVariant got;
    int type;
    Value value;
  };
  // The type column is needed because the value form drops the width: int -7 and short -3 are both
  // compared as plain integers. The handle must stay unsigned, since 0xF000000000000002 read as a
  // signed 64-bit number would be -1152921504606846974. The float is compared with the full
  // expansion of 0.1f, because the double nearest to 0.1 is a different number.
  const std::vector<Case> cases = {
      {"element id", rk::toVariant(id(12)), VxTfVariant::kStub, Value::id(12)},
      {"null element id", rk::toVariant(VxBmObjectId()), VxTfVariant::kStub, Value::id(0)},
      {"handle with the top bit", rk::toVariant(VxDbHandle(0xF000000000000002ull)), VxTfVariant::kUInt64,
       Value::uinteger(0xF000000000000002ull)},
      {"64-bit -1", rk::toVariant(-1LL), VxTfVariant::kInt64, Value::integer(-1)},
      {"int", rk::toVariant(-7), VxTfVariant::kInt32, Value::integer(-7)},
      {"short", rk::toVariant(static_cast<short>(-3)), VxTfVariant::kInt16, Value::integer(-3)},
      {"unsigned char", rk::toVariant(static_cast<unsigned char>(250)), VxTfVariant::kUInt8, Value::uinteger(250)},
      {"unsigned int", rk::toVariant(4000000000u), VxTfVariant::kUInt32, Value::uinteger(4000000000u)},
      {"bool", rk::toVariant(true), VxTfVariant::kBool, Value::boolean(true)},
      {"enumeration", rk::toVariant(Kind::A), VxTfVariant::kInt32, Value::integer(4)},
      {"float, widened exactly", rk::toVariant(0.1f), VxTfVariant::kDouble, Value::number(0.100000001490116119384765625)},
      {"type id holding a GUID", rk::toVariant(TypeId(bytes)), VxTfVariant::kGUID,
       Value::string("ab000000-0000-0000-0000-000000000000")},
      {"variant, wrapped", rk::toVariant(VxTfVariant(7)), VxTfVariant::kArray, Value::array({Value::integer(7)})},
      {"empty variant, wrapped", rk::toVariant(VxTfVariant()), VxTfVariant::kArray, Value::array({Value::null()})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.type(), c.type) << c.what;
    EXPECT_EQ(vx::toValue(c.got), c.value) << c.what;
  }
}

TEST_F(Convert, DescriptionsAreWeak) {
  VxTfClass* cls = VxRxObject::desc();
  // A class description is stored as a weak pointer, so its type differs from the kObject a smart
  // pointer gives, while the pointer itself comes back unchanged.
  VxTfVariant v = rk::toVariant(cls);
  EXPECT_EQ(v.type(), VxTfVariant::kWeakObject);
  EXPECT_EQ(v.asWeak(), cls);
  VxTfProperty* p = cls->addMember("convertTestMember");
  EXPECT_EQ(rk::toVariant(p).asWeak(), p);
}

TEST_F(Convert, AnObjectVariantHoldsItsOwnReference) {
  auto thing = vx::make<Thing>();
  {
    // The local pointer is the first reference and the variant takes a second, giving 2 inside the
    // block. Leaving the block destroys the variant and brings the count back to 1.
    VxTfVariant v = rk::toVariant(thing);
    EXPECT_EQ(v.asObject(), thing.get());
    EXPECT_EQ(thing->refCount(), 2);
  }
  EXPECT_EQ(thing->refCount(), 1);
  // A null smart pointer still gives an object variant, one with a null pointer inside, and not an
  // empty variant, so the kind does not depend on the value.
  VxTfVariant none = rk::toVariant(VxSmartPtr<Thing>());
  EXPECT_EQ(none.type(), VxTfVariant::kObject);
  EXPECT_EQ(none.asObject(), nullptr);
}

TEST_F(Convert, PairsAreUntypedTwoElementArrays) {
  auto thing = vx::make<Thing>();
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair{id(3), thing})),
            Value::array({Value::id(3), Value::obj(VxRxObjectPtr(thing))}));
  // A null object keeps its place as a null element; dropping it would leave one item and shift
  // the meaning of the positions.
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair{id(3), VxSmartPtr<Thing>()})), Value::array({Value::id(3), Value::null()}));
  // An inner pair stays a nested array and is not flattened: ((1, 5), 2.5) becomes [[1, 5], 2.5].
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair{std::pair{id(1), 5LL}, 2.5})),
            Value::array({Value::array({Value::id(1), Value::integer(5)}), Value::number(2.5)}));
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair{id(1), VxTfVariant(VxString("x"))})),
            Value::array({Value::id(1), Value::array({Value::string("x")})}));
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair{VxString("a"), id(2)})), Value::array({Value::string("a"), Value::id(2)}));
  // Two ints could also fit a typed int array (code 261), but a pair stays an untyped array even
  // when its members have the same type.
  VxTfVariant same = rk::toVariant(std::pair{1, 1});
  EXPECT_EQ(same.type(), VxTfVariant::kArray);
  // The variants, pairs and expected values above were temporaries, so each reference they took is
  // released by now.
  EXPECT_EQ(thing->refCount(), 1);
}

// Pairs whose members went to the queue arrive as constructed.
TEST_F(Convert, DefaultPairsKeepTwoElements) {
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair<VxSmartPtr<Thing>, double>())),
            Value::array({Value::null(), Value::number(0)}));
  // An id array without items arrives as an empty array of code 269, not as null, so the second
  // element keeps its kind.
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair<VxSmartPtr<Thing>, VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>>())),
            Value::array({Value::null(), variant(269, {})}));
  EXPECT_EQ(vx::toValue(rk::toVariant(std::pair<VxSmartPtr<Thing>, std::pair<VxBmObjectId, long long>>())),
            Value::array({Value::null(), Value::array({Value::id(0), Value::integer(0)})}));
}

TEST_F(Convert, MapsAreTypedArraysOfEntriesInKeyOrder) {
  // The entries are given as 5, -1, 3 and expected as -1, 3, 5, because the conversion follows the
  // map's own order.
  std::map<int, VxBmObjectId> m{{5, id(50)}, {-1, id(10)}, {3, id(30)}};
  EXPECT_EQ(vx::toValue(rk::toVariant(m)),
            variant(271, {Value::array({Value::integer(-1), Value::id(10)}), Value::array({Value::integer(3), Value::id(30)}),
                          Value::array({Value::integer(5), Value::id(50)})}));
  // Key 1 has an empty inner map, which must still appear as a typed array of code 271 with no
  // items. The variant 7 under key 3 is wrapped, giving [3, [7]].
  std::map<VxBmObjectId, std::map<VxBmObjectId, VxTfVariant>> nested{{id(1), {}}, {id(2), {{id(3), VxTfVariant(7)}}}};
  EXPECT_EQ(vx::toValue(rk::toVariant(nested)),
            variant(271, {Value::array({Value::id(1), variant(271, {})}),
                          Value::array({Value::id(2), variant(271, {Value::array({Value::id(3), Value::array({Value::integer(7)})})})})}));
  std::map<VxBmObjectId, std::pair<Kind, int>> pairs{{id(4), {Kind::A, 9}}};
  EXPECT_EQ(vx::toValue(rk::toVariant(pairs)),
            variant(271, {Value::array({Value::id(4), Value::array({Value::integer(4), Value::integer(9)})})}));
  VxTfVariant empty = rk::toVariant(std::map<int, int>());
  EXPECT_EQ(empty.type(), 271);
  EXPECT_TRUE(empty.asArray().isEmpty());
}

TEST_F(Convert, ArraysAndSetsTakeTheCodeOfTheirItems) {
  auto thing = vx::make<Thing>();
  VxArrayEx<int, VxMemoryAllocator<int>> ints;
  // Given in descending order on purpose: an array keeps 2, 1 as appended, while the set of ids 9
  // and 2 further down comes out sorted as 2, 9.
  ints.append(2);
  ints.append(1);
  VxArrayEx<VxSmartPtr<Thing>> objects;
  objects.append(thing);
  objects.append(VxSmartPtr<Thing>());
  VxArrayEx<VxGUID, VxMemoryAllocator<VxGUID>> guids;
  guids.append(VxGUID());
  VxArrayEx<double, VxMemoryAllocator<double>> doubles;
  doubles.append(1.5);
  VxArrayEx<VxArrayEx<double, VxMemoryAllocator<double>>> doubleArrays;
  doubleArrays.append(doubles);
  VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>> ids;
  ids.append(id(8));
  VxArrayEx<VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>> idArrays;
  idArrays.append(ids);
  idArrays.append(VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>());
  VxTfVariantArray variants;
  // The repeated 1 checks that equal items are kept, and the bool between the ints checks that
  // each item keeps its own kind inside its one-element wrapper.
  variants.append(VxTfVariant(1));
  variants.append(VxTfVariant(true));
  variants.append(VxTfVariant(1));

  EXPECT_EQ(vx::toValue(rk::toVariant(ints)), variant(261, {Value::integer(2), Value::integer(1)}));
  EXPECT_EQ(vx::toValue(rk::toVariant(objects)), variant(265, {Value::obj(VxRxObjectPtr(thing)), Value::null()}));
  EXPECT_EQ(vx::toValue(rk::toVariant(guids)).code, 266);
  EXPECT_EQ(vx::toValue(rk::toVariant(std::set<VxBmObjectId>{id(9), id(2)})), variant(269, {Value::id(2), Value::id(9)}));
  // The code of an array of arrays is 256 above that of its inner array: 263 gives 519 here, and
  // 269 gives 525 for the id arrays below.
  EXPECT_EQ(vx::toValue(rk::toVariant(doubleArrays)), variant(519, {variant(263, {Value::number(1.5)})}));
  EXPECT_EQ(vx::toValue(rk::toVariant(idArrays)), variant(525, {variant(269, {Value::id(8)}), variant(269, {})}));
  EXPECT_EQ(vx::toValue(rk::toVariant(variants)),
            variant(271, {Value::array({Value::integer(1)}), Value::array({Value::boolean(true)}),
                          Value::array({Value::integer(1)})}));
  // With no items to look at, the code can come only from the static item type, so each empty
  // container must still report the code of its kind. The last branch of the chain serves 271.
  for (int code : {261, 265, 266, 269, 271}) {
    VxTfVariant empty = code == 261   ? rk::toVariant(VxArrayEx<int, VxMemoryAllocator<int>>())
                        : code == 265 ? rk::toVariant(VxArrayEx<VxSmartPtr<Thing>>())
                        : code == 266 ? rk::toVariant(VxArrayEx<VxGUID, VxMemoryAllocator<VxGUID>>())
                        : code == 269 ? rk::toVariant(std::set<VxBmObjectId>())
                                      : rk::toVariant(VxTfVariantArray());
    EXPECT_EQ(empty.type(), code);
    EXPECT_TRUE(empty.asArray().isEmpty()) << code;
  }
  // Sized once to the item count.
  EXPECT_EQ(rk::toVariant(variants).asArray().allocatedLength(), 3);
  EXPECT_EQ(rk::toVariant(std::map<int, int>{{1, 1}, {2, 2}}).asArray().allocatedLength(), 2);
}

TEST_F(Convert, StructsBecomeBlobsOfTheHostsSize) {
  struct Case {
    const char* what;
    VxTfVariant got;
    const char* name;
    unsigned bytes;
  };
  // The blob's struct name and byte count are both checked, since either alone could match a wrong
  // struct. The point's 24 bytes are three doubles.
  const std::vector<Case> cases = {
      {"two flags", rk::toVariant(VxBmContinuousRailOverride{true, false}), "VxBmContinuousRailOverride", 2},
      {"three ints", rk::toVariant(VxBmRepeaterCoordinates{1, 2, 3}), "VxBmRepeaterCoordinates", 12},
      {"options", rk::toVariant(VxBmDirectShapeOptions{}), "VxBmDirectShapeOptions", 20},
      {"matrix", rk::toVariant(VxGeMatrix3d{}), "VxGeMatrix3d", 128},
      {"point", rk::toVariant(VxGePoint3d{1, 2, 3}), "VxGePoint3d", 24},
  };
  for (const Case& c : cases) {
    const VxBmBlobObjectImpl& blob = blobOf(c.got);
    EXPECT_EQ(blob.structClass()->name().toUtf8(), c.name) << c.what;
    EXPECT_EQ(blob.size(), c.bytes) << c.what;
    // The temporaries that filled the table are gone once it is built, so the variant in the table
    // must be the blob's only owner.
    EXPECT_EQ(c.got.asObject()->refCount(), 1) << c.what;
  }
  const VxBmBlobObjectImpl& flags = blobOf(cases[0].got);
  EXPECT_EQ(flags.bytes(), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(blobOf(cases[4].got).value(), vx::toValue(VxGePoint3d{1, 2, 3}));
}

TEST_F(Convert, EqualStructsGiveTwoBlobsWithEqualContents) {
  VxTfVariant a = rk::toVariant(VxBmRepeaterCoordinates{4, 5, 6});
  VxTfVariant b = rk::toVariant(VxBmRepeaterCoordinates{4, 5, 6});
  // Each conversion makes its own blob object; equal contents do not make two variants share one.
  EXPECT_NE(a.asObject(), b.asObject());
  EXPECT_EQ(blobOf(a).bytes(), blobOf(b).bytes());
  EXPECT_EQ(blobOf(a).value(), blobOf(b).value());
}

TEST_F(Convert, ABlobKeepsAValidCopyOfAStructHoldingAVariant) {
  auto thing = vx::make<Thing>();
  // Declared outside the block so that it outlives the filter it is made from.
  VxTfVariant result;
  {
    // The count of thing is 2 with this filter, 3 once the blob has its copy, and 2 again after
    // the block. A mere copy of the bytes would take no reference and leave it at 1.
    VxBmBrowserFilter filter{VxTfVariant(VxRxObjectPtr(thing))};
    result = rk::toVariant(filter);
  }  // the caller's copy is gone
  EXPECT_EQ(blobOf(result).size(), 40u);
  EXPECT_EQ(blobOf(result).value(), Value::obj(VxRxObjectPtr(thing)));
  EXPECT_EQ(thing->refCount(), 2);  // ours and the blob's
  // Assigning an empty variant releases the blob, which must destroy the struct copy properly for
  // the reference inside it to be given back.
  result = VxTfVariant();
  EXPECT_EQ(thing->refCount(), 1);
}

TEST_F(Convert, StructMembersAndKeysBecomeBlobsInOrder) {
  std::pair<VxBmRepeaterCoordinates, VxBmRepeaterCoordinates> both{{1, 1, 1}, {2, 2, 2}};
  VxTfVariant v = rk::toVariant(both);
  ASSERT_EQ(v.asArray().length(), 2);
  EXPECT_EQ(blobOf(v.asArray()[0]).value(), both.first.vxValue());
  EXPECT_EQ(blobOf(v.asArray()[1]).value(), both.second.vxValue());
  // The larger key is given first, so finding {1, 0} in the first entry shows that struct keys
  // also come out in map order. In the lookups below the first subscript picks the entry and the
  // second its key.
  std::map<VxBmTagPair, VxBmObjectId> keyed{{{2, 0}, id(2)}, {{1, 0}, id(1)}};
  VxTfVariant m = rk::toVariant(keyed);
  ASSERT_EQ(m.type(), 271);
  ASSERT_EQ(m.asArray().length(), 2);
  EXPECT_EQ(blobOf(m.asArray()[0].asArray()[0]).value(), (VxBmTagPair{1, 0}.vxValue()));
  EXPECT_EQ(blobOf(m.asArray()[0].asArray()[0]).size(), 8u);
}

// Every allocation of a conversion may fail; whichever does, the failure
// passes on and nothing the conversion made is left alive.
TEST_F(Convert, AFailedAllocationLeavesNothingBehind) {
  auto thing = vx::make<Thing>();
  // The map mixes nested pairs, blobs, a live object and a null one, so a failure can strike at
  // many stages of a half-built result. It holds one reference to thing, which makes 2 the resting
  // count.
  std::map<VxBmObjectId, std::pair<VxBmRepeaterCoordinates, VxSmartPtr<Thing>>> m{
      {id(1), {{1, 2, 3}, thing}}, {id(2), {{4, 5, 6}, VxSmartPtr<Thing>()}}};
  int failures = 0;
  // The loop has no upper limit: k grows until the conversion finishes before the armed failure is
  // reached, and that success breaks out.
  for (long k = 1;; ++k) {
    vx::failAllocationAfter(k);
    try {
      VxTfVariant v = rk::toVariant(m);
      // Disarmed before the checks so that they cannot trip the failure themselves, and because
      // the break skips the reset at the end of the loop body.
      vx::failAllocationAfter(0);
      EXPECT_EQ(v.asArray().length(), 2);
      break;
    } catch (const VxError& e) {
      EXPECT_EQ(e.status(), Vnx::eOutOfMemory) << k;
      ++failures;
    }
    // When the conversion throws, the reset inside the try is skipped, so it is done here before
    // the next round.
    vx::failAllocationAfter(0);
    EXPECT_EQ(thing->refCount(), 2) << k;  // ours and the map's
  }
  // Guards against an empty pass: if no failure were ever injected, the first round would succeed
  // and the cleanup checks would not have run.
  EXPECT_GT(failures, 4);
  EXPECT_EQ(thing->refCount(), 2);
}

}  // namespace
}  // namespace factories18
