// The datum plane's per-view record: two doubles without a count, and the
// bubble overrides byte handed on as a signed char of the same bits.
#include <vector>

#include "records_support.h"

namespace recordtest {
namespace {

using DatumPlaneRec = LeavesNothingAlive;

TEST_F(DatumPlaneRec, BubbleOverridesKeepTheirBitsAsASignedChar) {
  const struct {
    unsigned char stored;
    int want;
  } cases[] = {{200, -56}, {255, -1}, {127, 127}, {0, 0}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    for (double d : {1.0, 2.0, 3.0, 4.0}) doubleReader::write(w, d);
    doubleReader::write(w, 5.5);  // the two segment lengths: no count before them
    doubleReader::write(w, 6.5);
    id(w, 9);
    VxUInt8Reader::write(w, c.stored);
    cond(w, 1);  // "Leader"
    cond(w, 2);  // "FreeEndLeader"
    r.run(1002, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const auto calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[4], (std::pair<std::string, Value>{
                            "setEndSegmentlengths", Value::array({Value::number(5.5), Value::number(6.5)})}));
    EXPECT_EQ(calls[6], (std::pair<std::string, Value>{"setEndBubbleOverrides", Value::integer(c.want)}))
        << int(c.stored);
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Leader", "FreeEndLeader"}));
  }
}

}  // namespace
}  // namespace recordtest
