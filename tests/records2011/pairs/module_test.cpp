// The map entries whose members are element bases, read through the built
// module by the command-line host (`vxhost read`): an element basis inside an
// entry is read as the format-2018 record of its class, as the readers
// factory reads it alone, and the based-on tracker holds such entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>

#include "recbase.h"
#include "support/command.h"
#include "support/records_support.h"

namespace {

using vx::StreamWriter;

// The element basis (recbase.h: the host readers of the model): its creation episode, then its original element handle
// (an int32 that the setter takes widened with its sign).
void basis(StreamWriter& w, int episode, int handle) {
  EpisodeId201120240Reader::write(w, episode);
  recordtest::i32(w, handle);
}
// The common-basis id set: its ids.
void idSet(StreamWriter& w, std::int64_t id) {
  w.writeCount(1);
  recordtest::id(w, id);
}

vxtest::Command vxhostRead(unsigned index, const StreamWriter& record) {
  return vxtest::runOnFile(std::string(VXHOST_BIN) + " read " + BIMLOAD2011_MODULE + " " + std::to_string(index),
                           record.bytes());
}

struct Case {
  const char* name;
  unsigned index;
  std::function<void(StreamWriter&)> write;
  std::vector<std::string> expected;  // parts of the report, in order
};

TEST(ElementBasisEntries, ReadWholeThroughTheModule) {
  // The handle widened with its sign: the signed 64-bit value the setter takes.
  const std::string basisOf41 =
      "{\"struct\": \"VxBmElementBasis\", \"calls\": [[\"setCreationEpisode\", 41], "
      "[\"setOriginalElementHandle\", -2]]}";
  const std::string basisOf42 =
      "{\"struct\": \"VxBmElementBasis\", \"calls\": [[\"setCreationEpisode\", 42], "
      "[\"setOriginalElementHandle\", 5]]}";
  const std::string blobOf41 = "\"class\": \"VxBmBlobObject\", \"blob\": {\"struct\": \"VxBmElementBasis\", "
                               "\"bytes\": 16, \"value\": " + basisOf41 + "}";
  const std::string idSetOf9 =
      "\"class\": \"VxBmCommonBasisIdSet\", \"calls\": [{\"setter\": \"setCommonBasisIds\", \"value\": [{\"id\": 9}]}]";
  const Case cases[] = {
      {"id to basis", 323, [](StreamWriter& w) { recordtest::id(w, 7); basis(w, 41, -2); },
       {"\"result\": [{\"id\": 7}, {\"object\": 1}]", "{\"id\": 1, " + blobOf41, "\"hooks\": []"}},
      {"basis to id set", 326, [](StreamWriter& w) { basis(w, 41, -2); idSet(w, 9); },
       {"\"result\": [{\"object\": 1}, {\"object\": 2}]", "{\"id\": 1, " + blobOf41, "{\"id\": 2, " + idSetOf9,
        "\"hooks\": [{\"call\": \"onObjectCreated\", \"object\": 2}]"}},
      {"based-on tracker", 322,
       [](StreamWriter& w) {
         StaticIntegerReader::write(w, 3);  // the application data's "Database"
         w.writeCount(2);
         recordtest::id(w, 7);
         basis(w, 41, -2);
         recordtest::id(w, 8);
         basis(w, 42, 5);
         w.writeCount(1);
         basis(w, 41, -2);
         idSet(w, 9);
       },
       {"\"result\": {\"object\": 1}",
        "{\"id\": 1, \"class\": \"VxBmBasedOnTracker\", \"calls\": [{\"setter\": \"setIdToBasis\", \"value\": [[{\"id\": 7}, " +
            basisOf41 + "], [{\"id\": 8}, " + basisOf42 + "]]}, {\"setter\": \"setBasisToIdSet\", \"value\": [[" + basisOf41 +
            ", {\"object\": 2}]]}]",
        "{\"id\": 2, " + idSetOf9, "\"queue\": [{\"owner\": 1, \"member\": \"Database\", \"pair\": null, \"flag\": 0, \"value\": 3}]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamWriter w;
    c.write(w);
    const vxtest::Command run = vxhostRead(c.index, w);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
    EXPECT_EQ(run.out.rfind("{\"index\": " + std::to_string(c.index) + ", \"bytes\": " + std::to_string(w.size()) + ", ", 0),
              0u)
        << run.out;
    std::size_t at = 0;
    for (const std::string& part : c.expected) {
      const std::size_t found = run.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << "\nin " << run.out;
      if (found != std::string::npos) at = found + part.size();
    }
  }
}

// Cut inside the element basis of an entry: a clean error naming no result.
TEST(ElementBasisEntries, ACutBasisFailsCleanly) {
  StreamWriter whole;
  recordtest::id(whole, 7);
  basis(whole, 41, -2);
  StreamWriter cut;
  for (std::size_t i = 0; i + 2 < whole.size(); ++i) cut.put<std::uint8_t>(whole.bytes()[i]);
  const vxtest::Command run = vxhostRead(323, cut);
  EXPECT_NE(WEXITSTATUS(run.status), 0) << run.out;
  EXPECT_EQ(run.out.rfind("vxhost: ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("\"result\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not available yet"), std::string::npos) << run.out;
}

}  // namespace
