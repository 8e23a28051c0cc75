// The class records from PlanRegion to ProjectPhase: the plan region's view
// range, an object of a class the record names that must be a plan view
// range, and the polyloop's points kept as an array of double arrays.
#include "records/plan_view_range.h"

#include "fields.h"
#include "impl/VxBmPlanTopology.h"
#include "impl/VxBmPlanViewRange2.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The view range read for a plan region: null stays null, a plan view range
// is handed on, any other object fails with its own class and the expected.
TEST_F(Records2011, PlanViewRangeIsCheckedForItsClass) {
  EXPECT_EQ(rk::to_plan_view_range2::apply(VxSmartPtr<VxBmObject>()).get(), nullptr);
  {
    VxSmartPtr<VxBmObject> range = create(VxBmPlanViewRange2::desc());
    VxSmartPtr<VxBmPlanViewRange2> got = rk::to_plan_view_range2::apply(range);
    EXPECT_EQ(static_cast<VxRxObject*>(got.get()), static_cast<VxRxObject*>(range.get()));
  }
  VxSmartPtr<VxBmObject> other = create(VxBmPlanTopology::desc());
  try {
    rk::to_plan_view_range2::apply(other);
    ADD_FAILURE() << "no error for a plan topology";
  } catch (const VxError_NotThatKindOfClass&) {
  }
  other = nullptr;
}

// Each point of a polyloop is exactly three doubles after one count; the
// points are kept in its storage (key 944) as a typed array 519 of typed
// double arrays 263; no count or a count below 0 keeps an empty one.
TEST_F(Records2011, PolyloopKeepsItsPointsAsArraysOfThreeDoubles) {
  for (int n : {2, 0, -1}) {
    Read r;
    StreamWriter w;
    w.writeCount(n);
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) num(w, 10 * k + c);
    i32(w, 8);  // the next record's
    r.run(973, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << n;
    EXPECT_TRUE(r.object()->calls().empty());
    const auto stored = r.stored(r.object());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_944");
    EXPECT_EQ(std::get<1>(stored[0]), "m_rgPoints");
    const Value& points = std::get<2>(stored[0]);
    EXPECT_EQ(points.code, 519);
    ASSERT_EQ(points.items.size(), static_cast<std::size_t>(n > 0 ? n : 0));
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(points.items[k].code, 263);
      EXPECT_EQ(points.items[k].items, (std::vector<Value>{Value::number(10 * k), Value::number(10 * k + 1),
                                                           Value::number(10 * k + 2)}));
    }
  }
}

}  // namespace
}  // namespace records2011
