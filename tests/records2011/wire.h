// Writing record items in the host's wire form, and the live-object check
// every test of this folder ends with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vx/loader.h"
#include "vx/model.h"
#include "vx/ranged.h"
#include "vx/readers.h"
#include "vx/samples.h"
#include "vx/stream.h"

namespace wire {

using vx::StreamWriter;

inline void id(StreamWriter& w, std::int64_t v) { ElementId201120240Reader::write(w, VxBmObjectId::fromValue(v)); }
inline void int32(StreamWriter& w, int v) { VxInt32Reader::write(w, v); }
inline void real(StreamWriter& w, double v) { doubleReader::write(w, v); }
inline void flag(StreamWriter& w, bool v) { boolReader::write(w, v); }
inline void cond(StreamWriter& w, int v) { VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(v))); }
// A deferred list: its int32 count, then the values.
inline void condList(StreamWriter& w, const std::vector<int>& items) {
  w.writeCount(static_cast<std::int32_t>(items.size()));
  for (int v : items) cond(w, v);
}
// A record read by the shared reader of a common class.
inline void common(StreamWriter& w, std::uint32_t index) {
  w.tag(vx::Tag::Common);
  w.put(index);
}

inline std::string className(const VxRxObject* o) { return o ? o->isA()->name().toUtf8() : std::string("null"); }

// Every test ends with no host object or buffer alive that it made.
class LiveCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::defineModelClasses();
    live = vx::liveCounts();
  }
  void TearDown() override {
    release();
    EXPECT_EQ(vx::liveCounts(), live) << "a host object or buffer outlived the test";
  }
  // Drops what the fixture itself still holds.
  virtual void release() {}
  vx::LiveCounts live{};
};

}  // namespace wire
