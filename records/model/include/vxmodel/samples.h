// Sample records from the record descriptions: what `vxhost sample` writes
// and what the round-trip test reads back.
#pragma once

#include <string>
#include <vector>

#include "readerkit/sample.h"
#include "vx/stream.h"
#include "vx/value.h"

namespace vx {

// vx::writeSample (vx/report.h) serves the described records: the model
// library registers its sample writer when it is loaded.

// Makes sure the model classes and the version class maps are defined.
VX_EXPORT void defineModelClasses();

namespace samples {
struct Entry {
  enum Kind { Model, Value, Pair };
  int version;
  unsigned index;
  Kind kind;
  const char* name;
  bool notify;
  void (*model)(rk::SampleGen&, StreamWriter&, rk::ObjectExpect&);
  vx::Value (*value)(rk::SampleGen&, StreamWriter&);
  const char* run;  // the description file's generated units (r<format>_<file name>)
};
VX_EXPORT const std::vector<Entry>& entries();
VX_EXPORT const Entry* find(int version, unsigned index);
// Writes a valid record of class `index` of format `version` (2018 or 2011):
// a described record, or the value of the host reader of a host-read class.
// False for any other class, or when its record holds a record whose reader
// is not described yet.
VX_EXPORT bool writeRecord(int version, unsigned index, StreamWriter& w);
// A sample generator wired to the registry (nested records, base parts).
VX_EXPORT rk::SampleGen generator();
// Writes the sample of one record with `g`; its expected value ("@Class"
// shape for model objects).
VX_EXPORT vx::Value write(rk::SampleGen& g, int version, unsigned index, StreamWriter& w);
}  // namespace samples
}  // namespace vx
