// The class records from ParamDefVolume to PlanCircuit: an integer widened
// with its sign, a category rule made inline for the filter element, deferred
// members of unused storage resolved at once, and a map handed to the queue
// and resolved once.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The third integer of a parameter-set key reaches its setter widened with
// its sign to 64 bits.
TEST_F(Records2011, ParamSetKeyWidensItsThirdIntegerWithTheSign) {
  const std::pair<int, std::int64_t> cases[] = {{-1, -1}, {7, 7}, {INT32_MIN, INT32_MIN}};
  for (const auto& [stored, widened] : cases) {
    Read r;
    StreamWriter w;
    i32(w, 3);
    id(w, 4);
    i32(w, stored);
    r.run(1906, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setType", Value::integer(3)},
                                          {"setCategoryId", Value::id(4)},
                                          {"setOther64", Value::integer(widened)}}));
  }
}

// The filter element's category ids go to a new category rule, which no hook
// hears of and which the filter element receives; its rules are a deferred
// list of its storage (key 1878), resolved before the proxy view is read.
TEST_F(Records2011, FilterElementMakesItsCategoryRuleInline) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.pairs = 0;
  element.write(w);
  str(w, "filter");
  ids(w, {61, 62});
  condList(w, {1, 2});  // "m_rules"
  id(w, 63);
  r.run(1922, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmParameterFilterElement"},
                             {Event::ElementRead, "VxBmParameterFilterElement"}}));
  const Value* rule = callValue(o, "setCategoryRule");
  ASSERT_NE(rule, nullptr);
  ASSERT_EQ(rule->kind, Value::Kind::Object);
  auto* ruleObject = static_cast<VxBmObject*>(rule->object->queryX(VxBmObject::desc()));
  EXPECT_EQ(className(ruleObject), "VxBmFilterCategoryRule");
  EXPECT_EQ(callsOf(ruleObject), (Calls{{"setCategories", Value::array({Value::id(61), Value::id(62)})}}));
  EXPECT_EQ(callsOf(o).back(), (std::pair<std::string, Value>{"setProxyView", Value::id(63)}));

  int rules = 0;
  for (const auto& e : r.session.queue.entries()) {
    if (e.disposition.property->name().toUtf8() != "m_rules") continue;
    ++rules;
    EXPECT_EQ(className(static_cast<VxBmObject*>(e.disposition.owner)), "VxBmUnusedStorage2011_1878");
  }
  EXPECT_EQ(rules, 2);
  std::vector<std::string> resolved;
  for (const auto& res : r.session.queue.resolves()) resolved.push_back(res.disposition.property->name().toUtf8());
  EXPECT_EQ(resolved, (std::vector<std::string>{"Database", "m_rules"}));
}

// The pattern helper's element belongs to its storage (key 300) and is
// resolved at once; both maps reach their setters, also empty.
TEST_F(Records2011, PatternHelperResolvesItsElementOnItsStorage) {
  Read r;
  StreamWriter w;
  staticInt(w, 5);  // "m_pElement"
  w.writeCount(0);
  w.writeCount(-1);
  r.run(317, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  ASSERT_EQ(r.session.queue.entries().size(), 1u);
  const auto& d = r.session.queue.entries()[0].disposition;
  EXPECT_EQ(d.property->name().toUtf8(), "m_pElement");
  EXPECT_EQ(className(static_cast<VxBmObject*>(d.owner)), "VxBmUnusedStorage2011_300");
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, d.owner);
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setPatternPositionMap", Value::array({})},
                                        {"setSubstituteFaceMap", Value::array({})}}));
}

// The pick-to-proxy map of the proxy data cell is bound by one resolve of
// its member after its entries, also when it has none.
TEST_F(Records2011, PickProxyMapIsResolvedOnceAlsoWhenEmpty) {
  for (int count : {0, -2}) {
    Read r;
    StreamWriter w;
    cellPart(w, "VxBmPickProxyDataCell");
    w.writeCount(count);
    r.run(1617, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_TRUE(r.session.queue.entries().empty());
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    const auto& d = r.session.queue.resolves()[0].disposition;
    EXPECT_EQ(d.property->name().toUtf8(), "PickToProxyIdMap");
    EXPECT_EQ(d.owner, static_cast<void*>(r.object()));
    EXPECT_TRUE(r.object()->calls().empty());
  }
}

}  // namespace
}  // namespace records2011
