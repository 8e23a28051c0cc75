// Writing format-2011 records in the wire format and reading them back
// through the generated readers, with what the model, the unused storage, the
// dynamic queue and the hooks received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records_support.h"

namespace records2011 {

using recordtest::asObject;
using recordtest::Calls;
using recordtest::callsOf;
using recordtest::callValue;
using recordtest::className;
using recordtest::common;
using recordtest::cond;
using recordtest::condList;
using recordtest::create;
using recordtest::flag;
using recordtest::i32;
using recordtest::id;
using recordtest::ids;
using recordtest::LeavesNothingAlive;
using recordtest::memberName;
using recordtest::num;
using recordtest::queuedMembers;
using recordtest::readsWhole;
using recordtest::setterNames;
using recordtest::str;
using recordtest::structField;
using recordtest::Trail;
using recordtest::u32;
using vx::StreamWriter;
using vx::Value;
using Event = vx::RecordingHook::Event;

inline void staticInt(StreamWriter& w, int v) { StaticIntegerReader::write(w, v); }

// The cell part that the host's cell-pointer reader fills: its tag, then the
// class of the object the record was written for, by name.
inline void cellPart(StreamWriter& w, const char* cls) {
  w.tag(CellWithElementPointer201120110Reader::kTag);
  w.putString(VxString(cls));
}

// The element part as format 2011 writes it: with two parameter-id pairs
// unless the test says otherwise.
struct ElementPart : recordtest::ElementPart {
  ElementPart() { pairs = 2; }
};

// The parameter-definition part (class 205): a caption, handle 1, the group
// type id element `group`, and the read-only and user-visible flags.
inline void paramDefPart(StreamWriter& w, std::int64_t group = 2) {
  str(w, "caption");
  ElementId201120241Reader::write(w, VxDbHandle(1));
  id(w, group);
  flag(w, false);
  flag(w, true);
}

// One read of one record through the format-2011 readers.
using Read = recordtest::FormatRead<2011>;

}  // namespace records2011
