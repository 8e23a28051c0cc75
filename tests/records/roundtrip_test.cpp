// Every described record: a sample written with the stream writer is read
// back through its reader; the bytes consumed, the setter calls with their
// values, the queue deliveries, the unused-storage sets and the hook calls
// must be those the description gives, and nothing may stay alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vx/blob.h"
#include "vxmodel/ranged_objects.h"
#include "vx/container.h"
#include "vx/host_classes.h"
#include "vx/loader.h"
#include "vx/model.h"
#include "vxmodel/probe.h"
#include "vxmodel/samples.h"

namespace {

std::string text(const vx::Value& v);

std::string textItems(const std::vector<vx::Value>& items) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + text(items[i]);
  return s;
}

std::string text(const vx::Value& v) {
  switch (v.kind) {
    case vx::Value::Kind::Null: return "null";
    case vx::Value::Kind::Bool: return v.b ? "true" : "false";
    case vx::Value::Kind::Int: return std::to_string(v.i);
    case vx::Value::Kind::UInt: return std::to_string(v.u) + "u";
    case vx::Value::Kind::Double: {
      std::ostringstream o;
      o << v.d;
      return o.str();
    }
    case vx::Value::Kind::String: return "\"" + v.s + "\"";
    case vx::Value::Kind::Id: return "id:" + std::to_string(v.i);
    case vx::Value::Kind::Array: return "[" + textItems(v.items) + "]";
    case vx::Value::Kind::Variant: return "variant" + std::to_string(v.code) + "[" + textItems(v.items) + "]";
    case vx::Value::Kind::Struct: return v.s + "{" + textItems(v.items) + "}";
    case vx::Value::Kind::Weak: return "weak:" + v.s;
    case vx::Value::Kind::Object: return "object";
  }
  return "?";
}

// Replaces model objects by their shape: "@Class" with their setter calls
// and unused-storage sets, as the samples describe them.
vx::Value shape(const vx::Value& v, const VxBmUnusedStoragesContainer& storages) {
  vx::Value out = v;
  out.object.reset();
  if (v.kind == vx::Value::Kind::Object) {
    // A plain struct travels as a blob object, which stands for the struct's
    // value; any other object that is no model object shows its class only.
    if (v.object->isKindOf(VxBmBlobObject::desc()))
      return shape(static_cast<const VxBmBlobObject*>(v.object.get())->getImpl()->value(), storages);
    auto* o = static_cast<VxBmObject*>(v.object.get()->queryX(VxBmObject::desc()));
    out.kind = vx::Value::Kind::Struct;
    out.s = "@" + v.object->isA()->name().toUtf8();
    out.items.clear();
    if (!o) return out;
    for (const auto& c : o->calls())
      out.items.push_back(vx::Value::array({vx::Value::string(c.setter), shape(c.value, storages)}));
    for (const auto& st : storages.storagesOf(o))
      for (const auto& m : st->memberSets())
        out.items.push_back(vx::Value::array(
            {vx::Value::string("storage"),
             vx::Value::array({vx::Value::string(m.member ? m.member->name().toUtf8() : "?"),
                               shape(vx::toValue(m.value), storages)})}));
    return out;
  }
  for (auto& item : out.items) item = shape(item, storages);
  return out;
}

// A map keyed by objects that order by address holds its entries in the order
// of their keys' addresses, which depends on the heap and not on the stream:
// the sample marks such a map "unordered", and the entries read are put in
// the sample's order where each matches one of its entries (else left as read,
// so that the comparison shows them).
vx::Value alignUnordered(const vx::Value& expected, vx::Value actual) {
  if (expected.kind != actual.kind || expected.items.size() != actual.items.size()) return actual;
  if (expected.kind == vx::Value::Kind::Array && expected.s == "unordered") {
    std::vector<vx::Value> rest = actual.items, out;
    for (const vx::Value& e : expected.items) {
      auto it = std::find_if(rest.begin(), rest.end(),
                             [&](const vx::Value& r) { return text(alignUnordered(e, r)) == text(e); });
      if (it == rest.end()) return actual;
      out.push_back(alignUnordered(e, *it));
      rest.erase(it);
    }
    actual.items = std::move(out);
    return actual;
  }
  for (std::size_t i = 0; i < actual.items.size(); ++i)
    actual.items[i] = alignUnordered(expected.items[i], actual.items[i]);
  return actual;
}

struct Case {
  int version;
  unsigned index;
  const char* run;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << "class " << c.index << " of format " << c.version << " (" << c.run << ")";
}

// Named by description file and index, so that a description file's cases
// can be run on their own (--gtest_filter=*/RUN_n*).
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.run) + "_n" + std::to_string(info.param.index);
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const auto& e : vx::samples::entries()) {
#ifdef ROUNDTRIP_FORMAT2018
    if (e.version == 2018) cases.push_back({e.version, e.index, e.run});
#endif
#ifdef ROUNDTRIP_FORMAT2011
    if (e.version == 2011) cases.push_back({e.version, e.index, e.run});
#endif
  }
  return cases;
}

vx::Value readRecord(const Case& c, const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* b) {
#ifdef ROUNDTRIP_FORMAT2011
  if (c.version == 2011) return vx::probe::read2011(c.index, context, b);
#endif
#ifdef ROUNDTRIP_FORMAT2018
  if (c.version == 2018) return vx::probe::read2018(c.index, context, b);
#endif
  throw std::logic_error("no readers of format " + std::to_string(c.version) + " in this program");
}

// The classes that polymorphic members name: the host's own classes of both
// formats, which the host reads, and the plan view range of index 1971
// (format 2011), read as the format-2011 module registers it.
std::map<unsigned, const char*> polymorphicClasses() {
  std::map<unsigned, const char*> names = {{1971u, "VxBmPlanViewRange2"}};
  for (const vx::HostClass& c : vx::hostClasses()) names[c.index] = c.name;
  return names;
}
void addPolymorphicReaders(VxBm::Format::ClassesContainer& classes) {
  classes.addReadersFactory(1971u, [](const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b) {
    return VxTfVariant(VxRxObjectPtr(PlanViewRange2201120110Reader(c).read(b)));
  });
}

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, ReadsBackWhatWasWritten) {
  const Case c = GetParam();
  vx::defineModelClasses();
  const vx::LiveCounts before = vx::liveCounts();
  {
    rk::SampleGen g = vx::samples::generator();
    vx::StreamWriter w;

    VxBm::Format::ClassesContainer classes(polymorphicClasses());
    addPolymorphicReaders(classes);
    vx::ReadingSession session(&classes, 2);
    vx::Value expected = vx::samples::write(g, c.version, c.index, w);
    VxStreamBuf buffer(w.bytes());
    if (!g.missing.empty()) {
      // The record holds one whose reader is not described yet: reading it
      // must fail with an error naming that record.
      try {
        readRecord(c, session.context(), &buffer);
        FAIL() << "read succeeded although " << g.missing << " is not described";
      } catch (const VxError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("not available yet"), std::string::npos) << what;
      }
    } else {
      vx::Value actual = shape(readRecord(c, session.context(), &buffer), *session.storages);
      EXPECT_EQ(buffer.offset(), w.size()) << "bytes consumed";
      EXPECT_EQ(text(alignUnordered(expected, actual)), text(expected));

      const auto& entries = session.queue.entries();
      ASSERT_EQ(entries.size(), g.queue.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& d = entries[i].disposition;
        const auto& want = g.queue[i];
        auto* owner = static_cast<VxBmObject*>(d.owner);
        EXPECT_EQ(owner ? owner->isA()->name().toUtf8() : "", want.owner) << "delivery " << i;
        EXPECT_EQ(d.property ? d.property->name().toUtf8() : "", want.member) << "delivery " << i;
        EXPECT_EQ(d.pairElementPresent ? d.pairElement : -1, want.pairElement) << "delivery " << i;
        EXPECT_EQ(text(shape(vx::toValue(entries[i].value), *session.storages)), text(want.value))
            << "delivery " << i;
      }
      EXPECT_EQ(session.queue.resolves().size(), static_cast<std::size_t>(g.resolves));
      for (const auto& hook : session.hooks) {
        int created = 0, read = 0;
        for (const auto& call : hook->calls())
          (call.event == vx::RecordingHook::Event::Created ? created : read)++;
        EXPECT_EQ(created, g.created);
        EXPECT_EQ(read, g.elementRead);
      }
    }
  }
  EXPECT_EQ(vx::liveCounts(), before) << "host objects or buffers left alive";
}

INSTANTIATE_TEST_SUITE_P(Described, RoundTrip, testing::ValuesIn(allCases()), caseName);

// A polymorphic member whose object the host cannot read as the member's
// class: the record's sample with the object's stored class index replaced,
// or read with a container that has no class for the member's base index.
// The host's reader refuses it with a stream error, before the object's own
// record is read, and every object made so far is released.
TEST(PolymorphicMember, AnObjectNotOfItsBaseClassIsRefused) {
  struct Refusal {
    const char* name;
    int version;
    unsigned record;
    unsigned base;
    unsigned stored;  // the class index the object header names instead of `base`
    bool baseKnown;   // whether the container has a class for `base`
    std::size_t offsetPastHeader;  // where the error is, from the object header's start
    std::string what;
  };
  const std::vector<Refusal> cases = {
#ifdef ROUNDTRIP_FORMAT2018
      {"a host class of another index", 2018, 3953, 1159, 906, true, 1,
       "class index 906 is not a VxBmHostClass2018_1159"},
      {"an index the container does not know", 2018, 3953, 1159, 77777, true, 1,
       "class index 77777 is not a VxBmHostClass2018_1159"},
      {"no class for the base index", 2018, 3953, 1159, 1159, false, 0,
       "the classes container has no class for the object to be read"},
#endif
#ifdef ROUNDTRIP_FORMAT2011
      {"a host class where a model class is the base", 2011, 1970, 1971, 32, true, 1,
       "class index 32 is not a VxBmPlanViewRange2"},
#endif
  };
  vx::defineModelClasses();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const vx::LiveCounts before = vx::liveCounts();
    {
      rk::SampleGen g = vx::samples::generator();
      vx::StreamWriter w;
      vx::samples::write(g, c.version, c.record, w);
      ASSERT_EQ(g.missing, "");
      std::vector<std::uint8_t> bytes = w.bytes();
      const std::uint8_t header[] = {static_cast<std::uint8_t>(vx::Tag::ObjectPtr), static_cast<std::uint8_t>(c.base),
                                     static_cast<std::uint8_t>(c.base >> 8), 0, 0};
      const auto at = std::search(bytes.begin(), bytes.end(), std::begin(header), std::end(header));
      ASSERT_NE(at, bytes.end()) << "no object header in the sample";
      for (int i = 0; i < 4; ++i) at[1 + i] = static_cast<std::uint8_t>(c.stored >> (8 * i));
      const std::size_t headerAt = static_cast<std::size_t>(at - bytes.begin());

      std::map<unsigned, const char*> names = polymorphicClasses();
      if (!c.baseKnown) names.erase(c.base);
      VxBm::Format::ClassesContainer classes(names);
      addPolymorphicReaders(classes);
      vx::ReadingSession session(&classes, 1);
      VxStreamBuf buffer(bytes);
      try {
        readRecord(Case{c.version, c.record, ""}, session.context(), &buffer);
        ADD_FAILURE() << "the record was read";
      } catch (const VxStreamError& e) {
        EXPECT_EQ(e.offset(), headerAt + c.offsetPastHeader);
        EXPECT_EQ(std::string(e.what()),
                  "stream error at offset " + std::to_string(headerAt + c.offsetPastHeader) + ": " + c.what);
      }
    }
    EXPECT_EQ(vx::liveCounts(), before) << "host objects or buffers left alive";
  }
}

}  // namespace
