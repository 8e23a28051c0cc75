// The class records from ProfileData to RbsConduitCurve: the rail structure
// kept whole in unused storage as typed arrays, a revision's stored number,
// the railing overrides read as values, deferred lists followed by plain
// fields, and records that are their base part alone.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "record_fields.h"

namespace recordtest {
namespace {

using namespace fields;

using ProfileDataToRbsConduitCurve = LeavesNothingAlive;

// The rail structure sets nothing: its five lists become typed arrays of its
// storage (ids 269, doubles 263, strings 257), empty ones too, and it is told
// that it was read.
TEST_F(ProfileDataToRbsConduitCurve, RailStructureKeepsEveryListInStorage) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> materials, profiles;
    std::vector<double> heights, offsets;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}, {}, {}},
      {"full", {5, 5, 1}, {2}, {0.9, 1.1}, {-0.25}, {"top", "mid"}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    const auto ids = [&](const std::vector<std::int64_t>& v) {
      w.writeCount(static_cast<std::int32_t>(v.size()));
      for (auto x : v) id(w, x);
    };
    const auto doubles = [&](const std::vector<double>& v) {
      w.writeCount(static_cast<std::int32_t>(v.size()));
      for (double x : v) num(w, x);
    };
    ids(c.materials);
    ids(c.profiles);
    doubles(c.heights);
    w.writeCount(static_cast<std::int32_t>(c.names.size()));
    for (const char* s : c.names) AStringWrapper201120240Reader::write(w, VxString(s));
    doubles(c.offsets);
    r.run(2883, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    const auto idItems = [](const std::vector<std::int64_t>& v) {
      std::vector<Value> out;
      for (auto x : v) out.push_back(Value::id(x));
      return out;
    };
    const auto numItems = [](const std::vector<double>& v) {
      std::vector<Value> out;
      for (double x : v) out.push_back(Value::number(x));
      return out;
    };
    std::vector<Value> nameItems;
    for (const char* s : c.names) nameItems.push_back(Value::string(s));
    EXPECT_EQ(stored(r, r.object()), (Calls{{"m_materialIds", typedArray(269, idItems(c.materials))},
                                            {"m_profileIds", typedArray(269, idItems(c.profiles))},
                                            {"m_railHeights", typedArray(263, numItems(c.heights))},
                                            {"m_railNames", typedArray(257, nameItems)},
                                            {"m_railOffsets", typedArray(263, numItems(c.offsets))}}))
        << c.what;
    EXPECT_TRUE(r.object()->calls().empty()) << c.what;
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmRailStructure"}, {Event::ElementRead, "VxBmRailStructure"}}))
        << c.what;
  }
}

// A revision's seventh field goes to its storage as an int, the eighth to
// setRevVisible.
TEST_F(ProfileDataToRbsConduitCurve, RevisionStoresItsEnumeration) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  for (const char* s : {"desc", "by", "to", "date", "A"}) str(w, s);
  i32(w, -7);  // "m_enumeration"
  i32(w, 1);
  i32(w, 2);
  flag(w, true);
  r.run(2848, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(stored(r, o), (Calls{{"m_enumeration", Value::integer(-7)}}));
  Calls want = ElementPart().calls();
  for (auto [s, v] : {std::pair{"setDescription", "desc"}, std::pair{"setIssuedBy", "by"},
                      std::pair{"setIssuedTo", "to"}, std::pair{"setDate", "date"}, std::pair{"setNumberStr", "A"}})
    want.emplace_back(s, Value::string(v));
  want.emplace_back("setRevVisible", Value::integer(1));
  want.emplace_back("setSequenceNumber", Value::integer(2));
  want.emplace_back("setIsIssued", Value::boolean(true));
  EXPECT_EQ(callsOf(o), want);
}

// The railing overrides are values: each field to the value's own setter, no
// object created and no hook told.
TEST_F(ProfileDataToRbsConduitCurve, RailingOverridesAreValues) {
  {
    Read r;
    StreamWriter w;
    num(w, 1.25);
    i32(w, 2);
    i32(w, -3);
    id(w, 4);
    const Value v = r.run(451, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    ASSERT_EQ(v.kind, Value::Kind::Struct);
    EXPECT_EQ(*structField(v, "setHeight"), Value::number(1.25));
    EXPECT_EQ(*structField(v, "setHeightType"), Value::integer(2));
    EXPECT_EQ(*structField(v, "setSlopeType"), Value::integer(-3));
    EXPECT_EQ(*structField(v, "setCurveElemId"), Value::id(4));
    EXPECT_TRUE(r.hooks().empty());
  }
  {
    Read r;
    StreamWriter w;
    i32(w, 6);
    id(w, 7);
    id(w, 8);
    const Value v = r.run(450, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(*structField(v, "setConnectionType"), Value::integer(6));
    EXPECT_EQ(*structField(v, "setCurveElemId1"), Value::id(7));
    EXPECT_EQ(*structField(v, "setCurveElemId2"), Value::id(8));
    EXPECT_TRUE(r.hooks().empty());
  }
}

// A deferred list of count 0 delivers nothing, and the plain fields after it
// are read at once; items of a longer list are queued one by one.
TEST_F(ProfileDataToRbsConduitCurve, DeferredListsAreFollowedByTheirFields) {
  for (const std::vector<int>& sets : {std::vector<int>{}, std::vector<int>{3, 4, 5}}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    str(w, "lib.txt");
    str(w, "lib");
    condList(w, sets);  // "ParamSets"
    flag(w, true);
    flag(w, false);
    r.run(2857, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << sets.size();
    const auto queued = queuedMembers(r);
    EXPECT_EQ(static_cast<std::size_t>(std::count(queued.begin(), queued.end(), "ParamSets")), sets.size());
    const Calls calls = callsOf(r.object());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], (std::pair<std::string, Value>{"setLocked1", Value::boolean(true)}));
    EXPECT_EQ(calls.back(), (std::pair<std::string, Value>{"setReadOnly", Value::boolean(false)}));
  }
}

// Records that are their base part alone read nothing more, and tell the hooks
// after reading only where their class says so.
TEST_F(ProfileDataToRbsConduitCurve, BasePartOnlyRecords) {
  struct Case {
    unsigned index;
    std::function<void(StreamWriter&)> base;
    bool notify;
  };
  const Case cases[] = {
      {2862, [](StreamWriter& w) { id(w, 3); }, false},
      {2843, [](StreamWriter& w) { ElementPart().write(w); }, true},
      {2845,
       [](StreamWriter& w) {
         StaticIntegerReader::write(w, 1);  // the app-info part's "Database"
         w.writeCount(0);
         id(w, 2);
       },
       false},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    c.base(w);
    i32(w, 5);  // the next record's
    r.run(c.index, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.index;
    EXPECT_EQ(r.hookCount(Event::ElementRead), c.notify ? 1 : 0) << c.index;
  }
}

}  // namespace
}  // namespace recordtest
