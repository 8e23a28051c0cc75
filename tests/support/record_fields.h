// Small writers of record fields and readers of what a record left behind,
// for the record tests that include them by name (recordtest::fields).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records_support.h"

namespace recordtest::fields {

inline void i32(StreamWriter& w, int v) { VxInt32Reader::write(w, v); }
inline void u32(StreamWriter& w, unsigned v) { VxUInt32Reader::write(w, v); }
inline void flag(StreamWriter& w, bool v) { boolReader::write(w, v); }
inline void num(StreamWriter& w, double v) { doubleReader::write(w, v); }
inline void str(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }
// A counted array of ids or of doubles.
inline void ids(StreamWriter& w, const std::vector<std::int64_t>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (std::int64_t v : values) id(w, v);
}
inline void nums(StreamWriter& w, const std::vector<double>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (double v : values) num(w, v);
}

// The value the first call of a setter received (null when none was made).
inline const Value* callValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

inline VxBmObject* asObject(const Value& v) {
  return v.kind == Value::Kind::Object ? static_cast<VxBmObject*>(v.object->queryX(VxBmObject::desc())) : nullptr;
}

// A typed variant array of the given code, as recorded.
inline Value typedArray(int code, std::vector<Value> items) {
  Value v;
  v.kind = Value::Kind::Variant;
  v.code = code;
  v.items = std::move(items);
  return v;
}

// The members set on the object's one storage object, by name, in order.
inline std::vector<std::pair<std::string, Value>> storedMembers(const Read& r, const VxBmObject* o) {
  std::vector<std::pair<std::string, Value>> out;
  auto storages = r.session.storages->storagesOf(o);
  EXPECT_EQ(storages.size(), 1u);
  if (storages.size() != 1) return out;
  for (const auto& set : storages[0]->memberSets()) out.emplace_back(set.member->name().toUtf8(), vx::toValue(set.value));
  return out;
}

}  // namespace recordtest::fields
