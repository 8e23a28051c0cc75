// The view record: the sheet viewport taken from a list of ids, and the
// drawing filters delivered to the view's unused storage and resolved once.
#include <algorithm>
#include <string>
#include <vector>

#include "records_support.h"

namespace recordtest {
namespace {

using ViewRecord = LeavesNothingAlive;

void ids(StreamWriter& w, const std::vector<std::int64_t>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (std::int64_t v : values) id(w, v);
}

// A whole view record with the given ids for field 21 and the given items
// for "m_oaDrawFilters"; every other collection is empty.
void viewRecord(StreamWriter& w, const std::vector<std::int64_t>& viewport, const std::vector<int>& filters) {
  ElementPart{}.write(w);
  StaticIntegerReader::write(w, 3);  // "ViewDatabase"
  cond(w, 1);                         // "AdHocOverrides"
  ids(w, {});                         // setDependentViewIds
  cond(w, 2);
  cond(w, 3);
  ids(w, {});  // setExplicitlyHiddenElements
  for (int k = 4; k <= 6; ++k) cond(w, k);
  condList(w, filters);  // "m_oaDrawFilters"
  for (int k = 7; k <= 12; ++k) cond(w, k);
  VxStringReader::write(w, VxString("scale"));
  ids(w, {});  // setNonPropagatedTemplateParamIds
  cond(w, 13);
  ids(w, viewport);  // setSheetViewportElemId
  VxStringReader::write(w, VxString("description"));
  VxStringReader::write(w, VxString("name"));
  cond(w, 14);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{0, 0, 0});
  doubleReader::write(w, 100.0);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 0, 1});
  id(w, 30);
  VxUInt32Reader::write(w, 7u);
  for (int k = 32; k <= 39; ++k) id(w, k);
  VxInt32Reader::write(w, 2);  // setModelDisplayMode
  VxInt32Reader::write(w, 1);  // setPartsVisibility
  for (int k = 42; k <= 44; ++k) id(w, k);
  for (bool b : {true, false, true, false}) boolReader::write(w, b);
}

// The viewport id is the only id of a list of one; an empty list or a longer
// one gives the null id, and the ids read are dropped.
TEST_F(ViewRecord, SheetViewportIsTheOnlyIdOfTheListElseNull) {
  const struct {
    std::vector<std::int64_t> ids;
    Value want;
  } cases[] = {
      {{}, Value::id(0)},
      {{55}, Value::id(55)},
      {{55, 56}, Value::id(0)},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    viewRecord(w, c.ids, {});
    r.run(95, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.ids.size() << " ids";
    const auto calls = callsOf(r.object());
    const auto at = std::find_if(calls.begin(), calls.end(),
                                 [](const auto& x) { return x.first == "setSheetViewportElemId"; });
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(at->second, c.want) << c.ids.size() << " ids";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& x) { return x.first == "setSheetViewportElemId"; }),
              1);
  }
}

// Every drawing filter goes to the view's storage object through the queue,
// and that member is resolved exactly once, also when there is none.
TEST_F(ViewRecord, DrawFiltersGoToTheStorageAndAreResolvedOnce) {
  for (const std::vector<int>& filters : {std::vector<int>{}, std::vector<int>{21, 22, 23}}) {
    Read r;
    StreamWriter w;
    viewRecord(w, {}, filters);
    r.run(95, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* view = r.object();
    auto storages = r.session.storages->storagesOf(view);
    ASSERT_EQ(storages.size(), 1u);
    std::vector<int> delivered;
    for (const auto& e : r.session.queue.entries())
      if (memberName(e.disposition) == "m_oaDrawFilters") {
        EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get()));
        delivered.push_back(static_cast<int>(e.value.asInt()));
      }
    EXPECT_EQ(delivered, filters);
    // (The element part resolves its document reference as well.)
    const auto& resolves = r.session.queue.resolves();
    EXPECT_EQ(std::count_if(resolves.begin(), resolves.end(),
                            [](const auto& x) { return memberName(x.disposition) == "m_oaDrawFilters"; }),
              1);
    EXPECT_TRUE(storages[0]->memberSets().empty()) << "the view stores nothing directly";
  }
}

}  // namespace
}  // namespace recordtest
