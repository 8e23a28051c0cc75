// Writing records of the element classes in the wire format and reading them
// back through the generated readers, with what the model, the queue and the
// hooks received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "recbase.h"
#include "readerkit/frame.h"
#include "vx/loader.h"
#include "vx/member_lookup.h"
#include "vx/model.h"
#include "vxmodel/probe.h"
#include "vxmodel/samples.h"
#include "vx/stream.h"
#include "vx/value.h"

namespace recordtest {

using vx::StreamWriter;
using vx::Value;

using Event = vx::RecordingHook::Event;
// Setter calls as (setter, value), and hook calls as (event, class of the object).
using Calls = std::vector<std::pair<std::string, Value>>;
using Trail = std::vector<std::pair<Event, std::string>>;

inline void id(StreamWriter& w, std::int64_t v) { ElementId201120240Reader::write(w, VxBmObjectId::fromValue(v)); }
inline void cond(StreamWriter& w, int v) { VxBmCondInt16Reader::write(w, vx::condItem(VxTfVariant(v))); }
// A deferred list: its int32 count, then the items.
inline void condList(StreamWriter& w, const std::vector<int>& items) {
  w.writeCount(static_cast<std::int32_t>(items.size()));
  for (int v : items) cond(w, v);
}
// A record read by the shared reader of a common class.
inline void common(StreamWriter& w, std::uint32_t index) {
  w.tag(vx::Tag::Common);
  w.put(index);
}

// The element part: eight deferred items (one a list), the document
// reference, eight element ids and three flags. Ids are seed+1 .. seed+8.
// Format 2011 reads the parameter-id pairs after "ConstrInfo" (`pairs` of
// them; none in format 2018). Each deferred item holds its place in the part.
struct ElementPart {
  std::int64_t seed = 100;
  std::vector<int> constrInfo{71, 72};
  int pairs = -1;  // none: format 2018
  void write(StreamWriter& w) const {
    for (int k = 1; k <= 4; ++k) cond(w, k);  // "Parameters"
    cond(w, 5);                               // "GeomSteps"
    cond(w, 6);                               // "GeomTable"
    condList(w, constrInfo);                  // "ConstrInfo"
    if (pairs >= 0) {
      w.writeCount(pairs);
      for (int p = 0; p < pairs; ++p) {  // class 50: two ids, an int32, a bool
        id(w, 500 + 2 * p);
        id(w, 501 + 2 * p);
        VxInt32Reader::write(w, 60 + p);
        boolReader::write(w, p % 2 == 0);
      }
    }
    cond(w, pairs < 0 ? 8 : 9);  // "CellList"
    ControlledDocAccess201120240Reader::write(w, 1);
    for (int k = 1; k <= 8; ++k) id(w, seed + k);
    boolReader::write(w, true);
    boolReader::write(w, false);
    boolReader::write(w, true);
  }
  // The setter calls the element part makes, as [setter, value] pairs.
  std::vector<std::pair<std::string, Value>> calls() const {
    const char* idSetters[] = {"setObjectId",        "setAssocLevelId",     "setFamId",
                               "setUnplacedOwnerId", "setOwnerDBViewId",    "setCreatedPhaseId",
                               "setDemolishedPhaseId", "setBaseDesignOptionId"};
    std::vector<std::pair<std::string, Value>> out;
    for (int k = 0; k < 8; ++k) out.emplace_back(idSetters[k], Value::id(seed + k + 1));
    out.emplace_back("setLocked", Value::boolean(true));
    out.emplace_back("setMoribund", Value::boolean(false));
    out.emplace_back("setDummy", Value::boolean(true));
    return out;
  }
};

// One read of one record through the readers of format `Format`: the
// session (context parts), a context whose hook list the test chooses (a
// recording hook for each true, a null entry for each false), the stream and
// what came out.
template <int Format>
struct FormatRead {
  explicit FormatRead(std::vector<bool> hookPresent = {true}) {
    for (bool present : hookPresent) {
      if (present) {
        recorders.push_back(vx::make<vx::RecordingHook>());
        list.append(VxSmartPtr<VxBmReaderHook>(recorders.back()));
      } else {
        list.append(VxSmartPtr<VxBmReaderHook>());
      }
    }
  }
  vx::ReadingSession session{nullptr, 0};
  VxBmHookList list;
  std::vector<VxSmartPtr<vx::RecordingHook>> recorders;
  std::vector<std::uint8_t> bytes;
  std::size_t consumed = 0;
  Value result;

  Value run(unsigned index, StreamWriter& w, const VxSmartPtr<VxBmObject>& target = nullptr) {
    bytes = w.bytes();
    VxStreamBuf buf(bytes);
    VxBmExDynamicTypeReadingContext ctx(session.storages, list, nullptr, &session.queue, target);
    try {
      if constexpr (Format == 2011)
        result = vx::probe::read2011(index, ctx, &buf);
      else
        result = vx::probe::read2018(index, ctx, &buf);
    } catch (...) {
      consumed = buf.offset();
      throw;
    }
    consumed = buf.offset();
    return result;
  }
  VxBmObject* object() const {
    if (result.kind != Value::Kind::Object) return nullptr;
    return static_cast<VxBmObject*>(result.object->queryX(VxBmObject::desc()));
  }
  // The calls recording hook k received.
  const std::vector<vx::RecordingHook::Call>& hooks(std::size_t k = 0) const { return recorders[k]->calls(); }
  // The calls of recording hook k in call order, as (event, class of the object).
  Trail trail(std::size_t k = 0) const {
    Trail out;
    for (const auto& c : hooks(k)) out.emplace_back(c.event, c.object->isA()->name().toUtf8());
    return out;
  }
  int hookCount(vx::RecordingHook::Event e, const VxBmObject* o = nullptr) const {
    int n = 0;
    for (const auto& c : hooks())
      if (c.event == e && (o == nullptr || c.object.get() == o)) ++n;
    return n;
  }
  // The unused-storage sets on `o`, as (storage class, member, value).
  std::vector<std::tuple<std::string, std::string, Value>> stored(const VxBmObject* o) const {
    std::vector<std::tuple<std::string, std::string, Value>> out;
    for (const auto& st : session.storages->storagesOf(o))
      for (const auto& m : st->memberSets())
        out.emplace_back(st->isA()->name().toUtf8(), m.member ? m.member->name().toUtf8() : "?", vx::toValue(m.value));
    return out;
  }
};
using Read = FormatRead<2018>;

// Writes a record with `write`, reads it as class `index` with `r` (a Read of
// either format) and tells whether the read consumed the whole record.
template <class R>
::testing::AssertionResult readsWhole(R& r, unsigned index, const std::function<void(StreamWriter&)>& write) {
  StreamWriter w;
  write(w);
  r.run(index, w);
  if (r.consumed == r.bytes.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "class " << index << ": " << r.consumed << " of " << r.bytes.size()
                                       << " bytes read";
}

// A record whose last looked-up member is of a given form, and the
// property-name constant that lookup must use.
struct LookupCase {
  unsigned index;
  const char* form;
  const VxString* name;
  void (*write)(StreamWriter&) = nullptr;  // the record when not its sample
};

// Reads each case's record (its sample unless it says otherwise) twice, with
// a Read `R` of its format: a name built on the first read would already be
// there on the second; each time the last member lookup used the constant.
template <class R>
void expectLookupsWithTheirConstants(int version, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.form);
    for (int round = 0; round < 2; ++round) {
      rk::SampleGen g = vx::samples::generator();
      StreamWriter sample;
      if (c.write)
        c.write(sample);
      else
        vx::samples::write(g, version, c.index, sample);
      ASSERT_TRUE(g.missing.empty()) << g.missing;
      R r;
      EXPECT_TRUE(readsWhole(r, c.index, [&](StreamWriter& w) { w = sample; }));
      EXPECT_EQ(vx::lastMemberLookupName(), c.name);
      EXPECT_EQ(c.name->toUtf8(), vx::lastMemberLookupName() ? vx::lastMemberLookupName()->toUtf8() : "");
    }
  }
}

// A test after which no host object or buffer is left alive.
class LeavesNothingAlive : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::defineModelClasses();
    live = vx::liveCounts();
  }
  void TearDown() override { EXPECT_EQ(vx::liveCounts(), live) << "a host object or buffer outlived the test"; }
  vx::LiveCounts live{};
};

inline std::string className(const VxRxObject* o) { return o ? o->isA()->name().toUtf8() : std::string("null"); }

// A new object of a class, held by the caller (a target, say).
inline VxSmartPtr<VxBmObject> create(VxRxClass* desc) {
  return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(desc->create()));
}

// The setter names and values an object recorded, in call order.
inline Calls callsOf(const VxBmObject* o) {
  Calls out;
  for (const auto& c : o->calls()) out.emplace_back(c.setter, c.value);
  return out;
}

// The member a deferred value was queued for, by name ("" for none).
inline std::string memberName(const VxBm::Loader::ValueDisposition& d) {
  return d.property ? d.property->name().toUtf8() : std::string();
}
// The setters an object was given, in call order.
inline std::vector<std::string> setterNames(const VxBmObject* o) {
  std::vector<std::string> out;
  for (const auto& c : o->calls()) out.push_back(c.setter);
  return out;
}
// The members a read queued values for, in queue order.
template <int Format>
std::vector<std::string> queuedMembers(const FormatRead<Format>& r) {
  std::vector<std::string> out;
  for (const auto& e : r.session.queue.entries()) out.push_back(memberName(e.disposition));
  return out;
}

// The value a value struct's setter received.
inline const Value* structField(const Value& s, const std::string& setter) {
  for (const Value& pair : s.items)
    if (pair.items.size() == 2 && pair.items[0].s == setter) return &pair.items[1];
  return nullptr;
}

// Writers of single items, for records written by hand.
inline void i32(StreamWriter& w, int v) { VxInt32Reader::write(w, v); }
inline void flag(StreamWriter& w, bool v) { boolReader::write(w, v); }
inline void num(StreamWriter& w, double v) { doubleReader::write(w, v); }
inline void str(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }
inline void u32(StreamWriter& w, unsigned v) { VxUInt32Reader::write(w, v); }
// A counted array of ids.
inline void ids(StreamWriter& w, const std::vector<std::int64_t>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (std::int64_t v : values) id(w, v);
}

// A value that holds an object, as the object (null for any other value).
inline VxBmObject* asObject(const Value& v) {
  return v.kind == Value::Kind::Object ? static_cast<VxBmObject*>(v.object->queryX(VxBmObject::desc())) : nullptr;
}

// The value the first call of a setter received (null when it was not called).
inline const Value* callValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

// A typed variant array as the stand-in records it.
inline Value typedArray(int code, std::vector<Value> items) {
  Value v;
  v.kind = Value::Kind::Variant;
  v.code = code;
  v.items = std::move(items);
  return v;
}

// What the items of a typed object array (code 265) of plain structs stand
// for, in order. Each item must be a blob object of its own holding a `T` in
// `size` bytes; a failure is reported and its value left null.
template <class T>
std::vector<Value> blobValues(const Value& stored, std::size_t size) {
  EXPECT_EQ(stored.code, 265);
  std::vector<Value> out;
  for (std::size_t k = 0; k < stored.items.size(); ++k) {
    const Value& item = stored.items[k];
    auto* blob = item.kind == Value::Kind::Object
                     ? static_cast<VxBmBlobObject*>(item.object->queryX(VxBmBlobObject::desc()))
                     : nullptr;
    out.emplace_back();
    if (!blob) {
      ADD_FAILURE() << "item " << k << " is no blob object";
      continue;
    }
    for (std::size_t j = 0; j < k; ++j)
      EXPECT_NE(stored.items[j].object.get(), item.object.get()) << "items " << j << " and " << k << " share a blob";
    EXPECT_EQ(blob->getImpl()->structClass(), VxBmClassForBlob<T>::value()) << k;
    EXPECT_EQ(blob->getImpl()->size(), size) << k;
    out.back() = blob->getImpl()->value();
  }
  return out;
}

}  // namespace recordtest
