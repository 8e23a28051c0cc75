// The contour wrapper's polylines go into a new surface contour data object,
// through that object's own setter, which nobody is told of and which its
// setter gets as contour data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "impl/VxBmContourData.h"
#include "records_support.h"
#include "vx/order.h"

namespace recordtest {
namespace {


// A contour wrapper record (class 800) with `polylines` polyline records
// (class 801) of one point each.
void contourWrapper(StreamWriter& w, int polylines) {
  w.writeCount(polylines);
  for (int k = 0; k < polylines; ++k) {
    w.writeCount(1);
    VxGePoint3dReader<double>::write(w, VxGePoint3d{1.0 * k, 2.0, 3.0});
  }
  w.writeCount(2);
  VxInt32Reader::write(w, 7);
  VxInt32Reader::write(w, 8);
  boolReader::write(w, true);
}

class ContourData : public LeavesNothingAlive, public ::testing::WithParamInterface<int> {};

TEST_P(ContourData, PolylinesGoToANewSurfaceContourDataThatNobodyIsToldOf) {
  const int polylines = GetParam();
  Read r;
  StreamWriter w;
  contourWrapper(w, polylines);
  std::vector<std::string> helperCallsInOrder;
  {
    vx::order::Recording rec;
    r.run(800, w);
    helperCallsInOrder =
        rec.calls({"VxBmSurfaceContourData::", "getInternalImpl VxBmSurfaceContourData", "queryX VxBmContourData"});
  }
  EXPECT_EQ(r.consumed, r.bytes.size());
  // The array goes to the new object's own setArr, not to its implementation
  // object's, before the object is viewed as contour data.
  EXPECT_EQ(helperCallsInOrder,
            (std::vector<std::string>{"VxBmSurfaceContourData::setArr", "queryX VxBmContourData"}));
  const VxBmObject* wrapper = r.object();
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(className(wrapper), "VxBmContourWrapper");
  EXPECT_EQ(setterNames(wrapper), (std::vector<std::string>{"setData", "setFacets", "setIsPrimary"}));

  const auto wrapperCalls = callsOf(wrapper);
  const Value& data = wrapperCalls[0].second;
  ASSERT_EQ(data.kind, Value::Kind::Object);
  auto* helper = static_cast<VxBmObject*>(data.object->queryX(VxBmObject::desc()));
  ASSERT_NE(helper, nullptr);
  // Viewed as contour data, it is still the surface contour data made.
  EXPECT_EQ(className(helper), "VxBmSurfaceContourData");
  EXPECT_NE(data.object->queryX(VxBmContourData::desc()), nullptr);
  ASSERT_EQ(setterNames(helper), std::vector<std::string>{"setArr"});
  const auto helperCalls = callsOf(helper);
  const Value& arr = helperCalls[0].second;
  ASSERT_EQ(arr.kind, Value::Kind::Array);
  ASSERT_EQ(arr.items.size(), static_cast<std::size_t>(polylines));
  for (const Value& item : arr.items) EXPECT_EQ(className(item.object.get()), "VxBmContourPolylineWrapper");

  // The wrapper and each polyline are announced; the helper is not.
  EXPECT_EQ(r.hookCount(Event::Created), polylines + 1);
  EXPECT_EQ(r.hookCount(Event::Created, helper), 0);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// An empty polyline list still makes the helper, with an empty array.
INSTANTIATE_TEST_SUITE_P(PolylineCounts, ContourData, ::testing::Values(0, 1, 3));

}  // namespace
}  // namespace recordtest
