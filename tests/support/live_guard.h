// A test fixture that fails when a test leaves host objects or buffers alive.
#pragma once

#include <gtest/gtest.h>

#include "vx/base.h"

namespace vxtest {

class LiveGuard : public ::testing::Test {
 protected:
  void SetUp() override { m_start = vx::liveCounts(); }
  void TearDown() override {
    vx::failAllocationAfter(0);
    vx::LiveCounts now = vx::liveCounts();
    EXPECT_EQ(now.objects, m_start.objects) << "host objects left alive";
    EXPECT_EQ(now.buffers, m_start.buffers) << "host buffers left allocated";
  }

 private:
  vx::LiveCounts m_start{};
};

}  // namespace vxtest
