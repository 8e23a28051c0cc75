// The class records from ParamDefStructUsage to PartMaker: the parameter
// elements built on one another, the 64-bit key value, expressions and
// parameter maps of new objects, the filter's rule list kept in unused storage
// and the partition creator's document reference.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "impl/VxBmParamElemFamily.h"
#include "record_fields.h"

namespace recordtest {
namespace {

using namespace fields;

using ParamDefStructUsageToPartMaker = LeavesNothingAlive;

// The parameter-element part: the element part, the description, "ParamDef".
void paramElem(StreamWriter& w) {
  ElementPart().write(w);
  str(w, "width");
  cond(w, 9);  // "ParamDef"
}

// Every parameter element begins with a whole parameter-element part, which
// its base reader fills on the derived object without telling any hook; the
// derived reader tells each hook once that it created the object and once,
// after its last field, that it read it.
TEST_F(ParamDefStructUsageToPartMaker, ParameterElementsBeginWithTheParameterElementPart) {
  struct Case {
    unsigned index;
    const char* cls;
    std::function<void(StreamWriter&)> own;
    Calls calls;  // after the element part and the description
  };
  const Case cases[] = {
      {2659, "VxBmParamElem", [](StreamWriter&) {}, {}},
      {2666, "VxBmParamElemRefTableEntry", [](StreamWriter&) {}, {}},
      {2660, "VxBmParamElemCategory",
       [](StreamWriter& w) {
         id(w, 31);
         i32(w, -2);
       },
       {{"setCategoryId", Value::id(31)}, {"setElemOrSymbol", Value::integer(-2)}}},
      {2663, "VxBmParamElemFamily", [](StreamWriter& w) { flag(w, true); }, {{"setInstanceParam", Value::boolean(true)}}},
      {2665, "VxBmParamElemProject", [](StreamWriter& w) { w.writeCount(0); }, {{"setBindingIds", Value::array({})}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    paramElem(w);
    c.own(w);
    i32(w, 77);  // the next record's
    r.run(c.index, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.cls;
    Calls want = ElementPart().calls();
    want.emplace_back("setDescription", Value::string("width"));
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(callsOf(r.object()), want) << c.cls;
    EXPECT_EQ(queuedMembers(r).back(), "ParamDef") << c.cls;
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, c.cls}, {Event::ElementRead, c.cls}})) << c.cls;
  }
}

// Read into a given object (as another record's base part), a parameter
// element tells no hook and returns that object.
TEST_F(ParamDefStructUsageToPartMaker, ParameterElementIntoATargetTellsNoHook) {
  Read r;
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(VxBmParamElemFamily::desc()->create()));
  StreamWriter w;
  paramElem(w);
  r.run(2659, w, target);
  EXPECT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.object(), target.get());
  EXPECT_TRUE(r.hooks().empty());
}

// The global parameter's "Expression" follows its variant value: a value the
// host cannot read stops the record with the three fields before it set and
// nothing queued for "Expression".
TEST_F(ParamDefStructUsageToPartMaker, GlobalParameterExpressionFollowsItsValue) {
  Read r;
  StreamWriter w;
  paramElem(w);
  id(w, 41);
  id(w, 42);
  flag(w, true);
  w.tag(vx::Tag::Common);  // no variant: another reader's tag
  cond(w, 3);
  EXPECT_THROW(r.run(2664, w), VxStreamError);
  const auto queued = queuedMembers(r);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "Expression"), 0);
  EXPECT_TRUE(r.hooks().size() == 1 && r.hooks()[0].event == Event::Created);
}

// The key's third value is an int32 that the setter takes as a signed 64-bit
// integer, widened with its sign.
TEST_F(ParamDefStructUsageToPartMaker, ParamSetKeyWidensItsValueWithItsSign) {
  for (std::int32_t v : {-1, 2147483647, -2147483647 - 1, 0}) {
    Read r;
    StreamWriter w;
    i32(w, 5);
    id(w, 6);
    i32(w, v);
    r.run(2670, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << v;
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setType", Value::integer(5)},
                                          {"setCategoryId", Value::id(6)},
                                          {"setOther64", Value::integer(static_cast<std::int64_t>(v))}}))
        << v;
  }
}

// An expression is announced before its entries, each entry is a new object,
// and the entries reach the setter in stream order after the last one.
TEST_F(ParamDefStructUsageToPartMaker, ExpressionEntriesAreNewObjectsAfterTheExpression) {
  for (int n : {0, 3}) {
    Read r;
    StreamWriter w;
    w.writeCount(n);
    for (int k = 0; k < n; ++k) {
      num(w, k + 0.5);
      id(w, 10 + k);
    }
    i32(w, 8);
    id(w, 9);
    r.run(1547, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << n;
    Trail want{{Event::Created, "VxBmParamExpr"}};
    for (int k = 0; k < n; ++k) want.emplace_back(Event::Created, "VxBmParamExprEntry");
    EXPECT_EQ(hookTrail(r), want) << n;
    const Value* entries = callValue(r.object(), "setEntries");
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->items.size(), static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      VxBmObject* e = asObject(entries->items[k]);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(callsOf(e), (Calls{{"setCoef", Value::number(k + 0.5)}, {"setParamId", Value::id(10 + k)}}));
    }
    EXPECT_EQ(setterNames(r.object()), (std::vector<std::string>{"setEntries", "setMsgId", "setElemId"}));
  }
}

// A parameter-id pair list under an element id.
void wrapper(StreamWriter& w, std::int64_t key, int pairs) {
  id(w, key);
  w.writeCount(pairs);
  for (int k = 0; k < pairs; ++k) {
    id(w, 100 + k);
    id(w, 200 + k);
    i32(w, k);
    flag(w, k % 2 == 0);
  }
}

// A repeated element id keeps the wrapper of its first entry; the second
// wrapper and its pairs are still created and announced, then dropped.
TEST_F(ParamDefStructUsageToPartMaker, ParametrizedPropsKeepTheFirstWrapperOfAnId) {
  Read r;
  StreamWriter w;
  w.writeCount(3);
  wrapper(w, 7, 1);
  wrapper(w, 3, 0);
  wrapper(w, 7, 2);
  r.run(2684, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.hookCount(Event::Created), 1 + 3 + 3);  // the props, three wrappers, three pairs
  const Value* map = callValue(r.object(), "setMap");
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->items.size(), 2u);
  EXPECT_EQ(map->items[0].items[0], Value::id(3));
  EXPECT_EQ(map->items[1].items[0], Value::id(7));
  VxBmObject* kept = asObject(map->items[1].items[1]);
  ASSERT_NE(kept, nullptr);
  const Value* arr = callValue(kept, "setArr");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->items.size(), 1u);
}

// The filter's rules are a deferred list of its storage object: queued with
// the storage object as owner and resolved once, also for a count of 0; the
// category rule before them belongs to the filter itself.
TEST_F(ParamDefStructUsageToPartMaker, FilterRulesBelongToTheStorageObject) {
  for (const std::vector<int>& rules : {std::vector<int>{}, std::vector<int>{4, 5}}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    str(w, "walls");
    cond(w, 3);  // "CategoryRule"
    condList(w, rules);
    id(w, 12);
    r.run(2681, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << rules.size();
    VxBmObject* o = r.object();
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_2669");
    EXPECT_TRUE(storages[0]->memberSets().empty());
    const auto& entries = r.session.queue.entries();
    ASSERT_GE(entries.size(), rules.size() + 1);
    const std::size_t first = entries.size() - rules.size();
    EXPECT_EQ(memberName(entries[first - 1].disposition), "CategoryRule");
    EXPECT_EQ(entries[first - 1].disposition.owner, static_cast<void*>(o));
    for (std::size_t k = first; k < entries.size(); ++k) {
      EXPECT_EQ(memberName(entries[k].disposition), "m_rules");
      EXPECT_EQ(entries[k].disposition.owner, static_cast<void*>(storages[0].get()));
    }
    int resolved = 0;
    for (const auto& e : r.session.queue.resolves())
      if (memberName(e.disposition) == "m_rules") {
        ++resolved;
        EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get()));
      }
    EXPECT_EQ(resolved, 1) << rules.size();
    EXPECT_EQ(setterNames(o).back(), "setProxyView");
    EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
  }
}

// The partition creator's document reference comes first: "Database" is
// resolved before the partition parameter is read.
TEST_F(ParamDefStructUsageToPartMaker, PartitionCreatorResolvesItsDocumentFirst) {
  Read r;
  StreamWriter w;
  ControlledConstDocAccess201120240Reader::write(w, 1);
  id(w, 15);
  r.run(2679, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "Database");
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(r.object()));
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setPartitionParameterId", Value::id(15)}}));
}

}  // namespace
}  // namespace recordtest
