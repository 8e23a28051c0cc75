// The class records from Hub to InterferenceReportAppInfo: what a record
// consumes, which hooks are told, and what the model, the unused storage and
// the dynamic queue receive, for the records whose reading is more than a
// list of setters.
#include <cstdint>
#include <string>
#include <vector>

#include "impl/VxBmImageInfoBaseImplem.h"
#include "records_support.h"

namespace recordtest {
namespace {

using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

using HubToInterferenceReportAppInfo = LeavesNothingAlive;

// The image information is a whole image-information-base record, whose
// width and height go to the storage of the object itself (key 2020), then
// a document reference whose member is looked up on the base implementation's
// class, owned by the object and resolved at once; the object is announced
// once, after the reference.
TEST_F(HubToInterferenceReportAppInfo, ImageInfoDocumentMemberBelongsToTheBaseImplementation) {
  Read r;
  StreamWriter w;
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  doubleReader::write(w, 640);
  doubleReader::write(w, 480);
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  id(w, 9);
  ControlledConstDocAccess201120240Reader::write(w, 1);
  VxInt32Reader::write(w, 99);  // the next record's
  r.run(2031, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  VxBmObject* o = r.object();
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_2020");
  const auto& sets = storages[0]->memberSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].member->name().toUtf8(), "m_dWidth");
  EXPECT_EQ(vx::toValue(sets[0].value), Value::number(640));
  EXPECT_EQ(sets[1].member->name().toUtf8(), "m_dHeight");
  EXPECT_EQ(vx::toValue(sets[1].value), Value::number(480));
  EXPECT_EQ(setterNames(o),
            (std::vector<std::string>{"setBaseDirection", "setUpDirection", "setTransformation", "setSymbolId"}));
  const auto& resolves = r.session.queue.resolves();
  ASSERT_EQ(resolves.size(), 1u);
  EXPECT_EQ(memberName(resolves[0].disposition), "Database");
  ASSERT_NE(resolves[0].disposition.property, nullptr);
  EXPECT_EQ(resolves[0].disposition.property->owner(), VxBmImageInfoBaseImplem::desc());
  EXPECT_EQ(resolves[0].disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(r.hookCount(Event::Created, o), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
  EXPECT_EQ(r.hooks().size(), 2u);
}

// An interference pair's elements and links are pairs of ids with no count:
// item i to position i; what follows is left alone.
TEST_F(HubToInterferenceReportAppInfo, InterferencePairReadsTwoFixedIdPairs) {
  Read r;
  StreamWriter w;
  for (std::int64_t v : {1, 0, 3, -4}) id(w, v);
  VxInt32Reader::write(w, 2);  // the next record's
  r.run(2076, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setElem", Value::array({Value::id(1), Value::id(0)})},
                                        {"setLink", Value::array({Value::id(3), Value::id(-4)})}}));
}

}  // namespace
}  // namespace recordtest
