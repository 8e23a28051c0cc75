// The loaded-families map of a format-2011 family manager: the record holds
// only the family ids, the setter takes a map from each family to its GUIDs.
#pragma once

#include <map>

#include "vx/array.h"
#include "vx/value.h"
#include "vx/values.h"

namespace rk {

using LoadedFamilies = std::map<VxBmObjectId, VxArrayEx<VxGUID, VxMemoryAllocator<VxGUID>>>;

// One entry per distinct id, each with an empty GUID list; a repeated id
// adds nothing.
struct loaded_families {
  template <class A>
  static LoadedFamilies apply(const VxArrayEx<VxBmObjectId, A>& ids) {
    LoadedFamilies out;
    for (const VxBmObjectId& id : ids) out[id] = VxArrayEx<VxGUID, VxMemoryAllocator<VxGUID>>();
    return out;
  }
  // What the setter receives for a sample id list (its recorded form).
  static vx::Value expect(const vx::Value& sample) {
    LoadedFamilies out;
    for (const vx::Value& id : sample.items) out[VxBmObjectId::fromValue(id.i)];
    return vx::toValue(out);
  }
};

}  // namespace rk
