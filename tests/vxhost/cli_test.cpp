#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

#include "support/command.h"
#include "vx/stream.h"

#ifndef VXHOST_BIN
#error "VXHOST_BIN and TEST_MODULE must be defined"
#endif

namespace {

struct Outcome {
  int status;
  std::string out;
};

Outcome outcomeOf(const vxtest::Command& c) { return {WEXITSTATUS(c.status), c.out}; }
Outcome run(const std::string& args) { return outcomeOf(vxtest::runCommand(std::string(VXHOST_BIN) + " " + args)); }
// `vxhost read` of the test module's class `index`, the record being `bytes`.
Outcome readRecord(unsigned index, const std::vector<std::uint8_t>& bytes) {
  return outcomeOf(
      vxtest::runOnFile(std::string(VXHOST_BIN) + " read " + TEST_MODULE + " " + std::to_string(index), bytes));
}

TEST(VxhostCli, JournalListsContainerAndDependencyEventsInOrder) {
  Outcome r = run(std::string("journal ") + TEST_MODULE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "loadDependency KX_Format2018Classes\n"
            "addReadersFactory 1\n"
            "addReadersFactory 2\n"
            "removeReadersFactory 1\n"
            "removeReadersFactory 2\n"
            "unloadDependency KX_Format2018Classes\n");
}

TEST(VxhostCli, ReadPrintsTheResultAsJson) {
  vx::StreamWriter w;
  w.writeInt32(-12);
  Outcome r = readRecord(1, w.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "{\"index\": 1, \"bytes\": 5, \"result\": -12, \"objects\": [], \"queue\": [], \"resolves\": [], "
            "\"hooks\": []}\n");
}

TEST(VxhostCli, ReadShowsObjectsQueueAndHooks) {
  vx::StreamWriter w;
  w.writeString(VxString("probe"));
  w.tag(vx::Tag::CondInt16);
  w.put<std::int16_t>(1);
  w.put<std::int32_t>(7);
  Outcome r = readRecord(2, w.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "{\"index\": 2, \"bytes\": 22, \"result\": {\"object\": 1}, \"objects\": [{\"id\": 1, \"class\": "
            "\"VxBmProbe\", \"calls\": [{\"setter\": \"setName\", \"value\": \"probe\"}], \"storage\": []}], "
            "\"queue\": [{\"owner\": 1, \"member\": \"Note\", \"pair\": null, \"flag\": 0, \"value\": 7}], "
            "\"resolves\": [], \"hooks\": [{\"call\": \"onObjectCreated\", \"object\": 1}]}\n");
}

TEST(VxhostCli, ABadRecordFailsWithAMessage) {
  vx::StreamWriter w;
  w.writeDouble(1);
  Outcome r = readRecord(1, w.bytes());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("stream error at offset 0"), std::string::npos) << r.out;
}

TEST(VxhostCli, UnknownIndexAndUsageErrors) {
  Outcome r = run(std::string("read ") + TEST_MODULE + " 9 /dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("no readers factory is registered for class index 9"), std::string::npos) << r.out;
  EXPECT_EQ(run("frobnicate").status, 2);
  EXPECT_EQ(run("journal /nonexistent/module.so").status, 1);
}

// MODULE is the module's file: whatever else names it, the load's error
// says so, also where a folder of the module's name is in the way (as in
// the source tree's root) and where the file is no module.
TEST(VxhostCli, AModuleThatDoesNotLoadIsSaidToBeAFile) {
  char made[] = "/tmp/vxhost-cli-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  ASSERT_EQ(mkdir((dir + "/bimload2018").c_str(), 0755), 0);
  ASSERT_EQ(vxtest::runCommand("echo text > " + dir + "/notes.txt").status, 0);
  const std::string in = "cd " + dir + "/bimload2018 && ";
  const std::string at = "cd " + dir + " && ";
  // (the command, the entry its MODULE names that is there but no module)
  const std::pair<std::string, std::string> cases[] = {
      {in + VXHOST_BIN " journal bimload2018", ""},             // a name, nothing of it here
      {at + VXHOST_BIN " journal bimload2018", "bimload2018"},  // a folder of that name
      {at + VXHOST_BIN " journal ./bimload2018", "./bimload2018"},
      {at + VXHOST_BIN " journal nothing.so", ""},
      {at + VXHOST_BIN " journal " + dir + "/nothing.so", ""},  // no such file
      {at + VXHOST_BIN " read notes.txt 1 notes.txt", "notes.txt"},  // no module, found by the loader nowhere
      {at + VXHOST_BIN " read ./notes.txt 1 notes.txt", "./notes.txt"},  // no module, read by the loader
  };
  for (const auto& [command, there] : cases) {
    const Outcome r = outcomeOf(vxtest::runCommand(command));
    EXPECT_EQ(r.status, 1) << command << "\n" << r.out;
    EXPECT_NE(r.out.find("MODULE is the module's file, such as <build>/bimload2018/libbimload2018.so"),
              std::string::npos)
        << command << "\n" << r.out;
    EXPECT_EQ(r.out.find(" is there but is not a module: ") != std::string::npos, !there.empty()) << command << "\n" << r.out;
    if (!there.empty()) {
      EXPECT_NE(r.out.find("vxhost: " + there + " is there but is not a module: cannot load module: "), std::string::npos)
          << command << "\n" << r.out;
    }
  }
  vxtest::runCommand("rm -rf " + dir);
}

}  // namespace
