// The draw-order manager: its two storage members go through the queue to
// the storage object, each resolved once right after it is read.
#include <string>
#include <vector>

#include "records_support.h"

namespace recordtest {
namespace {

using DrawOrderMgr = LeavesNothingAlive;

TEST_F(DrawOrderMgr, StorageMembersAreQueuedToTheStorageAndResolvedInTurn) {
  for (const std::vector<std::int64_t>& order : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{4, 5}}) {
    Read r;
    StreamWriter w;
    w.writeCount(static_cast<std::int32_t>(order.size()));
    for (auto v : order) id(w, v);
    StaticIntegerReader::write(w, 11);  // "m_pADoc"
    StaticIntegerReader::write(w, 12);  // "m_pDBView"
    r.run(1142, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* mgr = r.object();
    std::vector<Value> want;
    for (auto v : order) want.push_back(Value::id(v));
    EXPECT_EQ(callsOf(mgr), (std::vector<std::pair<std::string, Value>>{{"setDrawOrder", Value::array(want)}}));
    auto storages = r.session.storages->storagesOf(mgr);
    ASSERT_EQ(storages.size(), 1u);
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"m_pADoc", "m_pDBView"}));
    for (const auto& e : r.session.queue.entries())
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get()));
    const auto& resolves = r.session.queue.resolves();
    ASSERT_EQ(resolves.size(), 2u);
    EXPECT_EQ(memberName(resolves[0].disposition), "m_pADoc");
    EXPECT_EQ(memberName(resolves[1].disposition), "m_pDBView");
  }
}

}  // namespace
}  // namespace recordtest
