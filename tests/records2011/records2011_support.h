// Writing format-2011 records in the wire format and reading them back
// through the generated readers, with what the model, the unused storage, the
// dynamic queue and the hooks received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records_support.h"

namespace records2011 {

using recordtest::callsOf;
using recordtest::className;
using recordtest::cond;
using recordtest::id;
using recordtest::LeavesNothingAlive;
using recordtest::readsWhole;
using vx::StreamWriter;
using vx::Value;
using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

inline void staticInt(StreamWriter& w, int v) { StaticIntegerReader::write(w, v); }
inline void ids(StreamWriter& w, const std::vector<std::int64_t>& v) {
  w.writeCount(static_cast<std::int32_t>(v.size()));
  for (auto x : v) id(w, x);
}

// The element part: six deferred values, the "ConstrInfo" list, the
// parameter-id pairs, "CellList", the document reference, eight element ids
// (seed+1 .. seed+8) and three flags.
struct ElementPart {
  std::int64_t seed = 100;
  std::vector<int> constrInfo{71, 72};
  int pairs = 2;
  void write(StreamWriter& w) const {
    for (int k = 1; k <= 6; ++k) cond(w, k);  // "Parameters" x4, "GeomSteps", "GeomTable"
    w.writeCount(static_cast<std::int32_t>(constrInfo.size()));
    for (int v : constrInfo) cond(w, v);
    w.writeCount(pairs);
    for (int p = 0; p < pairs; ++p) {  // class 50: two ids, an int32, a bool
      id(w, 500 + 2 * p);
      id(w, 501 + 2 * p);
      VxInt32Reader::write(w, 60 + p);
      boolReader::write(w, p % 2 == 0);
    }
    cond(w, 9);  // "CellList"
    ControlledDocAccess201120240Reader::write(w, 1);
    for (int k = 1; k <= 8; ++k) id(w, seed + k);
    boolReader::write(w, true);
    boolReader::write(w, false);
    boolReader::write(w, true);
  }
  Calls calls() const {
    const char* idSetters[] = {"setObjectId",       "setAssocLevelId",      "setFamId",
                               "setUnplacedOwnerId", "setOwnerDBViewId",     "setCreatedPhaseId",
                               "setDemolishedPhaseId", "setBaseDesignOptionId"};
    Calls out;
    for (int k = 0; k < 8; ++k) out.emplace_back(idSetters[k], Value::id(seed + k + 1));
    out.emplace_back("setLocked", Value::boolean(true));
    out.emplace_back("setMoribund", Value::boolean(false));
    out.emplace_back("setDummy", Value::boolean(true));
    return out;
  }
};

inline void text(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }

// The value the first call of `setter` on `o` received, null when none came.
inline const Value* setterValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

// The parameter-definition part (class 205): a caption, handle 1, the group
// type id element `group`, and the read-only and user-visible flags.
inline void paramDefPart(StreamWriter& w, std::int64_t group = 2) {
  text(w, "caption");
  ElementId201120241Reader::write(w, VxDbHandle(1));
  id(w, group);
  boolReader::write(w, false);
  boolReader::write(w, true);
}

// One read of one record through a context whose hook list the test chooses
// (null entries allowed).
struct Read {
  explicit Read(std::vector<bool> hookPresent = {true}) : session(nullptr, 0) {
    for (bool present : hookPresent) {
      if (present) {
        hooks.push_back(vx::make<vx::RecordingHook>());
        list.append(VxSmartPtr<VxBmReaderHook>(hooks.back()));
      } else {
        list.append(VxSmartPtr<VxBmReaderHook>());
      }
    }
  }
  vx::ReadingSession session;
  VxBmHookList list;
  std::vector<VxSmartPtr<vx::RecordingHook>> hooks;
  std::vector<std::uint8_t> bytes;
  std::size_t consumed = 0;
  Value result;

  Value run(unsigned index, StreamWriter& w, const VxSmartPtr<VxBmObject>& target = nullptr) {
    bytes = w.bytes();
    VxStreamBuf buf(bytes);
    VxBmExDynamicTypeReadingContext ctx(session.storages, list, nullptr, &session.queue, target);
    try {
      result = vx::probe::read2011(index, ctx, &buf);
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
  // The hook calls of hook k, as (event, class of the object).
  std::vector<std::pair<Event, std::string>> seen(std::size_t k = 0) const {
    std::vector<std::pair<Event, std::string>> out;
    for (const auto& c : hooks[k]->calls()) out.emplace_back(c.event, c.object->isA()->name().toUtf8());
    return out;
  }
  // The unused-storage sets on `o`, as (storage class, member, value).
  std::vector<std::tuple<std::string, std::string, Value>> stored(const VxBmObject* o) const {
    std::vector<std::tuple<std::string, std::string, Value>> out;
    for (const auto& st : session.storages->storagesOf(o))
      for (const auto& m : st->memberSets())
        out.emplace_back(st->isA()->name().toUtf8(), m.member ? m.member->name().toUtf8() : "?", vx::toValue(m.value));
    return out;
  }
  // The members the queue received values for, in order.
  std::vector<std::string> queued() const {
    std::vector<std::string> out;
    for (const auto& e : session.queue.entries())
      out.push_back(e.disposition.property ? e.disposition.property->name().toUtf8() : "");
    return out;
  }
};

inline VxSmartPtr<VxBmObject> make(VxTfClass* cls) {
  return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(cls->create()));
}

}  // namespace records2011
