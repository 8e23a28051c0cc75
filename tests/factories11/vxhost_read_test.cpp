// `vxhost read` on the module file: the loader's view of a factory's result.
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/command.h"
#include "vx/ranged.h"

namespace factories11 {
namespace {

// Runs the host binary on the module with the class index as its last argument and passes the
// record's raw bytes to runOnFile. Callers see just a status and the printed text, so the tests
// compare output text instead of variants.
vxtest::Command vxhostRead(unsigned index, const vx::StreamWriter& record) {
  return vxtest::runOnFile(std::string(VXHOST_BIN) + " read " + BIMLOAD2011_MODULE + " " + std::to_string(index),
                           record.bytes());
}

TEST(VxhostRead, TheModulesFactoriesAnswerTheLoader) {
  struct Case {
    unsigned index;
    // A plain function pointer is enough because the lambdas in the table capture nothing; a
    // capturing lambda would not convert to it.
    void (*write)(vx::StreamWriter&);
    std::string result;
  };
  const Case cases[] = {
      {19, [](vx::StreamWriter& w) { ElementId201120240Reader::write(w, VxBmObjectId::fromValue(77)); },
       "\"result\": {\"id\": 77}"},
      {20, [](vx::StreamWriter& w) { Identifier201120230Reader::write(w, VxDbHandle(0x1122334455667788ull)); },
       "\"result\": 1234605616436508552"},
      {1907,
       [](vx::StreamWriter& w) {
         // The variant inside the pair is wrapped in an array of its own, so 7 is expected as [7]
         // next to the id and not as a bare number.
         ParamValueAString201120240Reader::write(w, {VxBmObjectId::fromValue(5), VxTfVariant(7)});
       },
       "\"result\": [{\"id\": 5}, [7]]"},
      {1905, [](vx::StreamWriter& w) { ParamSet201120240Reader::write(w, {}); },
       "\"result\": {\"variant\": 271, \"items\": []}"},
  };
  for (const Case& c : cases) {
    vx::StreamWriter w;
    c.write(w);
    const vxtest::Command run = vxhostRead(c.index, w);
    // The status is in wait form, where zero means both a normal exit and exit code 0.
    EXPECT_EQ(run.status, 0) << c.index << ": " << run.out;
    // The expected text ties the result to its index and to the number of bytes written, so a
    // right value printed with another count still fails.
    EXPECT_NE(run.out.find("{\"index\": " + std::to_string(c.index) + ", \"bytes\": " + std::to_string(w.size()) +
                           ", " + c.result),
              std::string::npos)
        << run.out;
  }
}

TEST(VxhostRead, ABadRecordFailsWithAClearErrorAndNoResult) {
  vx::StreamWriter w;
  Identifier201120230Reader::write(w, VxDbHandle(1));
  const vxtest::Command run = vxhostRead(19, w);  // a handle where an element id is expected
  // The exit code has to be taken out of the wait status before it is compared.
  EXPECT_NE(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.out.find("vxhost: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"result\""), std::string::npos) << run.out;
}

}  // namespace
}  // namespace factories11
