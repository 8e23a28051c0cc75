// The calculated-parameter id of the calculated parameter expression (class
// 576) and of the table cell's calculated value data (class 3662): the host's
// calculated-parameter-id reader reads an int32, which the setter takes as
// an int.
#include <cstdint>
#include <limits>
#include <string>

#include "records_support.h"

namespace recordtest {
namespace {

using CalculatedParamId = LeavesNothingAlive;

// The id as the host's reader of it writes it: its tag, then an int32.
void calculatedParamId(StreamWriter& w, std::int32_t v) {
  w.tag(CalculatedParamId201720240Reader::kTag);
  w.put<std::int32_t>(v);
}

struct Record {
  unsigned index;
  const char* setter;
  void (*before)(StreamWriter&);  // the items in front of the id
};

// At the limits of an int32 and around 0 the id takes its tag and four
// bytes, ends the record, and reaches the setter as the same signed value.
TEST_F(CalculatedParamId, IsAnInt32AtItsLimits) {
  const Record records[] = {
      {576, "setCalcParamId", [](StreamWriter& w) { id(w, 5); }},
      {3662, "setCalculatedParamId", [](StreamWriter& w) {
         cond(w, 1);
         cond(w, 2);
       }},
  };
  for (const Record& rec : records)
    for (std::int32_t v : {std::numeric_limits<std::int32_t>::min(), -1, 0, 1, std::numeric_limits<std::int32_t>::max()}) {
      SCOPED_TRACE(std::to_string(rec.index) + " " + std::to_string(v));
      Read r;
      StreamWriter w;
      rec.before(w);
      calculatedParamId(w, v);
      r.run(rec.index, w);
      EXPECT_EQ(r.consumed, r.bytes.size());
      ASSERT_NE(r.object(), nullptr);
      const Value* got = callValue(r.object(), rec.setter);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, Value::integer(v));
    }
}

}  // namespace
}  // namespace recordtest
