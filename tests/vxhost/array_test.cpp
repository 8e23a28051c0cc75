#include <gtest/gtest.h>

#include <vector>

#include "../support/live_guard.h"
#include "vx/array.h"
#include "vx/model.h"
#include "vx/rx.h"

namespace {

using ArrayTest = vxtest::LiveGuard;

struct GrowCase {
  std::int32_t request, growBy, allocated, length;
  bool exact;
  std::int64_t expected;
};

TEST(ArrayGrowth, FollowsTheHostRule) {
  const GrowCase cases[] = {
      // exact requests take the request as it is
      {5, 8, 0, 0, true, 5},
      {0, 8, 4, 4, true, 0},
      // positive grow-by: beyond both the allocation and the step, (2r-1)/g*g
      {9, 8, 8, 8, false, 16},
      {17, 8, 16, 16, false, 32},
      {33, 10, 20, 20, false, 60},
      // positive grow-by: within the step, round the request up to a step
      {1, 8, 0, 0, false, 8},
      {8, 8, 0, 0, false, 8},
      {3, 4, 8, 8, false, 4},
      // zero or negative grow-by: l + l * (-g) / 100, raised to the request
      {11, -50, 10, 10, false, 15},
      {11, -100, 10, 10, false, 20},
      {1, -100, 0, 0, false, 1},
      {30, -50, 10, 10, false, 30},
      {4, 0, 3, 3, false, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vx::grownLength(c.request, c.growBy, c.allocated, c.length, c.exact), c.expected)
        << "request " << c.request << " grow-by " << c.growBy << " allocated " << c.allocated;
}

TEST_F(ArrayTest, AppendGrowsByTheRuleOfItsBuffer) {
  VxArrayEx<int, VxMemoryAllocator<int>> a(0, 4);
  for (int i = 0; i < 5; ++i) a.append(i);
  EXPECT_EQ(a.length(), 5);
  EXPECT_EQ(a.allocatedLength(), 8);  // 4, then (2*5-1)/4*4
  EXPECT_EQ(a.growLength(), 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i);
}

TEST_F(ArrayTest, EmptyArraysShareTheEmptyBuffer) {
  auto& empty = VxArrayBuffer::g_empty_array_buffer;
  int before = empty.refs.load();
  {
    VxArrayEx<int> a;
    VxArrayEx<int> b(a);
    EXPECT_EQ(a.buffer(), &empty);
    EXPECT_EQ(empty.refs.load(), before + 2);
  }
  EXPECT_EQ(empty.refs.load(), before);
}

TEST_F(ArrayTest, AppendToASharedBufferLeavesTheOtherCopyUnchanged) {
  VxArrayEx<VxString, VxObjectsAllocator<VxString>> a;
  a.setPhysicalLength(4);
  a.append(VxString("one"));
  VxArrayEx<VxString, VxObjectsAllocator<VxString>> b(a);
  EXPECT_EQ(a.buffer(), b.buffer());
  b.append(VxString("two"));
  EXPECT_NE(a.buffer(), b.buffer());
  ASSERT_EQ(a.length(), 1);
  ASSERT_EQ(b.length(), 2);
  EXPECT_EQ(a[0], VxString("one"));
  EXPECT_EQ(b[1], VxString("two"));
  EXPECT_EQ(a.buffer()->refs.load(), 1);
}

// An object that notes the order in which it is released.
std::vector<int>* g_order = nullptr;
class Marker : public VxRxObject {
 public:
  explicit Marker(int n) : m_n(n) {}
  ~Marker() override { g_order->push_back(m_n); }

 private:
  int m_n;
};

TEST_F(ArrayTest, ReleaseDestroysItemsFromTheLastToTheFirst) {
  std::vector<int> order;
  g_order = &order;
  {
    VxArrayEx<VxSmartPtr<Marker>, VxObjectsAllocator<VxSmartPtr<Marker>>> a;
    for (int i = 1; i <= 3; ++i) a.append(vx::make<Marker>(i));
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST_F(ArrayTest, AFailedAllocationThrowsStatusSixAndKeepsTheArray) {
  VxArrayEx<int, VxMemoryAllocator<int>> a;
  a.append(7);
  vx::failAllocationAfter(1);
  try {
    a.setPhysicalLength(100);
    FAIL() << "expected VxError";
  } catch (const VxError& e) {
    EXPECT_EQ(e.status(), Vnx::eOutOfMemory);
  }
  ASSERT_EQ(a.length(), 1);
  EXPECT_EQ(a[0], 7);
}

TEST_F(ArrayTest, ASizeThatOverflowsThrowsStatusSix) {
  VxArrayEx<double, VxMemoryAllocator<double>> a;
  try {
    a.setPhysicalLength(0x7fffffff);
    FAIL() << "expected VxError";
  } catch (const VxError& e) {
    EXPECT_EQ(e.status(), Vnx::eOutOfMemory);
  }
}

}  // namespace
