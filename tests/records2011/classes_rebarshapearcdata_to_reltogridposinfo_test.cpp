// The class records from RebarShapeArcData to RelToGridPosInfo: the rebar
// system read whole over its base record with four layers and no count, the
// storage members "m_pElem" resolved at once, fixed-count arrays, the sketch
// cell's values kept in storage, the ref table's deferred parameters and its
// map keyed by a value record, and the ref table key read as a plain value.
#include <functional>
#include <optional>

#include "fields.h"
#include "impl/VxBmRefTableKeyData.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The rebar-system base record: the element part, "Tally", three ids, two
// int32 and a flag.
void rebarSystemBase(StreamWriter& w) {
  elementWithoutPairs(w);
  cond(w, 1);  // "Tally"
  id(w, 11);
  id(w, 12);
  id(w, 13);
  i32(w, 1);
  i32(w, 2);
  flag(w, true);
}

// A rebar system holds its whole base record, then exactly four layer records
// with no count: each layer is a new object announced once, the base part is
// announced by nobody, and the system alone hears the hooks after reading.
// The base record read alone creates and announces its object twice.
TEST_F(Records2011, RebarSystemReadsItsBaseThenFourLayers) {
  Read r;
  StreamWriter w;
  rebarSystemBase(w);
  for (int k = 0; k < 4; ++k) {
    num(w, 0.5 + k);  // setSpacing
    id(w, 20 + k);
    id(w, 30 + k);
    for (int v = 0; v < 4; ++v) i32(w, v);
    flag(w, k % 2 == 0);
  }
  num(w, 0.75);  // "m_offsetTopBotCover"
  i32(w, 5);
  i32(w, 6);
  r.run(2283, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const Value* layers = callValue(o, "setLayers");
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->items.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    VxBmObject* layer = asObject(layers->items[k]);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(*callValue(layer, "setSpacing"), Value::number(0.5 + k));
    EXPECT_EQ(*callValue(layer, "setActive"), Value::boolean(k % 2 == 0));
  }
  EXPECT_EQ(*callValue(o, "setIsLegacy"), Value::boolean(true));
  const Calls all = callsOf(o);
  EXPECT_EQ(Calls(all.end() - 2, all.end()),
            (Calls{{"setRuleType", Value::integer(5)}, {"setVersion", Value::integer(6)}}));
  bool stored = false;
  for (const auto& [cls, member, value] : r.stored(o))
    if (member == "m_offsetTopBotCover") {
      EXPECT_EQ(cls, "VxBmUnusedStorage2011_2236");
      EXPECT_EQ(value, Value::number(0.75));
      stored = true;
    }
  EXPECT_TRUE(stored);
  EXPECT_EQ(queuedMembers(r).back(), "Tally");
  EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRebarSystem"},
                             {Event::Created, "VxBmRebarSystemLayer"},
                             {Event::Created, "VxBmRebarSystemLayer"},
                             {Event::Created, "VxBmRebarSystemLayer"},
                             {Event::Created, "VxBmRebarSystemLayer"},
                             {Event::ElementRead, "VxBmRebarSystem"}}));

  Read alone;
  ASSERT_TRUE(readsWhole(alone, 1943, rebarSystemBase));
  EXPECT_EQ(alone.trail(), (Trail{{Event::Created, "VxBmRebarSystemBase"}, {Event::ElementRead, "VxBmRebarSystemBase"}}));
}

// The cells whose element reference belongs to their storage object: the
// static integer of "m_pElem" is owned by the storage object and resolved at
// once; the object's own deferred lists are not resolved.
TEST_F(Records2011, CellsResolveTheirElementOnTheirStorage) {
  struct Case {
    unsigned index;
    const char* storage;
    std::function<void(StreamWriter&)> write;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {2273, "VxBmUnusedStorage2011_2226",
       [](StreamWriter& w) {
         staticInt(w, 9);
         for (int k = 0; k < 3; ++k) id(w, k);
         i32(w, 1);
         ids(w, {4});
       },
       {"m_pElem"}},
      {2289, "VxBmUnusedStorage2011_2241",
       [](StreamWriter& w) {
         condList(w, {1, 2});  // "Face"
         w.writeCount(2);
         flag(w, true);
         flag(w, false);
         staticInt(w, 9);
       },
       {"Face", "Face", "m_pElem"}},
      {2299, "VxBmUnusedStorage2011_2251",
       [](StreamWriter& w) {
         ids(w, {1});
         ids(w, {});
         ids(w, {2, 3});
         num(w, 4.5);
         i32(w, 5);
         staticInt(w, 9);
       },
       {"m_pElem"}},
      {2324, "VxBmUnusedStorage2011_2276",
       [](StreamWriter& w) {
         condList(w, {});  // "Items"
         staticInt(w, 9);
         id(w, 6);
       },
       {"m_pElem"}},
  };
  for (const Case& c : cases) {
    Read r;
    ASSERT_TRUE(readsWhole(r, c.index, c.write));
    EXPECT_EQ(queuedMembers(r), c.queued) << c.index;
    const auto& last = r.session.queue.entries().back();  // "m_pElem"
    EXPECT_EQ(className(static_cast<VxBmObject*>(last.disposition.owner)), c.storage) << c.index;
    EXPECT_EQ(last.value, VxTfVariant(9)) << c.index;
    EXPECT_EQ(resolvedMembers(r), std::vector<std::string>{"m_pElem"}) << c.index;
    EXPECT_EQ(className(static_cast<VxBmObject*>(r.session.queue.resolves()[0].disposition.owner)), c.storage);
  }
}

// The host cell's flags come with their own count; the splitter cell's id
// follows its (here empty) deferred list.
TEST_F(Records2011, CellsHandTheirOwnValuesOn) {
  Read host;
  ASSERT_TRUE(readsWhole(host, 2289, [](StreamWriter& w) {
    condList(w, {});
    w.writeCount(3);
    for (bool b : {true, false, true}) flag(w, b);
    staticInt(w, 1);
  }));
  EXPECT_EQ(callsOf(host.object()),
            (Calls{{"setCcw", Value::array({Value::boolean(true), Value::boolean(false), Value::boolean(true)})}}));
  Read splitter;
  ASSERT_TRUE(readsWhole(splitter, 2324, [](StreamWriter& w) {
    condList(w, {7, 8});
    staticInt(w, 1);
    id(w, 6);
  }));
  EXPECT_EQ(queuedMembers(splitter), (std::vector<std::string>{"Items", "Items", "m_pElem"}));
  EXPECT_EQ(callsOf(splitter.object()), (Calls{{"setSplitterId", Value::id(6)}}));
}

Value ints(std::vector<int> v) {
  std::vector<Value> out;
  for (int x : v) out.push_back(Value::integer(x));
  return Value::array(out);
}
Value idList(std::vector<int> v) {
  std::vector<Value> out;
  for (int x : v) out.push_back(Value::id(x));
  return Value::array(out);
}

// Fixed-count arrays: exactly n items each, no count before them, and the
// fields after them read where they stand.
TEST_F(Records2011, FixedArraysTakeExactlyTheirItems) {
  struct Case {
    unsigned index;
    std::function<void(StreamWriter&)> write;
    Calls want;  // the last setter calls, in order
  };
  const Case cases[] = {
      {2263,
       [](StreamWriter& w) {
         id(w, 1);
         i32(w, 2);
         i32(w, 3);
       },
       {{"setParamId", Value::id(1)}, {"setRefType", ints({2, 3})}}},
      {2269,
       [](StreamWriter& w) {
         XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
         id(w, 4);
         i32(w, 5);
         i32(w, 6);
         i32(w, -1);
       },
       {{"setParamId", Value::id(4)}, {"setRefType", ints({5, 6})}, {"setTripleProdSign", Value::integer(-1)}}},
      {2286,
       [](StreamWriter& w) {
         common(w, 4676);
         num(w, 1.5);
         num(w, 2.5);
         for (int k = 0; k < 4; ++k) id(w, 10 + k);
         for (int k = 0; k < 4; ++k) i32(w, k);
         flag(w, true);
       },
       {{"setSideCover", Value::number(1.5)},
        {"setOffset", Value::number(2.5)},
        {"setHookType", idList({10, 11, 12, 13})},
        {"setHookOrientation", ints({0, 1, 2, 3})},
        {"setOverride", Value::boolean(true)}}},
      {2296,
       [](StreamWriter& w) {
         for (int k = 1; k <= 3; ++k) i32(w, k);
         id(w, 4);
         id(w, 5);
         id(w, 6);
         i32(w, 7);
       },
       {{"setBarType", Value::id(4)}, {"setHookType", idList({5, 6})}, {"setFlags", Value::integer(7)}}},
      {2275,
       [](StreamWriter& w) {
         common(w, 4952);
         common(w, 4952);
         XYZ201120240Reader::write(w, VxGePoint3d{0, 0, 1});
         id(w, 8);
       },
       {{"setParamId", Value::id(8)}}},
  };
  for (const Case& c : cases) {
    Read r;
    ASSERT_TRUE(readsWhole(r, c.index, c.write));
    const Calls all = callsOf(r.object());
    ASSERT_GE(all.size(), c.want.size()) << c.index;
    EXPECT_EQ(Calls(all.end() - c.want.size(), all.end()), c.want) << c.index;
  }
}

// The geometry step's sketch widths are two doubles with no count; its
// margins map keeps the first value of a repeated key and the pairs after it
// are still consumed.
TEST_F(Records2011, RebarSystemGeometryStepReadsFixedWidthsAfterItsMargins) {
  for (int margins : {0, 3}) {
    Read r;
    ASSERT_TRUE(readsWhole(r, 2287, [&](StreamWriter& w) {
      common(w, 6099);
      for (int k = 0; k < 5; ++k) condList(w, {k});
      w.writeCount(1);
      i32(w, 9);
      w.writeCount(margins);
      for (int k = 0; k < margins; ++k) common(w, 5842);
      XYZ201120240Reader::write(w, VxGePoint3d{1, 1, 1});
      num(w, 0.25);
      num(w, 0.5);
      num(w, 3.0);
      num(w, 4.0);
      i32(w, 1);
      i32(w, 0);
    }));
    VxBmObject* o = r.object();
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Bars", "Boundary", "BoundaryOffset", "Face", "FaceOffset"}));
    EXPECT_TRUE(r.session.queue.resolves().empty());
    EXPECT_EQ(callValue(o, "setMargins")->items.size(), margins ? 1u : 0u);
    EXPECT_EQ(*callValue(o, "setSketchWidth"), Value::array({Value::number(0.25), Value::number(0.5)}));
    EXPECT_EQ(*callValue(o, "setMarginTop"), Value::number(3.0));
    EXPECT_EQ(*callValue(o, "setHostFaceIsBounded"), Value::integer(0));
  }
}

// The sketch cell's storage (key 2233) receives nine of its fifteen fields in
// stream order, the host transform as a 128-byte blob; the other six go to
// setters in stream order.
TEST_F(Records2011, RebarSketchCellKeepsNineFieldsInStorage) {
  Read r;
  VxGeMatrix3d m;
  m.m[1][3] = 2.5;
  ASSERT_TRUE(readsWhole(r, 2280, [&](StreamWriter& w) {
    cellPart(w, "VxBmRebarSketchCell");
    Trf201120240Reader::write(w, m);
    num(w, 1.25);  // "m_colHeight"
    id(w, 3);
    i32(w, 4);
    i32(w, 5);  // setHookOri
    i32(w, 6);
    for (int k = 7; k <= 10; ++k) i32(w, k);  // the four tags
    i32(w, 11);                                // setStyle
    for (bool b : {true, false, true, false}) flag(w, b);
  }));
  VxBmObject* o = r.object();
  EXPECT_EQ(callsOf(o), (Calls{{"setSketchId", Value::id(3)},
                               {"setHooksPlacement", Value::integer(4)},
                               {"setHookOri", ints({5, 6})},
                               {"setStyle", Value::integer(11)},
                               {"setSwapped", Value::boolean(true)}}));
  std::vector<std::string> members;
  for (const auto& [cls, member, value] : r.stored(o)) {
    EXPECT_EQ(cls, "VxBmUnusedStorage2011_2233");
    members.push_back(member);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"m_storedHostTrf", "m_colHeight", "m_shiftTag", "m_orientTag0",
                                               "m_orientTag1", "m_swapTag", "m_legacy", "m_oldLinearBarTagging",
                                               "m_isInMirror"}));
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  VxRxObject* blob = storages[0]->memberSets()[0].value.asObject();
  ASSERT_NE(blob, nullptr);
  ASSERT_TRUE(blob->isKindOf(VxBmBlobObject::desc()));
  EXPECT_EQ(static_cast<VxBmBlobObject*>(blob)->getImpl()->size(), 128u);
  EXPECT_EQ(static_cast<VxBmBlobObject*>(blob)->getImpl()->value(), vx::toValue(m));
}

// The visibility cell keeps its solid-view ids as a typed array 269, empty
// when the count is zero or below.
TEST_F(Records2011, VisibilityCellKeepsSolidViewIdsAsATypedArray) {
  for (int count : {-2, 0, 2}) {
    Read r;
    ASSERT_TRUE(readsWhole(r, 2300, [&](StreamWriter& w) {
      ids(w, {1});
      w.writeCount(count);
      for (int k = 0; k < count; ++k) id(w, 40 + k);
    }));
    const auto stored = r.stored(r.object());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<1>(stored[0]), "m_showSolidViewIds");
    EXPECT_EQ(std::get<2>(stored[0]).code, 269);
    EXPECT_EQ(std::get<2>(stored[0]).items, idList(count > 0 ? std::vector<int>{40, 41} : std::vector<int>{}).items);
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setDetailViewIds", idList({1})}}));
  }
}

// The ref table element delivers four values to "RefTableParams" in stream
// order, equal ones included, each owned by the element itself.
TEST_F(Records2011, RefTableElementQueuesFourParameters) {
  Read r;
  ASSERT_TRUE(readsWhole(r, 2312, [](StreamWriter& w) {
    elementWithoutPairs(w);
    id(w, 1);
    str(w, "table");
    for (int v : {4, 4, 2, 7}) cond(w, v);
  }));
  const auto& entries = r.session.queue.entries();
  ASSERT_GE(entries.size(), 4u);
  std::vector<VxTfVariant> values;
  for (std::size_t k = entries.size() - 4; k < entries.size(); ++k) {
    EXPECT_EQ(memberName(entries[k].disposition), "RefTableParams");
    EXPECT_EQ(entries[k].disposition.owner, static_cast<void*>(r.object()));
    values.push_back(entries[k].value);
  }
  EXPECT_EQ(values, (std::vector<VxTfVariant>{VxTfVariant(4), VxTfVariant(4), VxTfVariant(2), VxTfVariant(7)}));
  EXPECT_EQ(setterNames(r.object()).back(), "setName");
}

// The ref table's maps keep the first entry of a repeated key, the key map
// ordering its keys by the category they hold; a repeated entry's value is
// still read (a new object, announced) and then dropped.
TEST_F(Records2011, RefTableInfoMapsKeepTheFirstOfARepeatedKey) {
  Read r;
  ASSERT_TRUE(readsWhole(r, 2313, [](StreamWriter& w) {
    staticInt(w, 1);  // "Database"
    w.writeCount(2);  // data by id: 8, 8 again
    for (int v : {80, 81}) {
      id(w, 8);
      ids(w, {v});
      id(w, 9);
    }
    w.writeCount(3);  // key data: category 5, 3, 5 again
    const std::pair<int, int> keys[] = {{5, 50}, {3, 30}, {5, 51}};
    for (const auto& [category, v] : keys) {
      id(w, category);
      ids(w, {v});
    }
  }));
  VxBmObject* o = r.object();
  const Value* data = callValue(o, "setRefTableData");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->items.size(), 1u);
  EXPECT_EQ(*callValue(asObject(data->items[0].items[1]), "setEntryIds"), idList({80}));
  const Value* keyed = callValue(o, "setRefTableKeyData");
  ASSERT_NE(keyed, nullptr);
  ASSERT_EQ(keyed->items.size(), 2u);
  const int categories[] = {3, 5};
  const int kept[] = {30, 50};
  for (int k = 0; k < 2; ++k) {
    const Value* category = structField(keyed->items[k].items[0], "setCategoryId");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(*category, Value::id(categories[k]));
    EXPECT_EQ(*callValue(asObject(keyed->items[k].items[1]), "setRefTableIds"), idList({kept[k]}));
  }
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRefTableInfo"},
                             {Event::Created, "VxBmRefTableData"},
                             {Event::Created, "VxBmRefTableData"},
                             {Event::Created, "VxBmRefTableKeyData"},
                             {Event::Created, "VxBmRefTableKeyData"},
                             {Event::Created, "VxBmRefTableKeyData"}}));
}

// The ref table key is a plain value: it ignores a target in the context,
// creates nothing and tells no hook.
TEST_F(Records2011, RefTableKeyIsAPlainValue) {
  VxSmartPtr<VxBmObject> target = create(VxBmRefTableKeyData::desc());
  {
    Read r;
    StreamWriter w;
    id(w, 12);
    const Value v = r.run(2317, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(v.kind, Value::Kind::Struct);
    const Value* category = structField(v, "setCategoryId");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(*category, Value::id(12));
    EXPECT_TRUE(r.trail().empty());
    EXPECT_TRUE(target->calls().empty());
  }
}

// A reference plane reads its whole base chain (element, datum plane, plane
// base) and then its own fields; only the plane itself is announced, once on
// creation and once after reading.
TEST_F(Records2011, RefPlaneReadsItsBaseChainOnItself) {
  ASSERT_TRUE(vx::samples::find(2011, 2028)) << "the plane-base part (class 2028) is not described yet";
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2011, 2028, w));
  cond(w, 3);  // "ParentReference"
  id(w, 14);
  r.run(2310, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r).back(), "ParentReference");
  EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(setterNames(o).back(), "setSubCategoryId");
  ASSERT_NE(callValue(o, "setRefName"), nullptr);
  const auto trail = r.trail();
  ASSERT_GE(trail.size(), 2u);
  EXPECT_EQ(trail.front(), (std::pair<Event, std::string>{Event::Created, "VxBmRefPlane"}));
  EXPECT_EQ(trail.back(), (std::pair<Event, std::string>{Event::ElementRead, "VxBmRefPlane"}));
  int announcedAfter = 0;
  for (const auto& [event, cls] : trail) announcedAfter += event == Event::ElementRead;
  EXPECT_EQ(announcedAfter, 1);
}

}  // namespace
}  // namespace records2011
