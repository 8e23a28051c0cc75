#include <gtest/gtest.h>

#include <string>

#include "../support/live_guard.h"
#include "vx/loader.h"
#include "vx/ranged.h"
#include "vx/readers.h"

namespace {

using StreamTest = vxtest::LiveGuard;

template <class F>
void expectStreamError(F f, std::size_t offset, const std::string& fragment) {
  try {
    f();
    FAIL() << "expected a stream error";
  } catch (const VxStreamError& e) {
    EXPECT_EQ(e.offset(), offset) << e.what();
    EXPECT_NE(std::string(e.what()).find("offset " + std::to_string(offset)), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}

TEST_F(StreamTest, PrimitivesRoundTrip) {
  vx::StreamWriter w;
  w.writeBool(true);
  w.writeInt32(-5);
  w.writeUInt32(4000000000u);
  w.writeInt16(-2);
  w.writeUInt16(65535);
  w.writeUInt8(200);
  w.writeDouble(2.5);
  w.writeFloat(1.25f);
  w.writeString(VxString(u"h\u00e9llo"));
  w.writePoint3d({1, 2, 3});
  w.writeVector2d({4, 5});
  VxStreamBuf b(w.bytes());
  EXPECT_TRUE(boolReader().read(&b));
  EXPECT_EQ(VxInt32Reader().read(&b), -5);
  EXPECT_EQ(VxUInt32Reader().read(&b), 4000000000u);
  EXPECT_EQ(VxInt16Reader().read(&b), -2);
  EXPECT_EQ(VxUInt16Reader().read(&b), 65535);
  EXPECT_EQ(VxUInt8Reader().read(&b), 200);
  EXPECT_EQ(doubleReader().read(&b), 2.5);
  EXPECT_EQ(floatReader().read(&b), 1.25f);
  EXPECT_EQ(VxStringReader().read(&b), VxString(u"h\u00e9llo"));
  EXPECT_EQ(VxGePoint3dReader<double>().read(&b), (VxGePoint3d{1, 2, 3}));
  EXPECT_EQ(VxGeVector2dReader<double>().read(&b), (VxGeVector2d{4, 5}));
  EXPECT_TRUE(b.atEnd());
}

TEST_F(StreamTest, AWrongTagNamesItsOffset) {
  vx::StreamWriter w;
  w.writeInt32(1);
  w.writeDouble(2);
  VxStreamBuf b(w.bytes());
  VxInt32Reader().read(&b);
  expectStreamError([&] { VxInt32Reader().read(&b); }, 5, "found a double");
  EXPECT_EQ(b.offset(), 5u) << "a rejected tag is not consumed";
}

// The message names what was found and what was expected, each with the
// article its name takes.
TEST_F(StreamTest, AWrongTagIsNamedWithItsArticle) {
  const auto tag = [](vx::Tag t) { return static_cast<std::uint8_t>(t); };
  struct Case {
    std::vector<std::uint8_t> bytes;
    vx::Tag expected;
    const char* message;
  } cases[] = {
      {{0}, vx::Tag::Int32, "stream error at offset 0: found an unknown (tag 0) where an int32 was expected"},
      {{tag(vx::Tag::Int32)}, vx::Tag::String, "stream error at offset 0: found an int32 (tag 2) where a string was expected"},
      {{tag(vx::Tag::UInt32)}, vx::Tag::ObjectPtr,
       "stream error at offset 0: found a uint32 (tag 3) where an object was expected"},
      {{tag(vx::Tag::Extents2d)}, vx::Tag::Int16,
       "stream error at offset 0: found an extents2d (tag 14) where an int16 was expected"},
      {{}, vx::Tag::ObjectPtr, "stream error at offset 0: end of stream where an object was expected"},
      {{}, vx::Tag::UInt8, "stream error at offset 0: end of stream where a uint8 was expected"},
  };
  for (const Case& c : cases) {
    VxStreamBuf b(c.bytes);
    try {
      b.expectTag(c.expected);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const VxStreamError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(StreamTest, ATruncatedValueNamesItsOffset) {
  vx::StreamWriter w;
  w.writeDouble(2);
  std::vector<std::uint8_t> bytes(w.bytes().begin(), w.bytes().end() - 3);
  VxStreamBuf b(bytes);
  expectStreamError([&] { doubleReader().read(&b); }, 1, "8 needed");
}

TEST_F(StreamTest, TheEndOfTheStreamIsAnError) {
  std::vector<std::uint8_t> none;
  VxStreamBuf b(none);
  expectStreamError([&] { boolReader().read(&b); }, 0, "end of stream");
}

TEST_F(StreamTest, ABoolByteOtherThanZeroOrOneIsRejected) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(vx::Tag::Bool), 2};
  VxStreamBuf b(bytes);
  expectStreamError([&] { boolReader().read(&b); }, 1, "neither 0 nor 1");
}

TEST_F(StreamTest, AStringLongerThanTheStreamIsRejectedBeforeAllocating) {
  vx::StreamWriter w;
  w.tag(vx::Tag::String);
  w.put<std::int32_t>(0x7ffffff0);
  w.put<std::uint16_t>('a');
  VxStreamBuf b(w.bytes());
  expectStreamError([&] { VxStringReader().read(&b); }, 1, "exceeds what the stream still holds");
}

TEST_F(StreamTest, ANegativeStringLengthIsRejected) {
  vx::StreamWriter w;
  w.tag(vx::Tag::String);
  w.put<std::int32_t>(-1);
  VxStreamBuf b(w.bytes());
  expectStreamError([&] { VxStringReader().read(&b); }, 1, "negative string length");
}

TEST_F(StreamTest, VersionRangedReadersHaveTagsOfTheirOwn) {
  vx::ReadingSession session(nullptr);
  auto ctx = session.context();
  vx::StreamWriter w;
  ElementId201120240Reader::write(w, VxBmObjectId::fromValue(42));
  ElementIdSetWrapper201120240Reader::write(w, {VxBmObjectId::fromValue(3), VxBmObjectId::fromValue(1)});
  VxStreamBuf b(w.bytes());
  EXPECT_EQ(ElementId201120240Reader(ctx).read(&b).value(), 42);
  // Another reader of the same value type cannot read this value.
  expectStreamError([&] { ElementIdSetWrapperClass201120240Reader(ctx).read(&b); }, 9,
                    "ElementIdSetWrapper201120240Reader");
  auto ids = ElementIdSetWrapper201120240Reader(ctx).read(&b);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.begin()->value(), 1);
}

TEST_F(StreamTest, ACollectionCountBeyondTheStreamIsRejected) {
  vx::ReadingSession session(nullptr);
  vx::StreamWriter w;
  w.tag(ElementIdArrWrapper201120240Reader::kTag);
  w.put<std::int32_t>(1000000);
  w.put<std::int64_t>(1);
  VxStreamBuf b(w.bytes());
  expectStreamError([&] { ElementIdArrWrapper201120240Reader(session.context()).read(&b); }, 1,
                    "count 1000000 exceeds");
}

TEST_F(StreamTest, QueueReadersDeliverWithTheirDisposition) {
  VxBmDynamicQueue queue;
  VxBm::Loader::ValueDisposition d;
  d.flag = 1;
  DQDependentReaderContext dq{&queue, &d};
  vx::StreamWriter w;
  VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(VxString("text"))));
  StaticIntegerReader::write(w, 17);
  VxStreamBuf b(w.bytes());
  EXPECT_EQ(VxBmCondInt16Reader(dq).read(&b).kind, VxBmCondInt16::kString);
  EXPECT_EQ(StaticIntegerReader(dq).read(&b), 17);
  ASSERT_EQ(queue.entries().size(), 2u);
  EXPECT_EQ(queue.entries()[0].value.asString(), VxString("text"));
  EXPECT_EQ(queue.entries()[0].disposition.flag, 1);
  EXPECT_EQ(queue.entries()[1].value.asInt(), 17);
  EXPECT_TRUE(b.atEnd());
}

}  // namespace
