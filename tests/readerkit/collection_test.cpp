// Collection readers and the value-to-variant converters.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"
#include "readerkit/convert.h"

namespace {

using Int = fx::Int;
using Id = rk::Ranged<ElementId201120240Reader>;

class Collections : public fx::LiveCheck {
 protected:
  VxBm::Format::ClassesContainer classes;
  std::vector<std::uint8_t> bytes;
  template <class F>
  void build(F f) {
    vx::StreamWriter w;
    f(w);
    bytes = w.bytes();
  }
};

TEST_F(Collections, CountFromTheStreamThenTheItems) {
  build([](vx::StreamWriter& w) {
    w.writeCount(3);
    for (int i : {5, -1, 7}) VxInt32Reader::write(w, i);
    VxInt32Reader::write(w, 99);
  });
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(bytes);
  auto a = rk::Array<Int>::read(s.context(), &buf);
  ASSERT_EQ(a.length(), 3);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[1], -1);
  EXPECT_EQ(a[2], 7);
  EXPECT_EQ(a.allocatedLength(), 3) << "pre-allocated to exactly the count";
  EXPECT_EQ(VxInt32Reader().read(&buf), 99);
}

TEST_F(Collections, ZeroAndNegativeCountsReadNoItem) {
  for (int n : {0, -5}) {
    build([n](vx::StreamWriter& w) {
      w.writeCount(n);
      VxInt32Reader::write(w, 42);
    });
    vx::ReadingSession s(&classes);
    VxStreamBuf buf(bytes);
    auto a = rk::Array<Int>::read(s.context(), &buf);
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(a.buffer(), &VxArrayBuffer::g_empty_array_buffer);
    EXPECT_EQ(VxInt32Reader().read(&buf), 42) << "the next item follows the count";
  }
}

TEST_F(Collections, FixedCountReadsNoCount) {
  build([](vx::StreamWriter& w) {
    VxInt32Reader::write(w, 1);
    VxInt32Reader::write(w, 2);
    VxInt32Reader::write(w, 3);
  });
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(bytes);
  auto a = rk::Array<Int, 2>::read(s.context(), &buf);
  EXPECT_EQ(a.length(), 2);
  auto f = rk::Fixed<Int, 1>::read(s.context(), &buf);
  EXPECT_EQ(f[0], 3);
  EXPECT_TRUE(buf.atEnd());
}

TEST_F(Collections, MapKeepsTheFirstValueOfARepeatedKey) {
  using Entry = rk::Ranged<ElementIdPlusIndex201120240Reader>;
  build([](vx::StreamWriter& w) {
    w.writeCount(3);
    ElementIdPlusIndex201120240Reader::write(w, {VxBmObjectId::fromValue(5), 1});
    ElementIdPlusIndex201120240Reader::write(w, {VxBmObjectId::fromValue(5), 2});
    ElementIdPlusIndex201120240Reader::write(w, {VxBmObjectId::fromValue(3), 3});
  });
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(bytes);
  auto m = rk::Map<Entry>::read(s.context(), &buf);
  EXPECT_TRUE(buf.atEnd()) << "the later entry is still read in full";
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(VxBmObjectId::fromValue(5)), 1);
  EXPECT_EQ(m.at(VxBmObjectId::fromValue(3)), 3);
}

// A count the rest of the stream cannot hold fails as a stream error before
// anything is allocated or read (a few bytes must not make the reader
// allocate gigabytes, nor loop for billions of items).
TEST_F(Collections, CountLargerThanTheStreamFailsBeforeAllocating) {
  build([](vx::StreamWriter& w) {
    w.writeCount(0x7fffffff);
    VxInt32Reader::write(w, 1);
  });
  vx::ReadingSession s(&classes);
  {
    VxStreamBuf buf(bytes);
    vx::failAllocationAfter(1);  // an allocation would fail with status 6 instead
    try {
      rk::Array<Int>::read(s.context(), &buf);
      FAIL() << "no exception";
    } catch (const VxStreamError& e) {
      EXPECT_EQ(e.offset(), 0u);
    }
    vx::failAllocationAfter(0);
  }
  {
    VxStreamBuf buf(bytes);
    EXPECT_THROW(rk::Set<Int>::read(s.context(), &buf), VxStreamError);
  }
  {
    // Nine items of at least five bytes each do not fit in 45 - 1 bytes.
    build([](vx::StreamWriter& w) {
      w.writeCount(9);
      for (int i = 0; i < 8; ++i) VxInt32Reader::write(w, i);
      w.tag(vx::Tag::Int32);
    });
    VxStreamBuf buf(bytes);
    EXPECT_THROW(rk::Array<Int>::read(s.context(), &buf), VxStreamError);
    EXPECT_EQ(buf.offset(), 5u) << "no item was read";
  }
}

// Items that take no byte of the stream (records of classes without fields
// or base): a model object each, and plain items of a given size.
struct NoBytesObject {
  using type = VxSmartPtr<fx::Other>;
  static constexpr std::size_t kMinBytes = 0;
  static type read(const rk::Ctx&, VxStreamBuf*) {
    return VxSmartPtr<fx::Other>::attach(static_cast<fx::Other*>(fx::Other::desc()->create()));
  }
};
template <std::size_t Size>
struct NoBytes {
  using type = std::array<char, Size>;
  static constexpr std::size_t kMinBytes = 0;
  static type read(const rk::Ctx&, VxStreamBuf*) { return type{}; }
};

// Any number of such items fits in no bytes: a long collection of them in a
// stream that holds nothing but its count is valid.
TEST_F(Collections, ManyItemsThatTakeNoBytesAreReadFromAShortStream) {
  build([](vx::StreamWriter& w) { w.writeCount(5000); });
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(bytes);
  auto a = rk::Array<NoBytesObject>::read(s.context(), &buf);
  EXPECT_EQ(a.length(), 5000);
  EXPECT_NE(a[4999], nullptr);
  EXPECT_TRUE(buf.atEnd());
}

// Their count is bounded by what one collection may allocate for them
// (16 MiB): a count past it fails at the count, before anything is
// allocated or read.
TEST_F(Collections, CountsOfItemsThatTakeNoBytesAreBoundedByWhatMayBeAllocated) {
  struct Case {
    int count;
    bool fits;
  };
  // Items of 64 KiB: 256 of them fill the 16 MiB.
  for (const Case c : {Case{256, true}, Case{257, false}, Case{0x7fffffff, false}}) {
    build([&](vx::StreamWriter& w) { w.writeCount(c.count); });
    vx::ReadingSession s(&classes);
    VxStreamBuf buf(bytes);
    if (c.fits) {
      EXPECT_EQ(rk::Array<NoBytes<65536>>::read(s.context(), &buf).length(), c.count);
      continue;
    }
    vx::failAllocationAfter(1);  // an allocation would fail with status 6 instead
    try {
      rk::Array<NoBytes<65536>>::read(s.context(), &buf);
      ADD_FAILURE() << c.count << " items read";
    } catch (const VxStreamError& e) {
      EXPECT_EQ(std::string(e.what()), "stream error at offset 0: count " + std::to_string(c.count) +
                                           " exceeds the 256 items that take no bytes one collection may hold");
    }
    vx::failAllocationAfter(0);
    EXPECT_EQ(buf.offset(), 5u) << "no item was read";
  }
  // The bound is in bytes: 16 MiB of object pointers are two million.
  build([](vx::StreamWriter& w) { w.writeCount((16 << 20) / 8 + 1); });
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(bytes);
  EXPECT_THROW(rk::Array<NoBytesObject>::read(s.context(), &buf), VxStreamError);
}

TEST_F(Collections, FailingItemReleasesThePartlyFilledContainer) {
  build([](vx::StreamWriter& w) {
    w.writeCount(3);
    VxStringReader::write(w, VxString("a"));
    VxStringReader::write(w, VxString("b"));
    VxInt32Reader::write(w, 3);  // wrong tag for a string
  });
  vx::ReadingSession s(&classes);
  VxStreamBuf buf(bytes);
  EXPECT_THROW((rk::Array<rk::Prim<VxStringReader, 5>>::read(s.context(), &buf)), VxStreamError);
}

TEST_F(Collections, ArrayAppendAfterACopyLeavesTheCopyUnchanged) {
  VxArrayEx<VxString> a;
  a.append(VxString("x"));
  VxArrayEx<VxString> copy = a;
  a.append(VxString("y"));
  EXPECT_EQ(copy.length(), 1);
  EXPECT_EQ(a.length(), 2);
  EXPECT_NE(copy.buffer(), a.buffer());
}

TEST_F(Collections, ConvertersBuildTypedArrays) {
  VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>> ids;
  {
    VxTfVariant empty = rk::toVariant(ids);
    EXPECT_EQ(empty.type(), 269);
    EXPECT_EQ(empty.asArray().length(), 0);
  }
  ids.append(VxBmObjectId::fromValue(7));
  ids.append(VxBmObjectId::fromValue(3));
  VxTfVariant v = rk::toVariant(ids);
  EXPECT_EQ(v.type(), 269);
  ASSERT_EQ(v.asArray().length(), 2);
  EXPECT_EQ(v.asArray()[0].asStub()->id(), 7);
  EXPECT_EQ(v.asArray()[1].asStub()->id(), 3);

  VxArrayEx<int, VxObjectsAllocator<int>> ints;
  EXPECT_EQ(rk::toVariant(ints).type(), 261);
  ints.append(4);
  EXPECT_EQ(rk::toVariant(ints).asArray()[0].asInt(), 4);

  VxTfVariant p = rk::toVariant(std::pair<VxBmObjectId, long long>(VxBmObjectId::fromValue(9), 1LL << 40));
  EXPECT_EQ(p.type(), VxTfVariant::kArray);
  ASSERT_EQ(p.asArray().length(), 2);
  EXPECT_EQ(p.asArray()[0].asStub()->id(), 9);
  EXPECT_EQ(p.asArray()[1].asInt(), 1LL << 40);
}

TEST_F(Collections, SignExtendWidensWithTheSign) {
  EXPECT_EQ(rk::sign_extend::apply(-1), 18446744073709551615ULL);
  EXPECT_EQ(rk::sign_extend::apply(5), 5ULL);
}

}  // namespace
