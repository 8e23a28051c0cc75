// The readers factories of the built module, called as the host's loader
// calls them: one record of a class index in, one variant out, and nothing
// but the variant left holding references afterwards.
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/live_guard.h"
#include "support/running_module.h"
#include "vx/blob.h"
#include "recbase.h"
#include "vx/hosting.h"
#include "vx/loader.h"
#include "vx/model.h"
#include "vx/ranged.h"
#include "vx/report.h"
#include "vx/value.h"

namespace factories18 {
namespace {

using vx::Value;

// The module stays loaded for the whole suite, so that each test's live
// counts see only what its reads leave behind.
using Module = vxtest::RunningModule;

// Owned by the suite: set before its first test, deleted and reset to null after its last. The
// helpers and tests dereference it unchecked, so they can run only between those two points.
Module* g_module = nullptr;

// "INDEX TYPE" rows of the factory table.
std::vector<std::pair<unsigned, std::string>> tableRows() {
  std::ifstream in(std::string(BIMLOAD2018_TABLES) + "/factories.txt");
  std::vector<std::pair<unsigned, std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // A line without '#' is kept whole, because find then gives npos and substr(0, npos) takes
    // everything. A line that is blank or holds only a comment leaves no words, so the extraction
    // below fails and the line adds no row.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    unsigned index;
    std::string type;
    // Only the first two words count, so a type must be written without spaces, and whatever
    // follows it on the line is ignored.
    if (words >> index >> type) rows.emplace_back(index, type);
  }
  return rows;
}

// One module serves the whole suite, while each read gets a session and a stream of its own, so no
// queue or stream position carries over from one read to the next.
class Factories : public vxtest::LiveGuard {
 protected:
  static void SetUpTestSuite() { g_module = new Module(BIMLOAD2018_MODULE); }
  static void TearDownTestSuite() {
    delete g_module;
    g_module = nullptr;
  }

  // Reads one record of class `index`; the result as recorded, and the bytes consumed.
  struct Read {
    Value result;
    std::size_t bytes;
    // The three blob fields are filled only when the result itself is a blob object. For a blob
    // inside a pair they keep their defaults, and the test has to look into result.items instead.
    std::string blobStruct;
    unsigned blobBytes = 0;
    Value blobValue;
  };
  // Makes the same call as the host: find the factory by class index, open a session on the
  // module's container, and pass the factory a context and the stream. An exception from the
  // factory goes through to the caller after the locals are released.
  Read read(unsigned index, const std::vector<std::uint8_t>& bytes, const VxSmartPtr<VxBmObject>& target = nullptr) {
    auto* factory = g_module->container()->readersFactory(index);
    // This is a std::runtime_error and not a VxError, so a row without a factory cannot satisfy a
    // test that expects a VxError from a bad record.
    if (!factory) throw std::runtime_error("no factory for " + std::to_string(index));
    vx::ReadingSession session(g_module->container());
    VxStreamBuf stream(bytes);
    VxTfVariant v = (*factory)(session.context(target), &stream);
    // The offset is taken after the factory has run, so it is the number of bytes the factory
    // consumed. All that the tests need is copied into r here and below, since v, the stream and
    // the session end with this function.
    Read r{vx::toValue(v), stream.offset(), {}, 0, {}};
    // The tests run from left to right: the variant must hold an object, the object must not be
    // null, and its class must be a blob's before the cast below is valid.
    if (v.type() == VxTfVariant::kObject && v.asObject() && v.asObject()->isKindOf(VxBmBlobObject::desc())) {
      const auto* blob = static_cast<VxBmBlobObject*>(v.asObject())->getImpl();
      r.blobStruct = blob->structClass()->name().toUtf8();
      r.blobBytes = blob->size();
      r.blobValue = blob->value();
    }
    return r;
  }
  static std::vector<std::uint8_t> sample(unsigned index) {
    vx::StreamWriter w;
    // An empty vector is the sign for "no description of this class". Callers check for it before
    // they read.
    if (!vx::writeSample(2018, index, w)) return {};
    return w.bytes();
  }
};

// The class is looked up by name and used at once, so the name must be that of a class already
// registered.
VxSmartPtr<VxBmObject> modelObject(const char* className) {
  return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(vxrxFindVxRxClass(className)->create()));
}

// Builds an expected value by making a plain array and then changing its kind and code; the items
// stay as given. In the tables below, maps are expected with code 271, and sets and arrays of
// element ids with 269.
Value variant(int code, std::vector<Value> items) {
  Value v = Value::array(std::move(items));
  v.kind = Value::Kind::Variant;
  v.code = code;
  return v;
}

// The expected form of a class or property description: it is identified by its name alone, with
// no object attached.
Value weak(const std::string& name) {
  Value v;
  v.kind = Value::Kind::Weak;
  v.s = name;
  return v;
}

// Host-read rows: the record written by the host reader itself.
TEST_F(Factories, HostReadRowsGiveTheVariantOfTheirKind) {
  // Must come before the loop below: the "property description" case looks this member up by name
  // when its record is written, and expects that name back.
  VxRxObject::desc()->addMember("factoryTestMember");
  auto id = [](std::int64_t v) { return VxBmObjectId::fromValue(v); };
  struct Case {
    const char* kind;
    unsigned index;
    std::function<void(vx::StreamWriter&)> write;
    Value expected;
  };
  // Each case pairs a writer with the value its record must give. The writers are only stored here
  // and run later in the loop, so what they capture by reference must live as long as the table.
  const std::vector<Case> cases = {
      {"element id", 20, [&](auto& w) { ElementId201120240Reader::write(w, id(42)); }, Value::id(42)},
      {"handle, top bit set", 21, [](auto& w) { Identifier201120230Reader::write(w, VxDbHandle(0x8000000000000001ull)); },
       Value::uinteger(0x8000000000000001ull)},
      {"64-bit integer", 506, [](auto& w) { OriginalElementId201120240Reader::write(w, -1); }, Value::integer(-1)},
      {"variant", 518, [](auto& w) { ParamStorage201120240Reader::write(w, VxTfVariant(7)); },
       Value::array({Value::integer(7)})},
      {"empty variant", 1264, [](auto& w) { ElementIdParameterValue201120240Reader::write(w, VxTfVariant()); },
       Value::array({Value::null()})},
      {"class description", 1163, [](auto& w) { ESSchema201220200Reader::write(w, VxRxObject::desc()); },
       weak("VxRxObject")},
      {"property description", 1162,
       [](auto& w) { ESField201220240Reader::write(w, VxRxObject::desc()->findMember("factoryTestMember")); },
       weak("factoryTestMember")},
      {"pair", 78, [&](auto& w) { ElementIdPlusIndex201120240Reader::write(w, {id(9), 3}); },
       Value::array({Value::id(9), Value::integer(3)})},
      {"map, in key order", 77,
       [&](auto& w) { ElementIdIndexPairSet201120240Reader::write(w, {{id(5), 50}, {id(3), 30}}); },
       variant(271, {Value::array({Value::id(3), Value::integer(30)}), Value::array({Value::id(5), Value::integer(50)})})},
      {"map of variants", 430,
       [&](auto& w) { ParamVector201120240Reader::write(w, {{id(2), VxTfVariant(7)}}); },
       variant(271, {Value::array({Value::id(2), Value::array({Value::integer(7)})})})},
      {"empty map", 1607, [](auto& w) { Int2ElementIdMapWrap201320240Reader::write(w, {}); }, variant(271, {})},
      {"set", 164, [&](auto& w) { ElementIdSetWrapperClass201120240Reader::write(w, {id(8), id(4)}); },
       variant(269, {Value::id(4), Value::id(8)})},
      {"array of element ids", 818,
       [&](auto& w) {
         // An array keeps both order and duplicates: 6, 6, 1 goes in and 6, 6, 1 is expected. The
         // set case above is given 8, 4 and expects 4, 8.
         VxBmObjectIdArray a;
         a.append(id(6));
         a.append(id(6));
         a.append(id(1));
         ElementIdArrWrapper201120240Reader::write(w, a);
       },
       variant(269, {Value::id(6), Value::id(6), Value::id(1)})},
      {"array of variants", 434,
       [](auto& w) {
         // Two element types in one array show that each element keeps its own. Every variant
         // inside a container is expected as an array of one item, so 1 becomes [1] and 2.5
         // becomes [2.5].
         VxTfVariantArray a;
         a.append(VxTfVariant(1));
         a.append(VxTfVariant(2.5));
         ParamVectorValues201120240Reader::write(w, a);
       },
       variant(271, {Value::array({Value::integer(1)}), Value::array({Value::number(2.5)})})},
      {"pair with a GUID array", 1655,
       [&](auto& w) { LoadedFamilyInfo201320240Reader::write(w, {id(1), VxArrayEx<VxGUID, VxMemoryAllocator<VxGUID>>()}); },
       Value::array({Value::id(1), variant(266, {})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    vx::StreamWriter w;
    c.write(w);
    Read r = read(c.index, w.bytes());
    EXPECT_EQ(r.result, c.expected) << c.index;
    // A factory could give the right value and still stop short of the record's end or run past
    // it, which would misplace whatever follows in a real stream. The byte count rules that out.
    EXPECT_EQ(r.bytes, w.size());
  }
}

// Rows read by the module's own record readers, from the samples the record
// descriptions give.
TEST_F(Factories, RecordRowsGiveTheVariantOfTheirKind) {
  struct Case {
    const char* kind;
    unsigned index;
    // The checks are functions of their own, so a failed ASSERT leaves only that check and the
    // loop goes on to the next case.
    std::function<void(const Read&)> check;
  };
  const std::vector<Case> cases = {
      {"object", 37,
       [](const Read& r) {
         ASSERT_EQ(r.result.kind, Value::Kind::Object);
         EXPECT_EQ(r.result.object->isA()->name().toUtf8(), "VxBmElement");
       }},
      {"pair [element id, int]", 19,
       [](const Read& r) {
         ASSERT_EQ(r.result.kind, Value::Kind::Array);
         // The size has to be a fatal assertion, because the lines below index the items.
         ASSERT_EQ(r.result.items.size(), 2u);
         EXPECT_EQ(r.result.items[0].kind, Value::Kind::Id);
         EXPECT_EQ(r.result.items[1].kind, Value::Kind::Int);
       }},
      {"pair [element id, set]", 163,
       [](const Read& r) {
         ASSERT_EQ(r.result.items.size(), 2u);
         EXPECT_EQ(r.result.items[1].kind, Value::Kind::Variant);
         EXPECT_EQ(r.result.items[1].code, 269);
       }},
      {"pair [element id, blob]", 464,
       [](const Read& r) {
         ASSERT_EQ(r.result.items.size(), 2u);
         ASSERT_EQ(r.result.items[1].kind, Value::Kind::Object);
         // The blob is the pair's second item, so its class is read from the recorded object and
         // not from the blob fields of Read.
         EXPECT_EQ(r.result.items[1].object->isA()->name().toUtf8(), "VxBmBlobObject");
       }},
      {"blob of 16 bytes", 465,
       [](const Read& r) {
         EXPECT_EQ(r.blobStruct, "VxBmElementBasis");
         EXPECT_EQ(r.blobBytes, 16u);
         EXPECT_EQ(r.blobValue.kind, Value::Kind::Struct);
       }},
      {"blob of 24 bytes", 534, [](const Read& r) { EXPECT_EQ(r.blobBytes, 24u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::uint8_t> bytes = sample(c.index);
    if (bytes.empty()) {
      // A class listed in this table must have a description, so an empty sample is a failure
      // here, whereas the test over all rows passes over it.
      ADD_FAILURE() << "class " << c.index << " has no record description";
      continue;
    }
    Read r = read(c.index, bytes);
    EXPECT_EQ(r.bytes, bytes.size());
    c.check(r);
  }
}

// Every row whose record is described reads its sample through the module's
// factory: the whole record is consumed and the variant has the row's kind.
TEST_F(Factories, EveryDescribedRowReadsItsSample) {
  // Counted so that the test cannot pass without reading anything: a table that fails to open
  // gives no rows, and the loop would then check nothing.
  int described = 0;
  for (const auto& [index, type] : tableRows()) {
    std::vector<std::uint8_t> bytes = sample(index);
    if (bytes.empty()) continue;
    ++described;
    SCOPED_TRACE(std::to_string(index) + " " + type);
    // Declared outside the try block so that the checks after it can use the result. A row that
    // throws is reported and skipped, and the remaining rows are still read.
    Read r{};
    try {
      r = read(index, bytes);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(r.bytes, bytes.size());
    if (type.starts_with("VxSmartPtr<")) {
      EXPECT_EQ(r.result.kind, Value::Kind::Object);
      // The expectation above does not stop the test, so the kind is checked again before the
      // object is dereferenced.
      if (r.result.kind == Value::Kind::Object) {
        // Compares the object's own class, not just a base of it: an object of class VxBmElement
        // matches only the row type VxSmartPtr<VxBmElement>.
        EXPECT_EQ("VxSmartPtr<" + r.result.object->isA()->name().toUtf8() + ">", type);
      }
    } else if (type.starts_with("std::pair<")) {
      EXPECT_EQ(r.result.kind, Value::Kind::Array);
      EXPECT_EQ(r.result.items.size(), 2u);
    } else if (type.starts_with("std::map<")) {
      EXPECT_EQ(r.result.kind, Value::Kind::Variant);
      EXPECT_EQ(r.result.code, 271);
    } else if (type.starts_with("VxBm") && type != "VxBmObjectId") {
      // VxBmObjectId is left out because it arrives as an id and not as a blob. A type that fits
      // none of these branches is checked for its byte count alone.
      EXPECT_EQ(r.blobStruct, type);
    }
  }
  EXPECT_GT(described, 0);
}

// Calls the factory directly instead of through read(), because the count must be taken while the
// result is alive and again before the session's queue is emptied. With one reference before and k
// queue entries, the counts run k + 2 with the result, k + 1 without it, and 1 after the clear.
TEST_F(Factories, TheResultIsTheTargetAndHoldsTheOnlyNewReference) {
  std::vector<std::uint8_t> bytes = sample(37);
  ASSERT_FALSE(bytes.empty());
  VxSmartPtr<VxBmObject> target = modelObject("VxBmElement");
  const int before = target->refCount();
  auto* factory = g_module->container()->readersFactory(37);
  vx::ReadingSession session(g_module->container());
  VxStreamBuf stream(bytes);
  int during = 0;
  {
    VxTfVariant v = (*factory)(session.context(target), &stream);
    EXPECT_EQ(v.asObject(), target.get());
    during = target->refCount();
  }
  // Besides the result, only the queued members' owner entries refer to it.
  EXPECT_EQ(target->refCount(), during - 1);
  session.queue.clear();
  EXPECT_EQ(target->refCount(), before);
}

TEST_F(Factories, ATargetOfAnotherClassFailsAndLeavesNothingHeld) {
  std::vector<std::uint8_t> bytes = sample(37);
  ASSERT_FALSE(bytes.empty());
  // The record of class 37 makes a VxBmElement, so a VxBmDatabase is a target of the wrong class.
  // The count is compared once read() has unwound, when its session and queue are gone too.
  VxSmartPtr<VxBmObject> target = modelObject("VxBmDatabase");
  const int before = target->refCount();
  EXPECT_THROW(read(37, bytes, target), VxError_NotThatKindOfClass);
  EXPECT_EQ(target->refCount(), before);
}

TEST_F(Factories, TruncatedRecordsFailCleanly) {
  for (unsigned index : {19u, 37u, 464u, 465u}) {
    std::vector<std::uint8_t> bytes = sample(index);
    ASSERT_FALSE(bytes.empty()) << index;
    // Nothing at all, half the record, and all but its last byte: for a 9-byte sample the cuts are
    // 0, 4 and 8. The last cut shows that the record's final byte is really asked for.
    for (std::size_t n : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
      std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_THROW(read(index, cut), VxError) << index << " cut to " << n;
    }
  }
}

// Runs `vxhost read` of one record; what it printed.
std::string hostRead(unsigned index, const vx::StreamWriter& w) {
  const std::string command = std::string(VXHOST_BIN) + " read " + BIMLOAD2018_MODULE + " " + std::to_string(index);
  const vxtest::Command run = vxtest::runOnFile(command, w.bytes());
  // A failed run is reported here, but its output is still returned, so the caller's own
  // expectations are checked as well.
  if (run.status != 0) ADD_FAILURE() << command << ": " << run.out;
  return run.out;
}

// An int32 of -1 reaches a setter that takes a signed 64-bit integer (or a
// 64-bit enumeration) as -1; the foreign element reference's id, which is
// unsigned, as all bits set.
TEST_F(Factories, CommandLineHostRecordsSixtyFourBitSettersWithTheirSign) {
  // Writes a 32-bit field. Widened without its sign, -1 would be recorded as 4294967295, which
  // none of the expected texts below contains.
  auto i32 = [](vx::StreamWriter& w, int v) { w.writeInt32(v); };
  auto str = [](vx::StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); };
  struct Case {
    unsigned index;
    std::function<void(vx::StreamWriter&)> write;
    std::string recorded;
  };
  const std::vector<Case> cases = {
      {465, [&](auto& w) { EpisodeId201120240Reader::write(w, 9); i32(w, -1); },
       "[\"setOriginalElementHandle\", -1]"},
      {534, [&](auto& w) {
         i32(w, -1);
         ElementId201120240Reader::write(w, VxBmObjectId::fromValue(3));
         w.writeInt16(2);
       }, "[\"setOtherInt64\", -1]"},
      {877, [&](auto& w) { i32(w, -1); i32(w, 2); i32(w, 3); }, "{\"setter\": \"setId\", \"value\": -1}"},
      {2416, [&](auto& w) {
         str(w, "parent");
         str(w, "child");
         i32(w, -1);
         w.writeInt16(4);
       }, "{\"setter\": \"setOtherData64\", \"value\": -1}"},
      {729, [&](auto& w) {
         // Four integers close this record and only the last is -1. The others differ from it, so
         // a setter given the wrong field would record 2, 3 or 4 instead.
         w.writeCount(0);
         VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(1)));
         for (int v : {2, 3, 4, -1}) i32(w, v);
       }, "{\"setter\": \"setProfileType\", \"value\": -1}"},
      {130, [&](auto& w) { i32(w, -1); }, "[\"setId\", 18446744073709551615]"},
  };
  for (const Case& c : cases) {
    vx::StreamWriter w;
    c.write(w);
    const std::string out = hostRead(c.index, w);
    // The comma after the number matters: without it, an expected size of 1 would also be found in
    // "13".
    EXPECT_NE(out.find("\"bytes\": " + std::to_string(w.size()) + ","), std::string::npos) << out;
    EXPECT_NE(out.find(c.recorded), std::string::npos) << c.index << ": " << out;
  }
}

// The command-line host prints the variant of each kind.
TEST_F(Factories, CommandLineHostPrintsTheVariantOfEachKind) {
  struct Case {
    unsigned index;
    std::function<void(vx::StreamWriter&)> write;
    // Matched as text anywhere in the output, so spacing and key order must be exactly the host's.
    // The handle in the first case is 2 to the power 63, which would print as a negative number if
    // it were taken as signed.
    std::string result;  // the start of the document, up to the result's end
  };
  const std::vector<Case> cases = {
      {21, [](auto& w) { Identifier201120230Reader::write(w, VxDbHandle(0x8000000000000000ull)); },
       "{\"index\": 21, \"bytes\": 9, \"result\": 9223372036854775808,"},
      {164,
       [](auto& w) { ElementIdSetWrapperClass201120240Reader::write(w, {VxBmObjectId::fromValue(3)}); },
       "{\"index\": 164, \"bytes\": 13, \"result\": {\"variant\": 269, \"items\": [{\"id\": 3}]},"},
      {465, [](auto& w) { vx::writeSample(2018, 465, w); }, "\"result\": {\"object\": 1}, \"objects\": [{\"id\": 1, "
                                                           "\"class\": \"VxBmBlobObject\", \"blob\": {\"struct\": "
                                                           "\"VxBmElementBasis\", \"bytes\": 16,"},
  };
  for (const Case& c : cases) {
    vx::StreamWriter w;
    c.write(w);
    const std::string out = hostRead(c.index, w);
    EXPECT_NE(out.find(c.result), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace factories18
