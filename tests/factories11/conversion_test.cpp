// The value-to-variant rules of the format-2011 readers factories, value kind
// by value kind, on values built in the test.
#include <map>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "factories11/shape.h"
#include "impl/VxBmASECJpeg.h"
#include "impl/VxBmBuiltAtomPair.h"
#include "impl/VxBmRecentSymbolList.h"
#include "readerkit/convert.h"
#include "support/live_guard.h"
#include "val/VxBmBrowserFilter.h"
#include "val/VxBmRefTableKey.h"
#include "val/VxBmRoomBoundingItem.h"
#include "val/VxBmTopologyKey.h"
#include "val/VxBmUpdaterId.h"
#include "val/VxBmWindowState.h"

namespace factories11 {
namespace {

using rk::toVariant;

VxBmObjectId id(std::int64_t v) { return VxBmObjectId::fromValue(v); }

template <class C>
VxSmartPtr<C> make() {
  return VxSmartPtr<C>::attach(static_cast<C*>(C::desc()->create()));
}

class Conversion : public vxtest::LiveGuard {};

TEST_F(Conversion, SingleValues) {
  EXPECT_EQ(shape(toVariant(id(1001))), "stub:1001");
  EXPECT_EQ(shape(toVariant(VxBmObjectId())), "stub:0");
  // A handle keeps all its bits, as an unsigned number and not a stub.
  EXPECT_EQ(shape(toVariant(VxDbHandle(0xFFFFFFFFFFFFFFFEull))), "u64:18446744073709551614");
  EXPECT_EQ(shape(toVariant(-5LL)), "i64:-5");
  EXPECT_EQ(shape(toVariant(0LL)), "i64:0");
  // A variant never goes out bare.
  EXPECT_EQ(shape(toVariant(VxTfVariant(7))), "[i32:7]");
  EXPECT_EQ(shape(toVariant(VxTfVariant())), "[empty]");
}

TEST_F(Conversion, AnObjectVariantHoldsItsOwnReference) {
  auto object = make<VxBmASECJpeg>();
  ASSERT_EQ(object->refCount(), 1);
  {
    VxTfVariant v = toVariant(object);
    EXPECT_EQ(shape(v), "obj:VxBmASECJpeg");
    EXPECT_EQ(v.asObject(), object.get());
    EXPECT_EQ(object->refCount(), 2);
  }
  EXPECT_EQ(object->refCount(), 1);
  EXPECT_EQ(shape(toVariant(VxSmartPtr<VxBmASECJpeg>())), "obj:null");
}

TEST_F(Conversion, PairsNestWithoutFlattening) {
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, int>(id(3), -1))), "[stub:3,i32:-1]");
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, bool>(id(3), true))), "[stub:3,bool:1]");
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, unsigned>(id(3), 9u))), "[stub:3,u32:9]");
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, VxString>(id(3), VxString("a")))), "[stub:3,str:a]");
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, long long>(id(3), 1LL << 40))),
            "[stub:3,i64:1099511627776]");
  EXPECT_EQ(shape(toVariant(std::pair<std::pair<VxBmObjectId, int>, VxBmObjectId>({id(1), 2}, id(3)))),
            "[[stub:1,i32:2],stub:3]");
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, std::pair<VxBm::ParamStorageType::Enum, int>>(
                id(4), {static_cast<VxBm::ParamStorageType::Enum>(2), 8}))),
            "[stub:4,[i32:2,i32:8]]");
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, VxTfVariant>(id(5), VxTfVariant(2.5)))),
            "[stub:5,[f64:2.500000]]");
  // A null object member is still a member: the object variant of null.
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, VxSmartPtr<VxBmRecentSymbolList>>(id(6), {}))),
            "[stub:6,obj:null]");
  VxArrayEx<int, VxMemoryAllocator<int>> none;
  EXPECT_EQ(shape(toVariant(std::pair<VxBmObjectId, VxArrayEx<int, VxMemoryAllocator<int>>>(id(7), none))),
            "[stub:7,261[]]");
  VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>> ids;
  ids.append(id(9));
  ids.append(id(8));
  EXPECT_EQ(shape(toVariant(std::pair<int, VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>>(1, ids))),
            "[i32:1,269[stub:9,stub:8]]");
}

TEST_F(Conversion, MapsAreArraysOfEntriesInKeyOrder) {
  std::map<VxBmObjectId, VxTfVariant> m;
  m.emplace(id(20), VxTfVariant(VxString("b")));
  m.emplace(id(10), VxTfVariant(1));
  VxTfVariant v = toVariant(m);
  EXPECT_EQ(shape(v), "271[[stub:10,[i32:1]],[stub:20,[str:b]]]");
  EXPECT_EQ(v.asArray().allocatedLength(), 2);  // sized once, exactly

  std::map<VxBmObjectId, std::map<VxBmObjectId, VxTfVariant>> nested{{id(1), m}};
  EXPECT_EQ(shape(toVariant(nested)), "271[[stub:1,271[[stub:10,[i32:1]],[stub:20,[str:b]]]]]");
  EXPECT_EQ(shape(toVariant(std::pair<VxGUID, std::map<VxBmObjectId, long long>>(VxGUID(), {{id(2), -1LL}}))),
            "[guid,271[[stub:2,i64:-1]]]");

  VxTfVariant empty = toVariant(std::map<VxBmObjectId, int>());
  EXPECT_EQ(shape(empty), "271[]");
  EXPECT_TRUE(empty.asArray().isEmpty());
}

TEST_F(Conversion, SetsAndArraysAreTypedArrays) {
  EXPECT_EQ(shape(toVariant(std::set<VxBmObjectId>{id(30), id(10), id(20)})), "269[stub:10,stub:20,stub:30]");
  EXPECT_EQ(shape(toVariant(std::set<VxBmObjectId>())), "269[]");
  EXPECT_EQ(shape(toVariant(VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>())), "269[]");

  VxArrayEx<VxTfVariant, VxObjectsAllocator<VxTfVariant>> values;
  values.append(VxTfVariant(1));
  VxTfVariantArray inner;
  inner.append(VxTfVariant(2));
  values.append(VxTfVariant(inner));
  // Every element is wrapped, an array element too.
  EXPECT_EQ(shape(toVariant(values)), "271[[i32:1],[[i32:2]]]");
  EXPECT_EQ(shape(toVariant(VxArrayEx<VxTfVariant, VxObjectsAllocator<VxTfVariant>>())), "271[]");
}

TEST_F(Conversion, StructsBecomeNewBlobObjectsOfTheHostsSize) {
  VxGePoint3d p{1, 2, 3};
  VxTfVariant a = toVariant(p);
  VxTfVariant b = toVariant(p);
  EXPECT_EQ(shape(a), "blob:VxGePoint3d/24");
  EXPECT_NE(a.asObject(), b.asObject()) << "one blob object per conversion";
  EXPECT_EQ(a.asObject()->refCount(), 1) << "the variant holds the blob's only reference";
  const VxBmBlobObjectImpl* blob = static_cast<VxBmBlobObject*>(a.asObject())->getImpl();
  EXPECT_EQ(blob->value(), vx::toValue(p));

  for (auto [v, text] : {std::pair{toVariant(VxBmWindowState()), "blob:VxBmWindowState/88"},
                         {toVariant(VxBmRefTableKey()), "blob:VxBmRefTableKey/8"},
                         {toVariant(VxBmTopologyKey()), "blob:VxBmTopologyKey/24"},
                         {toVariant(VxBmBrowserFilter()), "blob:VxBmBrowserFilter/40"},
                         {toVariant(VxGeMatrix3d()), "blob:VxGeMatrix3d/128"}})
    EXPECT_EQ(shape(v), text);
  EXPECT_EQ(shape(toVariant(std::pair<VxBmRoomBoundingItem, VxBmRoomBoundingItem>())),
            "[blob:VxBmRoomBoundingItem/16,blob:VxBmRoomBoundingItem/16]");
  EXPECT_EQ(shape(toVariant(std::pair<VxSmartPtr<VxBmBuiltAtomPair>, VxBmUpdaterId>())),
            "[obj:null,blob:VxBmUpdaterId/32]");
}

TEST_F(Conversion, AFailedConversionLeavesNothingAlive) {
  std::map<VxBmObjectId, VxTfVariant> m{{id(1), VxTfVariant(1)}, {id(2), VxTfVariant(2)}, {id(3), VxTfVariant(3)}};
  for (long k = 1; k <= 6; ++k) {
    vx::failAllocationAfter(k);
    try {
      VxTfVariant v = toVariant(m);
      vx::failAllocationAfter(0);
      EXPECT_EQ(shape(v).substr(0, 4), "271[");
    } catch (const VxError& e) {
      EXPECT_EQ(e.status(), Vnx::eOutOfMemory) << k;
    }
    vx::failAllocationAfter(0);
  }
}

}  // namespace
}  // namespace factories11
