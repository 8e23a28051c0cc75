// The host's own classes: class descriptions that a version's classes
// container gives for some class indices that no reader module reads. Their
// objects are the items of polymorphic members (an object whose class the
// record names by index), and the host reads their records itself.
#pragma once

#include <cstdint>
#include <vector>

#include "vx/container.h"
#include "vx/stream.h"

namespace vx {

// The tag of a host class's record. The record holds nothing more: the
// host's classes have no values of their own.
inline constexpr std::uint8_t kHostRecordTag = 24;

struct HostClass {
  int version;  // 2018 or 2011
  unsigned index;
  const char* name;
};

// Every host class; their class descriptions are defined on the first call.
VX_EXPORT const std::vector<HostClass>& hostClasses();
// The host class of a class index of a version, null when the host has none.
VX_EXPORT const HostClass* hostClass(int version, unsigned index);
// The host's readers factory of `cls`, null when it is no host class: it
// reads the record and gives a new object of that class, announced to the
// context's hooks.
VX_EXPORT const VxBm::Format::ClassesContainer::ReadersFactory* hostReadersFactory(const VxTfClass* cls);
// Writes the record of an object of a host class.
VX_EXPORT void writeHostRecord(StreamWriter& w);

}  // namespace vx
