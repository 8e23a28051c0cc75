// The class records from GRenderSettings to GridConduitBank: where the unused
// storage of a base part goes, and what the storage receives, for the records
// whose reading is more than a list of setters.
#include <cstdint>
#include <string>
#include <vector>

#include "records_support.h"

namespace recordtest {
namespace {

using Event = vx::RecordingHook::Event;

using GRenderSettingsToGridConduitBank = LeavesNothingAlive;

// The graphics-representation keeper keeps its representation in the unused
// storage of its own class; a derived keeper, which has no storage of its
// own, gets that storage (key 996) through its base part. The member is
// queued with the storage object as owner and resolved once, and the object
// is announced once, after its record.
TEST_F(GRenderSettingsToGridConduitBank, KeeperRepresentationGoesToTheBaseStorage) {
  for (unsigned index : {1008u, 1884u, 1949u, 2059u}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    cond(w, 42);  // "m_oGRep"
    r.run(index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << index;
    VxBmObject* o = r.object();
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u) << index;
    EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_996") << index;
    const auto& entries = r.session.queue.entries();
    ASSERT_FALSE(entries.empty()) << index;
    EXPECT_EQ(memberName(entries.back().disposition), "m_oGRep") << index;
    EXPECT_EQ(entries.back().disposition.owner, static_cast<void*>(storages[0].get())) << index;
    EXPECT_EQ(vx::toValue(entries.back().value), vx::toValue(VxTfVariant(42))) << index;
    int resolved = 0;
    for (const auto& e : r.session.queue.resolves())
      if (memberName(e.disposition) == "m_oGRep") {
        ++resolved;
        EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get())) << index;
      }
    EXPECT_EQ(resolved, 1) << index;
    EXPECT_EQ(r.hookCount(Event::Created, o), 1) << index;
    EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1) << index;
  }
}

// The viewport box's offset is exactly three doubles with no count, kept in
// its storage as one typed array of double variants; the stretch follows as
// a double variant, and the rest of the record is read after them.
TEST_F(GRenderSettingsToGridConduitBank, ViewportOffsetIsAFixedTripleInStorage) {
  Read r;
  StreamWriter w;
  VxInt32Reader::write(w, 1);  // the node's info
  VxInt32Reader::write(w, 2);
  id(w, 3);
  VxUInt32Reader::write(w, 4);
  condList(w, {5});  // "AllSubNodes"
  for (double d : {0.5, -1.5, 2.0}) doubleReader::write(w, d);
  doubleReader::write(w, 3.25);
  boolReader::write(w, true);
  cond(w, 6);  // "ExtraBox"
  r.run(1903, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_1891");
  const auto& sets = storages[0]->memberSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].member->name().toUtf8(), "m_viewportOffset");
  EXPECT_EQ(vx::toValue(sets[0].value),
            typedArray(263, {Value::number(0.5), Value::number(-1.5), Value::number(2.0)}));
  EXPECT_EQ(sets[1].member->name().toUtf8(), "m_viewportStretch");
  EXPECT_EQ(vx::toValue(sets[1].value), Value::number(3.25));
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setGInfo", "setIsShowStretchHandles"}));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"AllSubNodes", "ExtraBox"}));
}

}  // namespace
}  // namespace recordtest
