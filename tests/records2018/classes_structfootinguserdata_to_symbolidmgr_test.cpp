// The class records from StructFootingUserData to SymbolIdMgr: the connection
// handler's id lists split between a setter and unused storage, pairs read
// with no count, the style-info map that is read and dropped before its
// member is resolved, the deferred pair of analytical picks, maps that meet a
// key twice, the value-type subelement id, and the records that are their
// base part alone.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;
using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

using StructFootingUserDataToSymbolIdMgr = LeavesNothingAlive;

Value idArray(const std::vector<std::int64_t>& values) {
  std::vector<Value> items;
  for (std::int64_t v : values) items.push_back(Value::id(v));
  return Value::array(items);
}
Value storedIds(const std::vector<std::int64_t>& values) { return typedArray(269, idArray(values).items); }

// The connection handler: the first id list goes to its setter, the second
// and third into unused storage as typed id arrays (also when empty), the
// parent connection as an id; the setters keep their order around them.
TEST_F(StructFootingUserDataToSymbolIdMgr, ConnectionHandlerSplitsItsIdListsBetweenSetterAndStorage) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> invisible, elems, simple;
  };
  const Case cases[] = {
      {"all empty", {}, {}, {}},
      {"filled", {5, 3}, {7}, {9, 8, 9}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    ids(w, c.invisible);
    ids(w, c.elems);
    ids(w, c.simple);
    id(w, 41);
    i32(w, -2);
    id(w, 42);
    id(w, 43);
    id(w, 44);  // "m_parentConnId"
    i32(w, 1);
    id(w, 45);
    r.run(3547, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    const Calls calls = callsOf(o);
    ASSERT_EQ(calls.size(), ElementPart().calls().size() + 7) << c.what;
    EXPECT_EQ(Calls(calls.end() - 7, calls.end()), (Calls{{"setConnElemSymbolsInvisible", idArray(c.invisible)},
                          {"setApprovalStatus", Value::id(41)},
                          {"setCodeCheckingStatus", Value::integer(-2)},
                          {"setConnectionSymbolId", Value::id(42)},
                          {"setGStyleId", Value::id(43)},
                          {"setSingleElementEndIdx", Value::integer(1)},
                          {"setTypeId", Value::id(45)}}))
        << c.what;
    EXPECT_EQ(stored(r, o), (Calls{{"m_elemIds", storedIds(c.elems)},
                                   {"m_simpleConnIds", storedIds(c.simple)},
                                   {"m_parentConnId", Value::id(44)}}))
        << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1) << c.what;
  }
}

// The framing user data holds six pairs with no count before them (ids, ints
// and four of flags); what follows the last flag is left alone.
TEST_F(StructFootingUserDataToSymbolIdMgr, FramingUserDataReadsSixPairsWithoutCount) {
  Read r;
  StreamWriter w;
  num(w, 0.25);
  id(w, 11);
  id(w, 12);
  id(w, 13);
  for (int v = 1; v <= 7; ++v) i32(w, v);
  i32(w, 21);
  i32(w, -22);
  for (int v = 8; v <= 11; ++v) i32(w, v);
  for (bool b : {true, false, false, true, true, true, false, false}) flag(w, b);
  flag(w, true);
  i32(w, 99);  // the next record's
  r.run(3534, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const auto pair = [](Value a, Value b) { return Value::array({a, b}); };
  const VxBmObject* o = r.object();
  EXPECT_EQ(*callValue(o, "setConnectionType"), pair(Value::id(11), Value::id(12)));
  EXPECT_EQ(*callValue(o, "setAnalyticalModelId"), Value::id(13));
  EXPECT_EQ(*callValue(o, "setTagLocationLine"), Value::integer(7));
  EXPECT_EQ(*callValue(o, "setTagShapeHandle"), pair(Value::integer(21), Value::integer(-22)));
  EXPECT_EQ(*callValue(o, "setVersion"), Value::integer(8));
  EXPECT_EQ(*callValue(o, "setStickSymbolLocation"), Value::integer(11));
  EXPECT_EQ(*callValue(o, "setExtended"), pair(Value::boolean(true), Value::boolean(false)));
  EXPECT_EQ(*callValue(o, "setSymbolicExtended"), pair(Value::boolean(false), Value::boolean(true)));
  EXPECT_EQ(*callValue(o, "setEndMiterLocked"), pair(Value::boolean(true), Value::boolean(true)));
  EXPECT_EQ(*callValue(o, "setEndMiter"), pair(Value::boolean(false), Value::boolean(false)));
  EXPECT_EQ(*callValue(o, "setNewJoinInst"), Value::boolean(true));
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// The handler type tracking reads its map of style infos whole and keeps
// none of it: every entry is consumed, nothing of it is set or queued, and
// "CacheEntries" is resolved once, also for an empty map.
TEST_F(StructFootingUserDataToSymbolIdMgr, HandlerTypeTrackingDropsItsMapAndResolvesCacheEntries) {
  for (int count : {0, 3, -1}) {
    Read r;
    StreamWriter w;
    basePart(w, 40);
    w.writeCount(count);
    for (int k = 0; k < count; ++k) common(w, 5309);
    r.run(3550, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    VxBmObject* o = r.object();
    Read base;
    StreamWriter bw;
    basePart(bw, 40);
    base.run(40, bw);
    EXPECT_EQ(callsOf(o), callsOf(base.object())) << count;  // the base part's setters only
    EXPECT_EQ(queuedMembers(r), queuedMembers(base)) << count;
    ASSERT_EQ(r.session.queue.resolves().size(), base.session.queue.resolves().size() + 1) << count;
    const auto& last = r.session.queue.resolves().back().disposition;
    EXPECT_EQ(memberName(last), "CacheEntries") << count;
    EXPECT_EQ(last.owner, static_cast<void*>(o)) << count;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << count;
  }
}

// The analytical model step of framing: "RigidLinkMiddles" is counted,
// "AnalyticalPick" takes exactly two values under one member and the offsets
// exactly two points, neither with a count; the shape tag follows the second
// point.
TEST_F(StructFootingUserDataToSymbolIdMgr, FramingAnalyticalStepReadsPicksAndOffsetsWithoutCount) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  for (int v = 1; v <= 4; ++v) cond(w, v);
  condList(w, {5, 6, 7});
  for (int v = 8; v <= 10; ++v) cond(w, v);
  cond(w, 11);
  cond(w, 12);
  VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{4, 5, 6});
  i32(w, -7);
  flag(w, true);
  flag(w, false);
  r.run(3555, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r),
            (std::vector<std::string>{"TessLoop", "AnalyticalCurve", "RigidLinkHead", "RigidLinkTail",
                                      "RigidLinkMiddles", "RigidLinkMiddles", "RigidLinkMiddles",
                                      "SegmentedCurveStart", "SegmentedCurveMid", "SegmentedCurveEnd",
                                      "AnalyticalPick", "AnalyticalPick"}));
  const auto& q = r.session.queue.entries();
  EXPECT_EQ(q[10].value, VxTfVariant(11));
  EXPECT_EQ(q[11].value, VxTfVariant(12));
  EXPECT_TRUE(r.session.queue.resolves().empty());
  const VxBmObject* o = r.object();
  EXPECT_EQ(*callValue(o, "setAnalyticalOffset"),
            Value::array({vx::toValue(VxGePoint3d{1, 2, 3}), vx::toValue(VxGePoint3d{4, 5, 6})}));
  EXPECT_EQ(*callValue(o, "setAnalyticalShapeTag"), Value::integer(-7));
  EXPECT_EQ(*callValue(o, "setIsNoLongerTransient"), Value::boolean(false));
}

// Two records take one static integer for their document member, through the
// queue and never resolved: the multi-direction control after its base part,
// the surrogate before its element id.
TEST_F(StructFootingUserDataToSymbolIdMgr, StaticIntegerMembersGoThroughTheQueueUnresolved) {
  struct Case {
    unsigned index;
    unsigned base;
    const char* member;
    const char* setter;  // the own setter after the member, if any
  };
  const Case cases[] = {{3536, 244, "Document", nullptr}, {1621, 37, "Database2", "setElementId"}};
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    basePart(w, c.base);
    StaticIntegerReader::write(w, 77);
    if (c.setter) id(w, 78);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
    const auto& q = r.session.queue.entries();
    ASSERT_FALSE(q.empty()) << c.index;
    EXPECT_EQ(memberName(q.back().disposition), c.member) << c.index;
    EXPECT_EQ(q.back().value, VxTfVariant(77)) << c.index;
    for (const auto& res : r.session.queue.resolves()) EXPECT_NE(memberName(res.disposition), c.member) << c.index;
    if (c.setter) {
      EXPECT_EQ(callsOf(r.object()).back(), (std::pair<std::string, Value>{c.setter, Value::id(78)}));
    }
  }
}

// Records that are their base part alone consume just that part; those that
// notify tell the hooks once that their object was read, the others never.
// The symbol, run as the base part, notifies nobody.
TEST_F(StructFootingUserDataToSymbolIdMgr, BaseOnlyRecordsNotifyAsTheirClassSays) {
  struct Case {
    unsigned index, base;
    bool notify;
  };
  const Case cases[] = {{3537, 37, true},  {3538, 27, false}, {3544, 93, true},  {3545, 40, false},
                        {3548, 27, false}, {3621, 37, true},  {3625, 241, false}, {3629, 37, true},
                        {3630, 27, false}, {3638, 458, false}};
  for (const Case& c : cases) expectBaseOnly(c.index, c.base, c.notify);
}

// The symbol read on its own: created and told before its fields, read, and
// told once more; "SymbolInfo" is queued before the two ids.
TEST_F(StructFootingUserDataToSymbolIdMgr, SymbolReadAloneNotifiesAroundItsFields) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  cond(w, 3);
  id(w, 31);
  id(w, 32);
  r.run(93, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmSymbol"}, {Event::ElementRead, "VxBmSymbol"}}));
  EXPECT_EQ(queuedMembers(r).back(), "SymbolInfo");
  const Calls calls = callsOf(o);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()),
            (Calls{{"setRenderStyleId", Value::id(31)}, {"setPreviewElemId", Value::id(32)}}));
}

// The subelement id is a value: an id and an int32 through its own setters;
// nothing is created and no hook is told.
TEST_F(StructFootingUserDataToSymbolIdMgr, SubelementIdIsAPlainValue) {
  Read r;
  StreamWriter w;
  id(w, 12);
  i32(w, -3);
  const Value v = r.run(1022, w);
  EXPECT_EQ(r.consumed, r.bytes.size());
  ASSERT_EQ(v.kind, Value::Kind::Struct);
  ASSERT_NE(structField(v, "setElementId"), nullptr);
  EXPECT_EQ(*structField(v, "setElementId"), Value::id(12));
  ASSERT_NE(structField(v, "setSubelementKeyValue"), nullptr);
  EXPECT_EQ(*structField(v, "setSubelementKeyValue"), Value::integer(-3));
  EXPECT_TRUE(r.hooks().empty());
}

// Maps that meet a key twice keep the value read first; every entry is still
// consumed. The parameters cell keys inner parameter maps by an int, the
// symbol-id manager element ids (after its two deferred lists; an empty map
// is still set), the sweep step's joined sweeps by tag end (every end info
// read is a new object, told to the hooks).
TEST_F(StructFootingUserDataToSymbolIdMgr, ParametersCellKeepsTheFirstInnerMapOfAKey) {
  using Params = std::map<VxBmObjectId, VxTfVariant>;
  Read r;
  StreamWriter w;
  w.writeCount(3);
  i32(w, 4);
  ParamSet201120240Reader::write(w, Params{{VxBmObjectId::fromValue(1), VxTfVariant(10)}});
  i32(w, 2);
  ParamSet201120240Reader::write(w, Params{});
  i32(w, 4);
  ParamSet201120240Reader::write(w, Params{{VxBmObjectId::fromValue(1), VxTfVariant(11)}});
  r.run(3610, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto entry = [](int key, const Params& p) { return Value::array({Value::integer(key), vx::toValue(p)}); };
  EXPECT_EQ(*callValue(r.object(), "setParams"),
            Value::array({entry(2, Params{}), entry(4, Params{{VxBmObjectId::fromValue(1), VxTfVariant(10)}})}));
}

TEST_F(StructFootingUserDataToSymbolIdMgr, SymbolIdMgrKeepsTheFirstIdOfAKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int64_t>> written, kept;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"repeated key", {{7, 70}, {-1, 10}, {7, 71}}, {{-1, 10}, {7, 70}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    basePart(w, 27);
    num(w, 1.5);
    num(w, 2.5);
    i32(w, 2147483647);  // the element type group, passed on as it stands
    id(w, 5);
    i32(w, 50);
    i32(w, 100);
    for (int v : {1, 2, 3}) cond(w, v);
    condList(w, {4});
    condList(w, {});
    w.writeCount(static_cast<std::int32_t>(c.written.size()));
    for (const auto& [k, v] : c.written) {
      i32(w, k);
      id(w, v);
    }
    r.run(3646, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    std::vector<Value> kept;
    for (const auto& [k, v] : c.kept) kept.push_back(Value::array({Value::integer(k), Value::id(v)}));
    const VxBmObject* o = r.object();
    EXPECT_EQ(*callValue(o, "setDefLegendComponentViewType"), Value::integer(2147483647)) << c.what;
    EXPECT_EQ(callsOf(o).back(), (std::pair<std::string, Value>{"setDefElementTypeMap", Value::array(kept)})) << c.what;
    const auto members = queuedMembers(r);
    EXPECT_EQ(std::vector<std::string>(members.end() - 4, members.end()),
              (std::vector<std::string>{"DefCatSymIds", "FamRecentLists", "SystemRecentLists", "ParamSetKeys"}))
        << c.what;
  }
}

TEST_F(StructFootingUserDataToSymbolIdMgr, SweepStepKeepsTheFirstEndInfoOfARepeatedTagEnd) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  w.writeCount(2);
  for (int k = 1; k <= 2; ++k) {
    common(w, 4791);  // every tag end the shared reader gives is the same key
    id(w, 10 * k);    // the end info
    i32(w, k);
    flag(w, k == 1);
  }
  r.run(3639, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* joined = callValue(r.object(), "setJoinedSweeps");
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->items.size(), 1u);
  EXPECT_EQ(callsOf(asObject(joined->items[0].items[1])),
            (Calls{{"setElemId", Value::id(10)}, {"setJoinedEnd", Value::integer(1)}, {"setIsTangent", Value::boolean(true)}}));
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmSweepHostSweepGStep"},
                              {Event::Created, "VxBmEndInfo"},
                              {Event::Created, "VxBmEndInfo"}}));
}

// The profile representation's four mark tags follow the profile index with
// no count; the count of "RecordedGLines" follows the fourth tag.
TEST_F(StructFootingUserDataToSymbolIdMgr, SweepProfileRepReadsFourMarkTagsWithoutCount) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  id(w, 9);
  i32(w, 2);
  for (int v : {10, -11, 12, 13}) i32(w, v);
  condList(w, {21, 22});
  r.run(3642, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(*callValue(r.object(), "setMarkTags"),
            Value::array({Value::integer(10), Value::integer(-11), Value::integer(12), Value::integer(13)}));
  const auto members = queuedMembers(r);
  EXPECT_EQ(std::vector<std::string>(members.end() - 2, members.end()),
            (std::vector<std::string>{"RecordedGLines", "RecordedGLines"}));
}

// A node set reads every node as a new object, told to the hooks when it is
// created and never as read, in stream order; an empty set is still set.
TEST_F(StructFootingUserDataToSymbolIdMgr, SubstitutionNodeSetReadsEachNodeAsANewObject) {
  for (int count : {0, 2}) {
    Read r;
    StreamWriter w;
    w.writeCount(count);
    for (int k = 0; k < count; ++k) {
      i32(w, k);
      EpisodeId201120240Reader::write(w, 100 + k);
      id(w, 200 + k);
    }
    r.run(3617, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    Trail want{{Event::Created, "VxBmSubstitutionNodeSet"}};
    for (int k = 0; k < count; ++k) want.emplace_back(Event::Created, "VxBmSubstitutionNode");
    EXPECT_EQ(r.trail(), want) << count;
    const Value* nodes = callValue(r.object(), "setSubstitutionNodes");
    ASSERT_NE(nodes, nullptr) << count;
    ASSERT_EQ(nodes->items.size(), static_cast<std::size_t>(count)) << count;
    for (int k = 0; k < count; ++k)
      EXPECT_EQ(callsOf(asObject(nodes->items[k])),
                (Calls{{"setSubstitutionNodeType", Value::integer(k)},
                       {"setEpisode", Value::integer(100 + k)},
                       {"setSubstituteId", Value::id(200 + k)}}))
          << count;
  }
}

}  // namespace
}  // namespace recordtest
