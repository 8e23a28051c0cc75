// The readers-factory frame: the reader over a copy of the context, one read,
// the conversion, and the order in which everything is released.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readerkit/factory.h"
#include "support/live_guard.h"
#include "vx/loader.h"
#include "vx/model.h"

namespace factories18 {
namespace {

std::vector<std::string> g_events;

class Thing : public VxRxObject {};

// A value whose conversion and destruction leave a mark.
struct Marked {
  ~Marked() { g_events.push_back("value destroyed"); }
};
VxTfVariant toVariant(const Marked&) {
  g_events.push_back("converted");
  return VxTfVariant(1);
}

// A struct with seven padding bytes, large enough to be returned in memory
// (so that the reader builds it where the factory keeps it).
struct Padded {
  char c;
  long long i;
  long long j;
  long long k;
  vx::Value vxValue() const { return vx::Value::integer(c * 1000 + i); }
};

enum class TestIndex : unsigned {};
template <unsigned N>
using Id = VxBmSourceClassIdentifier<TestIndex, static_cast<TestIndex>(N)>;

}  // namespace
}  // namespace factories18

// The test's struct is named in the blob table like the model's own.
template <>
struct rk::BlobSize<factories18::Padded> : std::integral_constant<unsigned, sizeof(factories18::Padded)> {};
template <>
struct rk::IsBlobStruct<factories18::Padded> : std::true_type {};

using factories18::Id;

// 1: an object, the context's target or a new one; throws on a stream of 0xFF.
template <>
class CustomDirectReader<Id<1>, VxSmartPtr<VxRxObject>>
    : public VxBmContextualReader<VxSmartPtr<VxRxObject>, VxBmExDynamicTypeReadingContext> {
 public:
  using VxBmContextualReader::VxBmContextualReader;
  VxSmartPtr<VxRxObject> read(VxStreamBuf* b) const override {
    if (b->get<std::uint8_t>() == 0xFF) throw VxError(Vnx::eInvalidInput, "bad record");
    if (m_context.target()) return VxSmartPtr<VxRxObject>(m_context.target());
    return vx::make<factories18::Thing>();
  }
};

// 2: a value that marks when it is converted and destroyed.
template <>
class CustomDirectReader<Id<2>, factories18::Marked>
    : public VxBmContextualReader<factories18::Marked, VxBmExDynamicTypeReadingContext> {
 public:
  using VxBmContextualReader::VxBmContextualReader;
  ~CustomDirectReader() override { factories18::g_events.push_back("reader destroyed"); }
  factories18::Marked read(VxStreamBuf*) const override { return {}; }
};

// 3: a struct whose padding the reader leaves as it finds it.
template <>
class CustomDirectReader<Id<3>, factories18::Padded>
    : public VxBmContextualReader<factories18::Padded, VxBmExDynamicTypeReadingContext> {
 public:
  using VxBmContextualReader::VxBmContextualReader;
  factories18::Padded read(VxStreamBuf*) const override {
    factories18::Padded value;  // not value-initialised: the padding is whatever the storage held
    value.c = 1;
    asm volatile("" : : "r"(&value) : "memory");  // two stores, not one over the padding
    value.i = 2;
    value.j = 0;
    value.k = 0;
    return value;
  }
};

// 4: the same struct with every byte set, padding included.
template <>
class CustomDirectReader<Id<4>, factories18::Padded>
    : public VxBmContextualReader<factories18::Padded, VxBmExDynamicTypeReadingContext> {
 public:
  using VxBmContextualReader::VxBmContextualReader;
  factories18::Padded read(VxStreamBuf*) const override {
    factories18::Padded value;
    std::memset(static_cast<void*>(&value), 0xAB, sizeof value);
    return value;
  }
};

namespace factories18 {
namespace {

class FactoryFrame : public vxtest::LiveGuard {
 protected:
  void SetUp() override {
    LiveGuard::SetUp();
    g_events.clear();
    storages = std::make_shared<VxBmUnusedStoragesContainer>();
  }
  VxBmExDynamicTypeReadingContext context(const VxSmartPtr<VxBmObject>& target = nullptr) {
    return VxBmExDynamicTypeReadingContext(storages, VxBmHookList(), nullptr, &queue, target);
  }
  std::shared_ptr<VxBmUnusedStoragesContainer> storages;
  VxBmDynamicQueue queue;
};

template <unsigned N, class T>
VxTfVariant factory(const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* s) {
  return rk::readRecord<CustomDirectReader<Id<N>, T>>(c, s);
}

TEST_F(FactoryFrame, ANewObjectLivesByTheResultAlone) {
  const std::vector<std::uint8_t> bytes{1};
  VxStreamBuf stream(bytes);
  auto c = context();
  VxTfVariant v = factory<1, VxSmartPtr<VxRxObject>>(c, &stream);
  ASSERT_NE(v.asObject(), nullptr);
  EXPECT_EQ(v.asObject()->refCount(), 1);
  EXPECT_EQ(stream.offset(), 1u);
  EXPECT_EQ(storages.use_count(), 2);  // ours and the context's
}

TEST_F(FactoryFrame, TheTargetIsTheResultAndNoOtherReferenceStays) {
  // A model object as the target: any class derived from VxBmObject.
  VxTfClass* cls = vx::defineModelClass("FactoryFrameTarget", VxBmObject::desc(), [] {
    struct Target : VxBmObject {
      Target() : VxBmObject(vxrxFindVxRxClass("FactoryFrameTarget")) {}
    };
    return static_cast<VxRxObject*>(new Target);
  });
  auto target = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(cls->create()));
  const std::vector<std::uint8_t> bytes{1};
  VxStreamBuf stream(bytes);
  auto c = context(target);
  const int before = target->refCount();
  {
    VxTfVariant v = factory<1, VxSmartPtr<VxRxObject>>(c, &stream);
    EXPECT_EQ(v.asObject(), target.get());
    EXPECT_EQ(target->refCount(), before + 1);
  }
  EXPECT_EQ(target->refCount(), before);
}

TEST_F(FactoryFrame, AFailedReadGivesBackEveryShareOfTheContext) {
  const std::vector<std::uint8_t> bytes{0xFF};
  VxStreamBuf stream(bytes);
  auto c = context();
  const long storageUses = storages.use_count();
  EXPECT_THROW((factory<1, VxSmartPtr<VxRxObject>>(c, &stream)), VxError);
  EXPECT_EQ(storages.use_count(), storageUses);
  EXPECT_EQ(stream.offset(), 1u);
}

TEST_F(FactoryFrame, TheValueIsDestroyedAfterTheResultAndBeforeTheReader) {
  const std::vector<std::uint8_t> bytes;
  VxStreamBuf stream(bytes);
  auto c = context();
  VxTfVariant v = factory<2, Marked>(c, &stream);
  EXPECT_EQ(g_events, (std::vector<std::string>{"converted", "value destroyed", "reader destroyed"}));
}

TEST_F(FactoryFrame, PaddingBytesOfAStructAreZero) {
  const std::vector<std::uint8_t> bytes;
  auto c = context();
  for (int round = 0; round < 2; ++round) {
    {
      // Leaves its bytes where the next read's value will stand.
      VxStreamBuf stream(bytes);
      factory<4, Padded>(c, &stream);
    }
    VxStreamBuf stream(bytes);
    VxTfVariant v = factory<3, Padded>(c, &stream);
    const auto* blob = static_cast<VxBmBlobObject*>(v.asObject())->getImpl();
    std::vector<std::uint8_t> expected(sizeof(Padded), 0);
    expected[0] = 1;
    expected[8] = 2;
    EXPECT_EQ(blob->bytes(), expected);
  }
}

}  // namespace
}  // namespace factories18
