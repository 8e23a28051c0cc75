// The class records from FieldValues to FormGenerationBaseCell: collections
// kept in unused storage (matrices as blobs, geometry references as
// objects), a deferred member of the storage resolved before the next field,
// a flag kept only in storage, and the cell whose control points are new
// objects announced after the cell.
#include "vx/blob.h"

#include "fields.h"
#include "impl/VxBmFontData.h"
#include "impl/VxBmFormGenerationBaseCell.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

VxGeMatrix3d matrix(double x) {
  VxGeMatrix3d m;
  m.m[0][3] = x;
  m.m[1][2] = -x;
  return m;
}

// The symbol references read the record of their common base: the matrices
// go to the storage of the base's key on the derived object, as one typed
// array (265) of blob objects of 128 bytes, each held by the array alone; an
// empty list stores an empty typed array.
TEST_F(Records2011, SymbolReferencesKeepTheirMatricesAsBlobs) {
  const std::pair<unsigned, const char*> classes[] = {{1216, "VxBmFlexGeomSymbFamRefBase"},
                                                      {1215, "VxBmFlexGeomSubInstFamRef"},
                                                      {1217, "VxBmFlexGeomSymbFamRef"}};
  for (const auto& [index, name] : classes) {
    for (int n : {2, 0}) {
      Read r;
      StreamWriter w;
      w.writeCount(n);
      for (int k = 0; k < n; ++k) Trf201120240Reader::write(w, matrix(k + 1));
      r.run(index, w);
      ASSERT_EQ(r.consumed, r.bytes.size()) << name;
      VxBmObject* o = r.object();
      EXPECT_EQ(className(o), name);
      EXPECT_TRUE(o->calls().empty());
      const auto storages = r.session.storages->storagesOf(o);
      ASSERT_EQ(storages.size(), 1u);
      EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2011_1183");
      ASSERT_EQ(storages[0]->memberSets().size(), 1u);
      const auto& set = storages[0]->memberSets()[0];
      EXPECT_EQ(set.member->name().toUtf8(), "m_locations");
      EXPECT_EQ(set.value.type(), 265);
      const VxTfVariantArray& items = set.value.asArray();
      ASSERT_EQ(items.length(), n);
      for (int k = 0; k < n; ++k) {
        VxRxObject* blob = items[k].asObject();
        ASSERT_NE(blob, nullptr);
        ASSERT_TRUE(blob->isKindOf(VxBmBlobObject::desc()));
        const VxBmBlobObjectImpl* impl = static_cast<VxBmBlobObject*>(blob)->getImpl();
        EXPECT_EQ(impl->size(), 128u);
        EXPECT_EQ(impl->value(), vx::toValue(matrix(k + 1)));
        EXPECT_EQ(blob->refCount(), 1);
      }
    }
  }
}

// The instance reference's geometry references are kept as an object array;
// with none the storage still receives the empty typed array, and the flag
// after it reaches its setter.
TEST_F(Records2011, InstanceReferenceWithoutGeometryReferencesStoresAnEmptyArray) {
  Read r;
  StreamWriter w;
  w.writeCount(0);
  flag(w, true);
  id(w, 31);  // the instance reference's own field, after its base part
  r.run(1212, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(callsOf(o), (Calls{{"setIsFlipped", Value::boolean(true)}, {"setCsysId", Value::id(31)}}));
  const auto stored = r.stored(o);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1180");
  EXPECT_EQ(std::get<1>(stored[0]), "m_geomRefsArr");
  EXPECT_EQ(std::get<2>(stored[0]).code, 265);
  EXPECT_TRUE(std::get<2>(stored[0]).items.empty());
}

// The font table's source belongs to its storage object and is resolved
// before the font data are read; each font data is a new object with a
// storage of its own that keeps its GUID.
TEST_F(Records2011, FontTableResolvesItsSourceBeforeItsFonts) {
  Read r;
  StreamWriter w;
  staticInt(w, 4);  // "m_pSource"
  w.writeCount(2);
  for (int k = 0; k < 2; ++k) {
    str(w, k == 0 ? "Arial" : "Mono");
    num(w, 2.5 + k);
    FontId201120240Reader::write(w, 1000 + k);
    i32(w, 0x102030 + k);
    GUIDvalue201120240Reader::write(w, VxGUID());
  }
  r.run(1236, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_EQ(r.session.queue.entries().size(), 1u);
  const auto& d = r.session.queue.entries()[0].disposition;
  EXPECT_EQ(d.property->name().toUtf8(), "m_pSource");
  EXPECT_EQ(className(static_cast<VxBmObject*>(d.owner)), "VxBmUnusedStorage2011_1203");
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, d.owner);
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFontTable"},
                             {Event::Created, "VxBmFontData"},
                             {Event::Created, "VxBmFontData"}}));
  ASSERT_EQ(o->calls().size(), 1u);
  const Value& fonts = o->calls()[0].value;
  ASSERT_EQ(fonts.items.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    auto* font = static_cast<VxBmObject*>(fonts.items[k].object->queryX(VxBmObject::desc()));
    EXPECT_EQ(callsOf(font), (Calls{{"setName", Value::string(k == 0 ? "Arial" : "Mono")},
                                    {"setSize", Value::number(2.5 + k)},
                                    {"setIdx", Value::integer(1000 + k)},
                                    {"setColor", Value::integer(0x102030 + k)}}));
    const auto stored = r.stored(font);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1200");
    EXPECT_EQ(std::get<1>(stored[0]), "m_guidValue");
    EXPECT_EQ(std::get<2>(stored[0]), vx::toValue(VxGUID()));
  }
}

// The string rule keeps its case flag only in its storage (key 1171), after
// the shared value-rule part.
TEST_F(Records2011, StringRuleKeepsItsCaseFlagOnlyInStorage) {
  for (bool caseSensitive : {true, false}) {
    Read r;
    StreamWriter w;
    common(w, 4910);
    cond(w, 1);  // "Evaluator"
    str(w, "abc");
    flag(w, caseSensitive);
    r.run(1204, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    EXPECT_EQ(callsOf(o), (Calls{{"setRuleString", Value::string("abc")}}));
    const auto stored = r.stored(o);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1171");
    EXPECT_EQ(std::get<1>(stored[0]), "m_caseSensitive");
    EXPECT_EQ(std::get<2>(stored[0]), Value::boolean(caseSensitive));
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Evaluator"});
  }
}

// The form-generation cell is announced before its cell part is read; its
// control points follow as new objects, one per record, and nobody is told
// that any of them was read. With a target, only the points are announced.
TEST_F(Records2011, FormGenerationCellAnnouncesItselfThenEachControlPoint) {
  const auto write = [](StreamWriter& w) {
    cellPart(w, "VxBmFormGenerationBaseCell");
    w.writeCount(2);
    for (int k = 0; k < 2; ++k) {
      i32(w, k);
      i32(w, 10 + k);
      id(w, 20 + k);
      i32(w, 30 + k);
    }
    condList(w, {1, 2, 3});  // "ControlPoints"
  };
  {
    Read r;
    StreamWriter w;
    write(w);
    r.run(749, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFormGenerationBaseCell"},
                               {Event::Created, "VxBmFormElemControlPointInfo"},
                               {Event::Created, "VxBmFormElemControlPointInfo"}}));
    const Value* points = &r.object()->calls()[0].value;
    ASSERT_EQ(points->items.size(), 2u);
    auto* second = static_cast<VxBmObject*>(points->items[1].object->queryX(VxBmObject::desc()));
    EXPECT_EQ(callsOf(second), (Calls{{"setPickType", Value::integer(1)},
                                      {"setGPointTag", Value::integer(11)},
                                      {"setNPSid", Value::id(21)},
                                      {"setNPSpointId", Value::integer(31)}}));
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"ControlPoints", "ControlPoints", "ControlPoints"}));
  }
  VxSmartPtr<VxBmObject> target = create(VxBmFormGenerationBaseCell::desc());
  {
    Read r;
    StreamWriter w;
    write(w);
    r.run(749, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFormElemControlPointInfo"},
                               {Event::Created, "VxBmFormElemControlPointInfo"}}));
  }
  target = nullptr;
}

// A target of another class stops the reader before any byte is read.
TEST_F(Records2011, TargetOfAnotherClassStopsStorageReadersBeforeAnyByte) {
  VxSmartPtr<VxBmObject> target = create(VxBmFontData::desc());
  for (unsigned index : {1236u, 1216u, 749u}) {
    Read r;
    StreamWriter w;
    w.writeCount(0);
    EXPECT_THROW(r.run(index, w, target), VxError_NotThatKindOfClass) << index;
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_TRUE(r.trail().empty());
  }
  EXPECT_TRUE(target->calls().empty());
  target = nullptr;
}

}  // namespace
}  // namespace records2011
