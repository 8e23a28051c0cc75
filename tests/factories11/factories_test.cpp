// The readers factories of the module, called through its registration
// table as the loader calls them: every row answers with the variant kind of
// its value type, or fails naming its class index when its reader is not in
// the build; the loader's context is left as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bimload2011/property_names.h"
#include "factories11/rows.h"
#include "factories11/shape.h"
#include "frame/frame_fixture.h"
#include "impl/VxBmASECJpeg.h"
#include "impl/VxBmRecentSymbolList.h"
#include "vx/member_lookup.h"
#include "vx/ranged.h"
#include "vx/report.h"

namespace factories11 {
namespace {

using VxBm::Format::ClassesContainer;

class Factories : public frametest::StartedModule {
 protected:
  void SetUp() override {
    StartedModule::SetUp();
    container = io()->container();
  }
  void TearDown() override {
    m_session.reset();
    container.reset();
    StartedModule::TearDown();
  }
  VxTfVariant call(unsigned index, VxStreamBuf& stream, const VxSmartPtr<VxBmObject>& target = nullptr) {
    const auto* factory = container->readersFactory(index);
    if (!factory) throw std::runtime_error("no factory for " + std::to_string(index));
    vx::ReadingSession& s = session();
    return (*factory)(s.context(target), &stream);
  }
  vx::ReadingSession& session() {
    if (!m_session) m_session = std::make_unique<vx::ReadingSession>(container.get());
    return *m_session;
  }
  void endSession() { m_session.reset(); }

  VxSmartPtr<ClassesContainer> container;

 private:
  std::unique_ptr<vx::ReadingSession> m_session;
};

const std::vector<Row>& allRows() {
  static const std::vector<Row> r = rows();
  return r;
}

TEST_F(Factories, EveryRowHasAFactoryAndTheTableTypes) {
  ASSERT_EQ(allRows().size(), 1948u);
  for (const Row& r : allRows()) {
    EXPECT_NE(container->readersFactory(r.index), nullptr) << r.index;
    EXPECT_FALSE(r.how.empty()) << r.index << " is missing from factory_readers.txt";
    EXPECT_EQ(r.detail.find("instead of"), std::string::npos) << r.index << " is read by the host: " << r.detail;
  }
}

TEST_F(Factories, EveryRowHasItsReader) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  int none = 0;
  for (const Row& r : allRows()) {
    if (r.how != "none") continue;
    ++none;
    VxStreamBuf stream(bytes);
    try {
      call(r.index, stream);
      ADD_FAILURE() << r.index << " read a record";
    } catch (const VxError& e) {
      EXPECT_EQ(std::string(e.what()), "format-2011 class index " + std::to_string(r.index) + ": no reader yet");
    }
    EXPECT_EQ(stream.offset(), 0u);
  }
  EXPECT_EQ(none, 0) << "rows without their reader";
}

// The rows the host's version-ranged readers serve: one per value kind.
struct HostCase {
  unsigned index;
  std::function<void(vx::StreamWriter&)> write;
  std::string shape;
};

VxBmObjectId id(std::int64_t v) { return VxBmObjectId::fromValue(v); }

const std::vector<HostCase>& hostCases() {
  static const std::vector<HostCase> cases = {
      {19, [](auto& w) { ElementId201120240Reader::write(w, id(1001)); }, "stub:1001"},
      {19, [](auto& w) { ElementId201120240Reader::write(w, VxBmObjectId()); }, "stub:0"},
      {20, [](auto& w) { Identifier201120230Reader::write(w, VxDbHandle(0x8000000000000001ull)); },
       "u64:9223372036854775809"},
      {88,
       [](auto& w) { ElementIdIndexPairSet201120240Reader::write(w, {{id(9), 1}, {id(3), -2}}); },
       "271[[stub:3,i32:-2],[stub:9,i32:1]]"},
      {88, [](auto& w) { ElementIdIndexPairSet201120240Reader::write(w, {}); }, "271[]"},
      {89, [](auto& w) { ElementIdPlusIndex201120240Reader::write(w, {id(4), 7}); }, "[stub:4,i32:7]"},
      {153, [](auto& w) { ElementIdSetWrapperClass201120240Reader::write(w, {id(8), id(2)}); }, "269[stub:2,stub:8]"},
      {153, [](auto& w) { ElementIdSetWrapperClass201120240Reader::write(w, {}); }, "269[]"},
      {365, [](auto& w) { OriginalElementId201120240Reader::write(w, -42LL); }, "i64:-42"},
      {602, [](auto& w) { ElementIdIntPair201120230Reader::write(w, {id(5), 1LL << 33}); }, "[stub:5,i64:8589934592]"},
      {604,
       [](auto& w) {
         VxBmObjectIdArray a;
         a.append(id(6));
         a.append(id(5));
         ElementIdArrWrapper201120240Reader::write(w, a);
       },
       "269[stub:6,stub:5]"},
      {1643, [](auto& w) { MaterialId201120240Reader::write(w, 0LL); }, "i64:0"},
      {1905,
       [](auto& w) { ParamSet201120240Reader::write(w, {{id(2), VxTfVariant(1.5)}, {id(1), VxTfVariant(3)}}); },
       "271[[stub:1,[i32:3]],[stub:2,[f64:1.500000]]]"},
      {1907, [](auto& w) { ParamValueAString201120240Reader::write(w, {id(7), VxTfVariant(VxString("x"))}); },
       "[stub:7,[str:x]]"},
      {1919,
       [](auto& w) {
         VxTfVariantArray a;
         a.append(VxTfVariant(1));
         a.append(VxTfVariant(true));
         ParamVectorValues201120240Reader::write(w, a);
       },
       "271[[i32:1],[bool:1]]"},
      {1919, [](auto& w) { ParamVectorValues201120240Reader::write(w, VxTfVariantArray()); }, "271[]"},
      {2644, [](auto& w) { TriangulationFixedVert201120240Reader::write(w, VxGePoint3d{1, 2, 3}); },
       "blob:VxGePoint3d/24"},
  };
  return cases;
}

TEST_F(Factories, HostReadRowsReturnTheVariantOfTheirKind) {
  for (const HostCase& c : hostCases()) {
    vx::StreamWriter w;
    c.write(w);
    VxStreamBuf stream(w.bytes());
    VxTfVariant v = call(c.index, stream);
    EXPECT_EQ(shape(v), c.shape) << c.index;
    EXPECT_EQ(stream.offset(), w.size()) << c.index;
  }
  // The host reader's value comes back whole: the point's coordinates.
  vx::StreamWriter w;
  TriangulationFixedVert201120240Reader::write(w, VxGePoint3d{1, 2, 3});
  VxStreamBuf stream(w.bytes());
  VxTfVariant v = call(2644, stream);
  EXPECT_EQ(static_cast<VxBmBlobObject*>(v.asObject())->getImpl()->value(), vx::toValue(VxGePoint3d{1, 2, 3}));
  EXPECT_TRUE(session().hooks[0]->calls().empty()) << "blob objects are not announced to the hooks";
}

TEST_F(Factories, ATruncatedOrFailingReadLeavesNothingAliveAndTheContextAsItWas) {
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(VxBmASECJpeg::desc()->create()));
  const long storagesUse = session().storages.use_count();
  for (const HostCase& c : hostCases()) {
    vx::StreamWriter w;
    c.write(w);
    for (std::size_t n = 0; n < w.size(); ++n) {
      std::vector<std::uint8_t> cut(w.bytes().begin(), w.bytes().begin() + static_cast<long>(n));
      VxStreamBuf stream(cut);
      EXPECT_THROW(call(c.index, stream, target), VxError) << c.index << " cut at " << n;
    }
    // Allocation failures anywhere in reading or converting.
    for (long k = 1; k < 12; ++k) {
      VxStreamBuf stream(w.bytes());
      vx::failAllocationAfter(k);
      try {
        VxTfVariant v = call(c.index, stream, target);
        vx::failAllocationAfter(0);
        EXPECT_EQ(shape(v), c.shape);
      } catch (const VxError& e) {
        EXPECT_EQ(e.status(), Vnx::eOutOfMemory) << c.index;
      }
      vx::failAllocationAfter(0);
    }
  }
  EXPECT_EQ(target->refCount(), 1);
  EXPECT_EQ(session().storages.use_count(), storagesUse);
}

// 18 and 89 both give [stub, int], but each reads with its own reader: the
// module's pair reader and the host's ElementIdPlusIndex reader.
TEST_F(Factories, RowsOfOneValueTypeReadWithTheReaderOfTheirOwnIndex) {
  vx::StreamWriter host;
  ElementIdPlusIndex201120240Reader::write(host, {id(4), 7});
  VxStreamBuf stream(host.bytes());
  EXPECT_EQ(shape(call(89, stream)), "[stub:4,i32:7]");
  VxStreamBuf again(host.bytes());
  EXPECT_THROW(call(18, again), VxError);

  vx::StreamWriter pair;
  ASSERT_TRUE(vx::writeSample(2011, 18, pair)) << "the pair record of 18 is not described";
  VxStreamBuf own(pair.bytes());
  EXPECT_EQ(shape(call(18, own)).substr(0, 6), "[stub:");
  EXPECT_EQ(own.offset(), pair.size());
  VxStreamBuf other(pair.bytes());
  EXPECT_THROW(call(89, other), VxError);
}

// A deferred member is looked up with the module's own property-name
// constant, the one object built when the module loaded, read after read.
TEST_F(Factories, ADeferredMemberIsLookedUpWithTheModulesPropertyNameConstant) {
  vx::StreamWriter record;
  ASSERT_TRUE(vx::writeSample(2011, 26, record)) << "the application data record is not described";
  for (int read = 0; read < 2; ++read) {
    VxStreamBuf stream(record.bytes());
    (void)call(26, stream);
    EXPECT_EQ(stream.offset(), record.size());
    EXPECT_EQ(vx::lastMemberLookupName(), &PropertyNames::Database);
  }
}

// The objects a variant holds, at any depth.
void objectsOf(const VxTfVariant& v, std::vector<VxRxObject*>& out) {
  if (v.type() == VxTfVariant::kObject && v.asObject()) out.push_back(v.asObject());
  if (v.isArray())
    for (const VxTfVariant& item : v.asArray()) objectsOf(item, out);
}

// Every row whose reader the build has reads a sample record of its class to
// the end and answers with the variant kind of its value type; once the
// reading context's parts are gone, the variant holds the only reference to
// every object in it, and nothing else is left alive.
TEST_F(Factories, EveryRowWithItsReaderReadsItsRecordAsItsKind) {
  int read = 0;
  for (const Row& r : allRows()) {
    if (r.how != "described" && r.how != "shared") continue;
    vx::StreamWriter w;
    const bool shared = r.how == "shared";
    if (!vx::writeSample(shared ? 2018 : 2011, shared ? std::stoul(r.detail) : r.index, w)) continue;
    const vx::LiveCounts before = vx::liveCounts();
    VxStreamBuf stream(w.bytes());
    try {
      VxTfVariant v = call(r.index, stream);
      endSession();
      const std::string prefix = kindPrefix(r.type);
      if (prefix == "obj:")
        EXPECT_EQ(shape(v), "obj:" + r.type.substr(11, r.type.size() - 12)) << r.index;
      else
        EXPECT_EQ(shape(v).substr(0, prefix.size()), prefix) << r.index << " " << shape(v);
      EXPECT_EQ(stream.offset(), w.size()) << r.index;
      std::vector<VxRxObject*> objects;
      objectsOf(v, objects);
      for (VxRxObject* o : objects) EXPECT_EQ(o->refCount(), 1) << r.index << " " << o->isA()->name().toUtf8();
      ++read;
    } catch (const VxError& e) {
      // A record that nests a class whose reader is not described yet.
      EXPECT_NE(std::string(e.what()).find("is not available yet"), std::string::npos) << r.index << ": " << e.what();
    }
    endSession();
    EXPECT_EQ(vx::liveCounts().objects, before.objects) << r.index;
    EXPECT_EQ(vx::liveCounts().buffers, before.buffers) << r.index;
  }
  RecordProperty("rows_read", read);
  ASSERT_GT(read, 0) << "no row's reader is in the build";
}

// The first object row whose record the build reads completely.
const Row* readableObjectRow() {
  for (const Row& r : allRows()) {
    if ((r.how != "described" && r.how != "shared") || kindPrefix(r.type) != "obj:") continue;
    vx::StreamWriter w;
    if (!vx::writeSample(r.how == "shared" ? 2018 : 2011, r.how == "shared" ? std::stoul(r.detail) : r.index, w))
      continue;
    return &r;
  }
  return nullptr;
}

TEST_F(Factories, AnObjectRowFillsATargetOfItsClassAndRefusesAnother) {
  const Row* r = readableObjectRow();
  ASSERT_TRUE(r) << "no object row's reader is in the build";
  const std::string name = r->type.substr(11, r->type.size() - 12);
  vx::StreamWriter w;
  ASSERT_TRUE(vx::writeSample(r->how == "shared" ? 2018 : 2011,
                              r->how == "shared" ? std::stoul(r->detail) : r->index, w));
  VxTfClass* cls = vxrxFindVxRxClass(name.c_str());
  ASSERT_NE(cls, nullptr) << name;
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(cls->create()));
  {
    VxStreamBuf stream(w.bytes());
    try {
      VxTfVariant v = call(r->index, stream, target);
      EXPECT_EQ(v.asObject(), target.get()) << r->index << " returns the target it filled";
    } catch (const VxError& e) {
      EXPECT_NE(std::string(e.what()).find("is not available yet"), std::string::npos) << e.what();
    }
  }
  endSession();  // the queue keeps the owners of deferred members
  EXPECT_EQ(target->refCount(), 1);

  // A target of another class: nothing is read, nothing returned.
  VxTfClass* other = name == "VxBmRecentSymbolList" ? VxBmASECJpeg::desc() : VxBmRecentSymbolList::desc();
  auto wrong = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(other->create()));
  VxStreamBuf stream(w.bytes());
  EXPECT_THROW(call(r->index, stream, wrong), VxError_NotThatKindOfClass);
  EXPECT_EQ(stream.offset(), 0u);
  EXPECT_EQ(wrong->refCount(), 1);
}

}  // namespace
}  // namespace factories11
